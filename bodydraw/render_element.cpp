/*
 * Draws a body's elements either by calling the element itself or through glDrawElements with
 * index lists into the body's shared arrays. The build methods only look corners up in the
 * shared-vertex map, by vertex, texture coordinate and normal, so the body has to enter them
 * first. The draw methods use the indices stored by the last build, which must be run again when
 * the map's positions change.
 */
#include "bodydraw/render_element.h"

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "graphics/gl_wrapper.h"

#include <GL/gl.h>

#include <cmath>

namespace {
// Less-than that puts NaN after every number, so that a key with a NaN
// normal still orders strictly.
int compare(float a, float b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    // Reached when neither is less: equal numbers or at least one NaN. Two NaNs compare equal, so
    // a key holding one can still be found again in the map.
    bool na = std::isnan(a), nb = std::isnan(b);
    return na == nb ? 0 : na ? 1 : -1;
}

// A key the body did not enter gives entry 0.
int lookup(const KagSharedVertexMap& map, KagVertex* v, const KaTextureCoords* tc, const KtPoint& normal)
{
    KagSharedVertexKey key;
    key.vertex = v;
    key.hasTexCoord = tc != nullptr;
    if (tc) {
        key.s = tc->s;
        key.t = tc->t;
    }
    key.normal = normal;
    auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}
} // namespace

bool operator<(const KagSharedVertexKey& a, const KagSharedVertexKey& b)
{
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    if (a.vertex != b.vertex)
        return std::less<const KagVertex*>()(a.vertex, b.vertex);
    if (a.hasTexCoord != b.hasTexCoord)
        return !a.hasTexCoord;
    int c = 0;
    // Keys without a coordinate skip s and t, so leftover values there cannot split one entry into
    // two.
    if (a.hasTexCoord) {
        if ((c = compare(a.s, b.s)) != 0 || (c = compare(a.t, b.t)) != 0)
            return c < 0;
    }
    if ((c = compare(a.normal.x, b.normal.x)) != 0 || (c = compare(a.normal.y, b.normal.y)) != 0
        || (c = compare(a.normal.z, b.normal.z)) != 0)
        return c < 0;
    return false;
}

Kag_BodyRenderElement::~Kag_BodyRenderElement() { mTag = 0; }

// Basic.

KagMaterial* KagBasicRenderElement::material() const { return element->material; }

bool KagBasicRenderElement::isTextured() const
{
    return element->type == Kag_BodyElement::TEXTURED_POLYGON || element->type == Kag_BodyElement::TEXTURED_TMESH;
}

void KagBasicRenderElement::drawSmooth()
{
    KagApplyMaterial(element->material);
    element->drawSmooth();
}

void KagBasicRenderElement::drawFlat()
{
    // The material goes first because the element's vertices are sent right after it, in the state
    // it sets.
    KagApplyMaterial(element->material);
    element->drawFlat();
}

void KagBasicRenderElement::drawOutline() { element->drawOutline(); }

void KagBasicRenderElement::drawUntextured() { element->drawUntextured(); }

// Strips.

bool KagTMeshRenderElement::isTextured() const { return strip->type == Kag_BodyElement::TEXTURED_TMESH; }

void KagTMeshRenderElement::build(const KagSharedVertexMap& sharedVertices)
{
    smoothIndices.clear();
    flatIndices.clear();
    count = int(strip->vertices.size());
    const KaTextureCoords* tc = nullptr;
    if (isTextured()) {
        const auto* textured = static_cast<const KagTexturedTMesh*>(strip);
        // Coordinates are used only when there is at least one per vertex; with fewer, the whole
        // strip is keyed without them.
        if (textured->texCoords.size() >= strip->vertices.size())
            tc = textured->texCoords.data();
    }
    for (int i = 0; i < count; ++i) {
        KagVertex* v = strip->vertices[size_t(i)];
        const KaTextureCoords* uv = tc ? tc + i : nullptr;
        // A vertex past the end of flatNormals falls back to its own normal: with 5 vertices and 3
        // flat normals, vertices 3 and 4 get the same index in both lists.
        const KtPoint& flat = size_t(i) < strip->flatNormals.size() ? strip->flatNormals[size_t(i)] : v->normal;
        smoothIndices.push_back(lookup(sharedVertices, v, uv, v->normal));
        flatIndices.push_back(lookup(sharedVertices, v, uv, flat));
    }
}

void KagTMeshRenderElement::drawSmooth()
{
    KagApplyMaterial(strip->material);
    if (count > 0)
        glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, smoothIndices.data());
}

void KagTMeshRenderElement::drawFlat()
{
    KagApplyMaterial(strip->material);
    if (count > 0)
        glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, flatIndices.data());
}

// Triangle lists.

void KagTriangleIndexList::init(int n)
{
    // A negative n counts as 0, which also keeps the conversions to size_t below from wrapping.
    triangleCount = n > 0 ? n : 0;
    triangleStarts.assign(size_t(triangleCount), nullptr);
    indices.assign(3 * size_t(triangleCount), 0);
    indicesUsed = 0;
    indexCapacity = 3 * triangleCount;
}

int* KagTriangleIndexList::startTriangle(int i)
{
    if (i < 0 || i >= triangleCount || indicesUsed + 3 > indexCapacity)
        return nullptr;
    // The start points into indices, so that vector must not be resized afterwards. Storage is
    // handed out in call order, not by i: starting triangle 2 and then 0 gives triangle 2 the
    // first three indices.
    triangleStarts[size_t(i)] = indices.data() + indicesUsed;
    indicesUsed += 3;
    return triangleStarts[size_t(i)];
}

// Polygon groups.

void KagPolyGroupRenderElement::buildFans(
    const KagSharedVertexMap& sharedVertices, const std::vector<KagPolygon*>& polygons, bool textured)
{
    // A polygon of k corners makes k - 2 triangles. This count follows the same rule as the loop
    // below, so startTriangle has room for every t and its result needs no null test.
    int n = 0;
    for (const KagPolygon* p : polygons)
        n += p->vertices.size() > 2 ? int(p->vertices.size()) - 2 : 0;
    triangles.init(n);
    faceNormals.assign(size_t(n), KtPoint());
    int t = 0;
    for (const KagPolygon* p : polygons) {
        const std::vector<KagVertex*>& w = p->vertices;
        if (w.size() < 3)
            continue;
        const KaTextureCoords* tc = nullptr;
        if (textured) {
            const auto* tp = static_cast<const KagTexturedPolygon*>(p);
            if (tp->texCoords.size() >= w.size())
                tc = tp->texCoords.data();
        }
        auto key = [&](size_t j) { return lookup(sharedVertices, w[j], tc ? tc + j : nullptr, w[j]->normal); };
        int a = key(0), b = key(1);
        // The first corner stays fixed and b trails c by one: corners 0 to 4 give (0,1,2), (0,2,3)
        // and (0,3,4). The counter t runs on across polygons.
        for (size_t j = 2; j < w.size(); ++j, ++t) {
            int* tri = triangles.startTriangle(t);
            int c = key(j);
            tri[0] = a;
            tri[1] = b;
            tri[2] = c;
            // Each triangle of a fan repeats its polygon's normal, so drawFlat can index normals
            // by triangle.
            faceNormals[size_t(t)] = p->normal;
            b = c;
        }
    }
    material = polygons.empty() ? nullptr : polygons.front()->material;
}

void KagPolyGroupRenderElement::build(
    const KagSharedVertexMap& sharedVertices, const std::vector<KagPolygon*>& polygons)
{
    buildFans(sharedVertices, polygons, false);
}

void KagTPolyGroupRenderElement::build(
    const KagSharedVertexMap& sharedVertices, const std::vector<KagTexturedPolygon*>& polygons)
{
    // A vector of derived pointers does not convert to one of base pointers, hence the copy.
    // Passing true is what permits the cast back to KagTexturedPolygon in buildFans, so it must go
    // only with textured polygons.
    buildFans(sharedVertices, std::vector<KagPolygon*>(polygons.begin(), polygons.end()), true);
}

void KagPolyGroupRenderElement::drawSmooth()
{
    KagApplyMaterial(material);
    if (triangles.triangleCount > 0)
        glDrawElements(GL_TRIANGLES, 3 * triangles.triangleCount, GL_UNSIGNED_INT, triangles.indices.data());
}

void KagPolyGroupRenderElement::drawFlat()
{
    KagApplyMaterial(material);
    for (int i = 0; i < triangles.triangleCount; ++i) {
        // The normal is current GL state that holds for the whole draw call, so each triangle
        // needs a call of its own. The three floats are read starting at x, so y and z must follow
        // it in memory.
        KgNormal3fv(&faceNormals[size_t(i)].x);
        glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, triangles.triangleStarts[size_t(i)]);
    }
}

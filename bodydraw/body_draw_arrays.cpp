// What prepares drawing: the shared-vertex arrays and their render
// elements, grouping by material, the most used material and the search
// for textured elements that show transparent texels.

#include "bodydraw/body_draw.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/render_element.h"
#include "graphics/texture.h"
#include "graphics/texture_image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The keys in index order beside the map from key to index.
struct SharedVertices {
    void insert(const KagSharedVertexKey& k)
    {
        // The index is the size before the push, so keys[i] is the key the map sends to i. A key
        // already present changes neither container, which keeps the two in step.
        if (map.emplace(k, int(keys.size())).second)
            keys.push_back(k);
    }
    KagSharedVertexMap map;
    std::vector<KagSharedVertexKey> keys;
};

KagSharedVertexKey key(KagVertex* v, const KaTextureCoords* tc, const KtPoint& normal)
{
    KagSharedVertexKey k;
    k.vertex = v;
    // Without coordinates hasTexCoord keeps its default, and the array slot later keeps zeros for
    // them.
    if (tc) {
        k.hasTexCoord = true;
        k.s = tc->s;
        k.t = tc->t;
    }
    // The normal is part of the key, so one vertex can take several slots in the arrays.
    k.normal = normal;
    return k;
}

void insertKeys(SharedVertices& map, const Kag_BodyElement* e)
{
    // The arrays hold copies of the positions, which would go stale as these vertices move.
    // rebuildVertexArrays() makes the same test and gives such elements a basic render element;
    // the two must agree, or a lookup would miss its key.
    if (e->hasDeformableVertices())
        return;
    switch (e->type) {
    case Kag_BodyElement::POLYGON:
        for (KagVertex* v : static_cast<const KagPolygon*>(e)->vertices)
            map.insert(key(v, nullptr, v->normal));
        break;
    case Kag_BodyElement::TEXTURED_POLYGON: {
        const auto* p = static_cast<const KagTexturedPolygon*>(e);
        // The coordinates may be fewer than the vertices; the vertices beyond them get a key
        // without any.
        for (size_t i = 0; i < p->vertices.size(); ++i)
            map.insert(
                key(p->vertices[i], i < p->texCoords.size() ? &p->texCoords[i] : nullptr, p->vertices[i]->normal));
        break;
    }
    case Kag_BodyElement::TMESH:
    case Kag_BodyElement::TEXTURED_TMESH: {
        const auto* s = static_cast<const KagTMesh*>(e);
        const std::vector<KaTextureCoords>* tcs = e->type == Kag_BodyElement::TEXTURED_TMESH
            ? &static_cast<const KagTexturedTMesh*>(e)->texCoords
            : nullptr;
        for (size_t l = 0; l < s->vertices.size(); ++l) {
            const KaTextureCoords* tc = tcs && l < tcs->size() ? &(*tcs)[l] : nullptr;
            // Each mesh vertex goes in twice, with its smooth and with its flat normal, so the
            // same arrays can serve both kinds of shading. flatNormals must therefore be at least
            // as long as vertices.
            map.insert(key(s->vertices[l], tc, s->vertices[l]->normal));
            map.insert(key(s->vertices[l], tc, s->flatNormals[l]));
        }
        break;
    }
    default: break;
    }
}

// Steps of the texel search, beyond four per texel, before a polygon is
// taken as showing every clear texel of its texture.
constexpr long kTexelSearchSteps = 1L << 20;

// Whether some texel whose centre the polygon covers (even-odd rule, as
// KtPointInPolygon2D) has alpha below 255, lookups wrapping over any number
// of periods. Row by row, the centre line meets the polygon in spans; a span
// over w centres covers every column of its row, and once every row has been
// covered whole there is nothing left to find, so a polygon over many
// periods costs a few periods of work. A sliver too long to walk within the
// step budget is taken as transparent when the texture has a clear texel; a
// non-finite coordinate sees nothing.
bool polygonShowsTransparentTexels(
    const std::vector<KaTextureCoords>& tc, const unsigned char* texels, int w, int h, int components)
{
    // Only two or four components include an alpha, and fewer than three corners enclose no area.
    if (!texels || w <= 0 || h <= 0 || tc.size() < 3 || (components != 2 && components != 4))
        return false;
    std::vector<double> xs(tc.size()), ys(tc.size());
    double t0 = INFINITY, t1 = -INFINITY;
    for (size_t i = 0; i < tc.size(); ++i) {
        // From here on coordinates are in texels: s 0.5 on a texture 64 wide is 32, and the centre
        // of column k is at k + 0.5.
        xs[i] = double(tc[i].s) * w, ys[i] = double(tc[i].t) * h;
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
            return false;
        t0 = std::min(t0, ys[i]), t1 = std::max(t1, ys[i]);
    }
    // Rows and columns are counted from a start and wrapped as integers:
    // far out, j + 1 == j in doubles.
    auto wrap = [](double v, int n) {
        // fmod keeps the sign of its first argument, so -1 with n 64 stays -1 and is lifted to 63.
        double r = std::fmod(v, double(n));
        int i = int(r < 0 ? r + n : r);
        // A tiny negative remainder plus n can round up to n itself, which would be one past the
        // last texel.
        return i < n ? i : 0;
    };
    auto clear = [&](int k, int j) { return KgGetPixelAlpha(texels, w, h, components, k, j) != 255; };
    std::vector<char> rowFull(size_t(h), 0); // every column covered, none clear
    int fullRows = 0;
    // For a 64 by 64 texture this is 1048576 + 16384 = 1064960 steps.
    const long budget = kTexelSearchSteps + 4L * w * h;
    long steps = 0;
    std::vector<double> cross;
    // Centre lines c = j + 0.5 with t0 <= c < t1.
    const double j0 = std::ceil(t0 - 0.5), rows = std::ceil(t1 - 0.5) - j0;
    const int r0 = wrap(j0, h);
    // With t from 1.2 to 3.7 the start is ceil(0.7) = 1 and the end ceil(3.2) = 4, so rows 1, 2
    // and 3 are walked, with centres at 1.5, 2.5 and 3.5.
    for (double dj = 0; dj < rows; ++dj) {
        // Tested once per row, so the last row may overshoot the budget by the cost of its own
        // spans.
        if (steps > budget)
            return KgHasTransparentTexels(texels, w, h, components);
        const int r = int(r0 + std::fmod(dj, double(h))) % h;
        // Charged before the skip below, so that rows already done also use up the budget and a
        // very tall polygon still ends.
        steps += long(tc.size());
        if (rowFull[size_t(r)])
            continue;
        const double c = j0 + dj + 0.5;
        cross.clear();
        // An edge counts when its ends lie on different sides of the line, with an end exactly on
        // it taken as not above. A corner shared by two edges is thus not counted twice by
        // mistake, and a horizontal edge never gets to the division, where its height would be
        // zero.
        for (size_t i = 0, prev = tc.size() - 1; i < tc.size(); prev = i++)
            if ((ys[i] > c) != (ys[prev] > c))
                cross.push_back((xs[i] - xs[prev]) * (c - ys[prev]) / (ys[i] - ys[prev]) + xs[prev]);
        std::sort(cross.begin(), cross.end());
        // Sorted crossings pair up as entry and exit, which is the even-odd rule; the gaps between
        // pairs are outside.
        for (size_t i = 0; i + 1 < cross.size(); i += 2) {
            // A span from 1.2 to 4.6 starts at ceil(0.7) = 1 and ends before ceil(4.1) = 5: four
            // columns, 1 to 4.
            const double k0 = std::ceil(cross[i] - 0.5), n = std::ceil(cross[i + 1] - 0.5) - k0;
            // This many columns in a row wrap onto every column of the texture, so one scan
            // settles the row for good, however long the span is.
            if (n >= w) {
                for (int k = 0; k < w; ++k)
                    if (clear(k, r))
                        return true;
                steps += w;
                rowFull[size_t(r)] = 1;
                // Every row has now been scanned whole without a clear texel, so no later row can
                // change the answer.
                if (++fullRows == h)
                    return false;
                break;
            }
            // Only the start needs a full wrap: n is below w here, so first + dk stays under 2 *
            // w. With w 64, a start at 62 and four columns this reads 62, 63, 0 and 1.
            const int first = wrap(k0, w);
            for (int dk = 0; dk < int(n); ++dk)
                if (clear((first + dk) % w, r))
                    return true;
            steps += long(n);
        }
    }
    return false;
}

// The texture and, for an animated one, each of its frames.
bool textureShowsTransparentTexels(const KgTexture& t, const std::vector<KaTextureCoords>& tc)
{
    if (polygonShowsTransparentTexels(tc, t.texels(), t.width(), t.height(), t.components()))
        return true;
    for (const KgTexture* f : t.frames())
        if (f && textureShowsTransparentTexels(*f, tc))
            return true;
    return false;
}

bool computeHasTransparency(const KagMaterial* m, const std::vector<KaTextureCoords>& tc)
{
    // The material's flag is the cheap test that spares most materials the search through their
    // texels.
    if (!m || m->textures.count() == 0 || !m->transparentTexture)
        return false;
    for (const KgTexture* t : m->textures)
        if (t && t->kind() == KgTexture::k2d && textureShowsTransparentTexels(*t, tc))
            return true;
    return false;
}
} // namespace

void KagBody::freeVertexArrays()
{
    delete[] positions;
    delete[] normals;
    delete[] texCoords;
    positions = normals = texCoords = nullptr;
    // Runs over every slot, not just the used ones; the unused ones are null, and deleting null
    // does nothing.
    for (int i = 0; i < renderElements.count(); ++i)
        delete renderElements[i];
    renderElements.clear();
    renderElementCount = 0;
}

void KagBody::rebuildVertexArrays(KagRebuildTracker& tracker)
{
    // While drawing with arrays is off, the tracker is not asked and nothing is put aside. A body
    // put aside keeps its old arrays until deferral ends.
    if (!gKagUseVertexArrays || tracker.request(this))
        return;
    // Done before the test for elements, so a body that has lost its last one does not keep
    // drawing old arrays.
    freeVertexArrays();
    if (elementCount == 0)
        return;

    SharedVertices shared;
    for (int i = 0; i < elementCount; ++i)
        insertKeys(shared, elements[i]);
    const KagSharedVertexMap& map = shared.map;
    int n = int(shared.keys.size());
    if (n > 0) {
        positions = new float[size_t(3) * n];
        normals = new float[size_t(3) * n];
        // The parentheses zero the block, because keys without coordinates write nothing to it.
        // The other two arrays are filled completely.
        texCoords = new float[size_t(2) * n]();
        for (int k = 0; k < n; ++k) {
            const KagSharedVertexKey& key = shared.keys[size_t(k)];
            // Plain copies: after a vertex moves, the arrays show its old place until the next
            // rebuild.
            positions[3 * k] = key.vertex->x;
            positions[3 * k + 1] = key.vertex->y;
            positions[3 * k + 2] = key.vertex->z;
            normals[3 * k] = key.normal.x;
            normals[3 * k + 1] = key.normal.y;
            normals[3 * k + 2] = key.normal.z;
            if (key.hasTexCoord) {
                texCoords[2 * k] = key.s;
                texCoords[2 * k + 1] = key.t;
            }
        }
    }
    renderElements.setSize(elements.count());
    // Grouping usually leaves fewer render elements than slots, and freeVertexArrays() deletes
    // every slot, so the spare ones must be null.
    for (int i = 0; i < renderElements.count(); ++i)
        renderElements[i] = nullptr;

    auto add = [&](Kag_BodyRenderElement* r) {
        if (renderElementCount == renderElements.count()) {
            renderElements.setSize(renderElementCount + 1);
        }
        renderElements[renderElementCount++] = r;
    };
    // Collects polygons of equal material into one render element. Elements of other types do not
    // end a run: two polygons of material A, a mesh, a third A and a B give the mesh first, then a
    // group of three, then the B.
    auto build = [&](const KtDArray<Kag_BodyElement*>& list, bool transparent) {
        std::vector<KagPolygon*> polys;
        const KagMaterial* polyKey = nullptr;
        std::vector<KagTexturedPolygon*> tpolys;
        const KagMaterial* tpolyKey = nullptr;
        unsigned char tpolyFlag = 0;
        auto flushPolys = [&]() {
            if (polys.empty())
                return;
            auto* r = new KagPolyGroupRenderElement(transparent);
            // Looks its vertices up in the map, so all keys have to be inserted before any group
            // is built.
            r->build(map, polys);
            add(r);
            polys.clear();
        };
        auto flushTPolys = [&]() {
            if (tpolys.empty())
                return;
            auto* r = new KagTPolyGroupRenderElement(transparent);
            r->build(map, tpolys);
            add(r);
            tpolys.clear();
        };
        for (Kag_BodyElement* e : list) {
            if (e->hasDeformableVertices()) {
                add(new KagBasicRenderElement(e, transparent));
            } else if (e->type == Kag_BodyElement::POLYGON) {
                if (!polys.empty() && polyKey != e->material)
                    flushPolys();
                polys.push_back(static_cast<KagPolygon*>(e));
                polyKey = e->material;
            } else if (e->type == Kag_BodyElement::TEXTURED_POLYGON) {
                auto* t = static_cast<KagTexturedPolygon*>(e);
                // Textured polygons also split on the transparency flag, so a group never mixes
                // polygons that show clear texels with ones that do not.
                if (!tpolys.empty() && (tpolyKey != e->material || tpolyFlag != t->hasTransparency))
                    flushTPolys();
                tpolys.push_back(t);
                tpolyKey = e->material;
                tpolyFlag = t->hasTransparency;
            } else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH) {
                auto* r = new KagTMeshRenderElement(static_cast<KagTMesh*>(e), transparent);
                r->build(map);
                add(r);
            } else {
                add(new KagBasicRenderElement(e, transparent));
            }
        }
        // A run is otherwise flushed only by a polygon that does not fit it, so the last run of
        // each kind is still waiting here.
        flushPolys();
        flushTPolys();
    };
    build(opaqueElements, false);
    build(transparentElements, true);
}

void KagBody::groupElementsByMaterial(KagRebuildTracker& tracker)
{
    for (int j = 0; j < elementCount;) {
        const KagMaterial* m = elements[j]->material;
        int i = j + 1;
        // Swaps each later element of the same material up to the end of the group: A B A C B
        // becomes A A B C B, then A A B B C. The order among the others is not kept, as an element
        // swapped out lands where the match was.
        for (int p = j + 1; p < elementCount; ++p) {
            if (elements[p]->material == m) {
                std::swap(elements[p], elements[i]);
                ++i;
            }
        }
        j = i;
    }
    rebuildVertexArrays(tracker);
}

void KagBody::updateBoundsAndArrays(KagRebuildTracker& tracker)
{
    computeBounds();
    if (gKagUseVertexArrays)
        rebuildVertexArrays(tracker);
    else
        refreshElementLists();
}

void KagBody::updateBoundsAndArrays()
{
    // A fresh tracker is not deferring, so the rebuild happens at once.
    KagRebuildTracker tracker;
    updateBoundsAndArrays(tracker);
}

void KagBody::pickMostUsedMaterial()
{
    mostUsedMaterial = nullptr;
    // A list in order of first use rather than a map by pointer, so that ties do not depend on
    // addresses.
    std::vector<std::pair<KagMaterial*, int>> counts;
    for (int i = 0; i < elementCount; ++i) {
        KagMaterial* m = elements[i]->material;
        if (!m)
            continue;
        auto it = std::find_if(counts.begin(), counts.end(), [m](const auto& c) { return c.first == m; });
        if (it == counts.end())
            counts.emplace_back(m, 1);
        else
            ++it->second;
    }
    int best = 0;
    for (const auto& c : counts) {
        // Strictly greater, so the first material met wins a tie: A B B A picks A. When no element
        // has a material the result stays null.
        if (c.second > best) {
            best = c.second;
            mostUsedMaterial = c.first;
        }
    }
}

void KagBody::separateTransparentTextures()
{
    KtDArray<Kag_BodyElement*> replaced;
    for (int i = 0; i < elementCount; ++i) {
        Kag_BodyElement* e = elements[i];
        if (e->type == Kag_BodyElement::TEXTURED_POLYGON) {
            auto* p = static_cast<KagTexturedPolygon*>(e);
            p->hasTransparency = computeHasTransparency(p->material, p->texCoords);
        } else if (e->type == Kag_BodyElement::TEXTURED_TMESH) {
            auto* s = static_cast<KagTexturedTMesh*>(e);
            // Without the material's flag no triangle could be marked, so the mesh is not taken
            // apart.
            if (!s->material || !s->material->transparentTexture) {
                s->hasTransparency = 0;
                continue;
            }
            KtArray<KagTexturedPolygon*> triangles;
            // These triangles are temporary and belong to this function, which deletes them below;
            // the body receives copies.
            s->toTexturedPolygons(triangles);
            int flagged = 0;
            for (KagTexturedPolygon* t : triangles) {
                t->hasTransparency = computeHasTransparency(t->material, t->texCoords);
                flagged += t->hasTransparency ? 1 : 0;
            }
            // A mesh whose triangles all agree stays whole and takes the common flag. With 3 of 10
            // flagged it is replaced by ten polygons, so that only the three count as transparent.
            if (flagged == 0 || flagged == triangles.count()) {
                s->hasTransparency = flagged > 0;
            } else {
                // Removal waits until the loop is over, since taking an element out now would
                // disturb the indices it walks.
                replaced.append(s);
                int parent = this->parentId();
                for (KagTexturedPolygon* t : triangles)
                    addElementCopy(*t, mId, parent);
            }
            for (KagTexturedPolygon* t : triangles)
                delete t;
        }
    }
    if (replaced.count() == 0)
        return;
    for (Kag_BodyElement* e : replaced)
        removeElement(e);
    // The order matters: the vertices of the new polygons are gathered first, then coincident ones
    // merged and unused ones dropped, so that the normals are computed on the final sharing of
    // vertices.
    collectVertices();
    mergeCoincidentVertices();
    removeUnusedVertices();
    recomputeNormals();
}

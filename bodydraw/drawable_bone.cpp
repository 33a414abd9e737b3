/*
 * Turns a segment into a closed prism and draws it with OpenGL. buildShape computes the corner
 * points, stores them as vertices, lays polygons over them and hands those to KagBoneShape::build,
 * which flattens them into client arrays. Drawing then either sends these arrays in one call or
 * walks the polygons, depending on colour, override and palette. Nothing appears before a shape is
 * built, and changed points or sides need another build.
 */
#include "bodydraw/drawable_bone.h"

#include "bodydraw/drawable_material.h"
#include "graphics/gl_wrapper.h"
#include "model/bone.h"
#include "toolkit/polygon_geometry.h"

#include <GL/gl.h>

#include <cfloat>

// Read when a shape is built, so a new value shows only on bones built afterwards.
float gKagBoneRadius = 0.15f;

void KagBoneShape::clear()
{
    triangleCount = 0;
    indices.clear();
    positions.clear();
    normals.clear();
}

void KagBoneShape::build(const KtArray<KagPolygon*>& polygons)
{
    // The triangle count is summed with += below, so the old one has to go first.
    clear();
    int corners = 0;
    for (const KagPolygon* p : polygons) {
        corners += p->count;
        triangleCount += p->count - 2;
    }
    // A bone of four sides has two caps and four quads: 24 corners, 6 * 2 = 12 triangles, 36
    // indices.
    indices.resize(3 * triangleCount);
    positions.resize(3 * corners);
    normals.resize(3 * corners);
    int f = 0, t = 0;
    for (const KagPolygon* p : polygons) {
        // Corners are repeated for each polygon, because a shared corner could carry only one
        // normal and the faces would lose their flat shading.
        for (int j = 0; j < p->count; ++j) {
            const KagVertex* v = p->vertices[size_t(j)];
            float* pos = &positions[3 * (f + j)];
            float* nor = &normals[3 * (f + j)];
            pos[0] = v->x;
            pos[1] = v->y;
            pos[2] = v->z;
            nor[0] = p->normal.x;
            nor[1] = p->normal.y;
            nor[2] = p->normal.z;
        }
        // Fan around the polygon's first corner: with f = 4 and four corners it gives 4, 5, 6 and
        // 4, 6, 7.
        for (int j = 2; j < p->count; ++j, ++t) {
            indices[3 * t] = f;
            indices[3 * t + 1] = f + j - 1;
            indices[3 * t + 2] = f + j;
        }
        f += p->count;
    }
}

void KagBoneShape::draw() const
{
    if (triangleCount <= 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.items());
    glNormalPointer(GL_FLOAT, 0, normals.items());
    glDrawElements(GL_TRIANGLES, 3 * triangleCount, GL_UNSIGNED_INT, indices.items());
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

KagBone::KagBone(const KtPoint& start_, const KtPoint& end_)
    : Kag_BodyElement(BONE)
    , start(start_)
    , end(end_)
{
    // Inverted bounds mark an empty box: taking the minimum or maximum with them leaves the other
    // box unchanged.
    bounds[0] = bounds[1] = bounds[2] = FLT_MAX;
    bounds[3] = bounds[4] = bounds[5] = -FLT_MAX;
}

// The polygons are owned and point into the source's own vertices, so sharing them would delete
// them twice; the copy needs its own buildShape.
KagBone::KagBone(const KagBone& other)
    : Kag_BodyElement(BONE)
    , sides(other.sides)
    , start(other.start)
    , end(other.end)
    , palette(other.palette)
{
    for (int i = 0; i < 6; ++i)
        bounds[i] = other.bounds[i];
}

KagBone::~KagBone() { clearShape(); }

void KagBone::renameFlex2Body(int oldId, int newId)
{
    for (KagVertex& v : shapeVertices)
        v.renameFlex2Body(oldId, newId);
    for (KagPolygon* p : shapePolygons)
        p->renameFlex2Body(oldId, newId);
}

void KagBone::setPoints(const KaBone& src)
{
    start = src.first;
    end = src.second;
    buildShape();
}

void KagBone::clearShape()
{
    for (KagPolygon* p : shapePolygons)
        delete p;
    shapePolygons.clear();
    shapeVertices.clear();
    shape.clear();
    overrideMaterial = nullptr;
}

void KagBone::buildShape()
{
    clearShape();
    int n = sides < 3 ? 3 : sides;
    KtArray<KtPoint> points;
    KaBonePoints(points, start, end, n, gKagBoneRadius);
    KtPointsBounds(bounds[0], bounds[3], bounds[1], bounds[4], bounds[2], bounds[5], points);
    // Sized before any polygon exists: the polygons keep pointers into this array, which a later
    // resize could move.
    shapeVertices.resize(points.count());
    for (int i = 0; i < points.count(); ++i)
        static_cast<KtPoint&>(shapeVertices[i]) = points[i];

    auto polygon = [this](const KtArray<KagVertex*>& corners) {
        auto* p = new KagPolygon;
        p->setVertices(corners);
        KtTriangleNormal(p->normal, *corners[0], *corners[1], *corners[2]);
        p->material = material;
        shapePolygons.append(p);
    };
    // The first cap runs backwards so that the two caps face opposite ways: for n = 4 the corners
    // are 3, 2, 1, 0 and then 4, 5, 6, 7.
    KtArray<KagVertex*> ring(n);
    for (int l = 0; l < n; ++l)
        ring[l] = &shapeVertices[n - 1 - l];
    polygon(ring);
    for (int l = 0; l < n; ++l)
        ring[l] = &shapeVertices[n + l];
    polygon(ring);
    KtArray<KagVertex*> quad(4);
    // The modulo closes the prism: for n = 4 the last quad is 3, 0, 4, 7.
    for (int l = 0; l < n; ++l) {
        quad[0] = &shapeVertices[l];
        quad[1] = &shapeVertices[(l + 1) % n];
        quad[2] = &shapeVertices[n + (l + 1) % n];
        quad[3] = &shapeVertices[n + l];
        polygon(quad);
    }
    shape.build(shapePolygons);
}

// Works from the caller's radius and side count, leaving the built shape and the stored bounds
// alone.
void KagBone::shapeBounds(
    float& minX_, float& maxX_, float& minY_, float& maxY_, float& minZ_, float& maxZ_, float radius, int sides_) const
{
    KaBone bone;
    bone.first = start;
    bone.second = end;
    KaBoneBounds(bone, minX_, maxX_, minY_, maxY_, minZ_, maxZ_, radius, sides_);
}

void KagBone::draw(const KtArray<KagMaterial*>* pal)
{
    KagApplyMaterial(overrideMaterial);
    // The colour wins over every material, and an override material wins over the palette.
    if (!colour.isNull()) {
        KagSetFlatColor(unsigned(colour.value()), 255u);
        shape.draw();
    } else if (!overrideMaterial && pal) {
        for (int i = 0; i < shapePolygons.count(); ++i) {
            // Entries go by build order, the caps at 0 and 1 and the sides from 2; a palette that
            // is too short falls back to the bone's material.
            KagApplyMaterial(i < pal->count() ? (*pal)[i] : material);
            shapePolygons[i]->drawFlat();
        }
    } else if (!overrideMaterial) {
        KagApplyMaterial(material);
        shape.draw();
    } else {
        shape.draw();
    }
}

void KagBone::drawWireframe(const KtArray<KagMaterial*>* pal)
{
    glPushAttrib(GL_POLYGON_BIT);
    KgPolygonMode(KG_LINE);
    draw(pal);
    glPopAttrib();
}

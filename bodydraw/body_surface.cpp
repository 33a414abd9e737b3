/*
 * Walks a body's elements in order as a stream of polygons and triangles, and searches that stream
 * for the surface point nearest to a given one. next() hands out a polygon in one piece but
 * unrolls a strip one triangle per call, with stripPos above zero while a strip is under way.
 * Between calls the iterator already rests on the next surface element or at the end, and the end
 * test in next() relies on that.
 */
#include "bodydraw/body_surface.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_vertex.h"
#include "toolkit/polygon_geometry.h"

#include <cfloat>

KagBodySurfaceIterator::KagBodySurfaceIterator(KagBody* body_)
    : body(body_)
    , triangle(3, nullptr)
{
    skipToSurfaceElement();
}

void KagBodySurfaceIterator::skipToSurfaceElement()
{
    if (stripPos != 0)
        return;
    while (elementIndex < body->elementCount) {
        int type = body->elements[elementIndex]->type;
        if (type == Kag_BodyElement::POLYGON || type == Kag_BodyElement::TEXTURED_POLYGON
            || type == Kag_BodyElement::TMESH || type == Kag_BodyElement::TEXTURED_TMESH)
            return;
        ++elementIndex;
    }
}

KagVertex* const* KagBodySurfaceIterator::next(int& n)
{
    if (stripPos == 0 && elementIndex >= body->elementCount)
        return nullptr;
    KagVertex* const* result = nullptr;
    if (stripPos == 0) {
        Kag_BodyElement* e = body->elements[elementIndex];
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON) {
            auto* p = static_cast<KagPolygon*>(e);
            // This points into the polygon itself, whereas strip triangles share one buffer that
            // the next call overwrites.
            result = p->vertices.data();
            n = p->count;
            ++elementIndex;
        } else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH) {
            auto* s = static_cast<KagTMesh*>(e);
            for (int i = 0; i < 3; ++i)
                triangle[i] = i < s->count ? s->vertices[size_t(i)] : nullptr;
            n = 3;
            if (s->count <= 3) {
                ++elementIndex;
            } else {
                stripPos = 3;
                stripVertices = s->vertices.data();
                stripFlags = s->swapFlags.data();
                stripCount = s->count;
                replaceSlot = 0;
            }
            result = triangle.items();
        }
    } else {
        n = 3;
        // The newest vertex moves into the slot being replaced and the next strip vertex enters
        // slot 2. With zero flags, vertices 0 to 4 give (0,1,2), (2,1,3), (2,3,4). A nonzero flag
        // at vertex 3 keeps the slot, so (2,1,3) is followed by (3,1,4).
        triangle[replaceSlot] = triangle[2];
        triangle[2] = stripVertices[stripPos];
        if (stripFlags[stripPos] == 0)
            replaceSlot = 1 - replaceSlot;
        if (++stripPos >= stripCount) {
            ++elementIndex;
            stripPos = 0;
            stripVertices = nullptr;
            stripFlags = nullptr;
            stripCount = 0;
            replaceSlot = -1;
        }
        result = triangle.items();
    }
    skipToSurfaceElement();
    return result;
}

// out is reset before p is read, so the two must be separate objects. If no triangle qualifies,
// out keeps its reset value, *side becomes 0 and tri is not written.
KtPoint& KagBody::nearestSurfacePoint(KtPoint& out, const KtPoint& p, float* side, KagVertex* tri[3])
{
    out = KtPoint();
    float best = FLT_MAX;
    float s = 0.0f;
    KagBodySurfaceIterator it(this);
    KtArray<KtPoint> corners;
    int n = 0;
    while (KagVertex* const* v = it.next(n)) {
        if (n < 3)
            continue;
        corners.setSize(n);
        for (int i = 0; i < n; ++i)
            corners[i] = *v[i];
        KtPoint q;
        float planeSide = 0.0f;
        int at[3] = {0, 1, 2};
        KtNearestPointOnTriangles(q, corners, p, &planeSide, at);
        if (at[1] < 0)
            continue; // no triangle with area
        float d = (q - p).length();
        // On equal distances the earlier triangle wins. The vertices are copied to tri at once
        // because v may be the iterator's reused buffer.
        if (d < best) {
            best = d;
            out = q;
            s = planeSide;
            if (tri)
                for (int i = 0; i < 3; ++i)
                    tri[i] = v[at[i]];
        }
    }
    if (side)
        *side = s;
    return out;
}

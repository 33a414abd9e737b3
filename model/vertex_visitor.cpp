/*
 * Holds the visitors that move or measure vertices handed to them one at a time. Moving visitors
 * change the vertex in place; measuring ones put their result into floats of the caller, which
 * must be set before the walk and live until its end. An adapter lets a measuring visitor join a
 * walk that hands out changeable vertices.
 */
#include "model/vertex_visitor.h"

#include "model/vertex.h"
#include "model/vertex_effect.h"

#include <cmath>

namespace {

KtPoint transformed(const KtPoint& p, const KtCoordSystem& m)
{
    KtPoint out;
    m.transformPoint(out, p);
    return out;
}

// The inverse of a rotation-plus-translation matrix, applied without
// computing it.
KtPoint rigidInverse(const KtPoint& p, const KtCoordSystem& m)
{
    const float* e = m.m;
    // The translation is taken off first, then the transposed 3x3 part is applied. The transpose
    // equals the inverse only for a pure rotation, so a matrix with scale or shear gives a wrong
    // point.
    KtPoint d(p.x - e[12], p.y - e[13], p.z - e[14]);
    return KtPoint(d.x * e[0] + d.y * e[1] + d.z * e[2], d.x * e[4] + d.y * e[5] + d.z * e[6],
        d.x * e[8] + d.y * e[9] + d.z * e[10]);
}

} // namespace

void ToConstVertexVisitor::visit(KaVertex& vertex) { mTarget->visit(vertex); }

void LocalizeVisitor::visit(KaVertex& vertex) { vertex.transform(*mMatrix); }

void MoveVisitor::visit(KaVertex& vertex)
{
    // Every effect starts from this unchanged position and adds its weighted offset to a, so the
    // order of the effects does not matter beyond rounding.
    const KtPoint p = vertex;
    KtPoint a = p;
    if (mApplyEffects) {
        for (const Ka_VertexEffect* e : vertex.effects) {
            if (e->kind() == Ka_VertexEffect::FLEX) {
                KtCoordSystem inverse;
                inverse.setInverse(*mFlex);
                KtPoint s = transformed(p, inverse);
                a += (s - p) * static_cast<const KaVertexFlexEffect*>(e)->weight;
            } else if (e->kind() == Ka_VertexEffect::FLEX2) {
                const auto* f = static_cast<const KaVertexFlex2Effect*>(e);
                // Goes from the own body through its reference matrix and into the named body's
                // frame, then out through that body's current matrix and back into the own frame.
                // If neither body has moved, s comes back to p and the offset is zero.
                KtPoint s = transformed(p, (*mReference)[mOwnBodyId]);
                s = rigidInverse(s, (*mReference)[f->bodyId]);
                s = transformed(s, (*mCurrent)[f->bodyId]);
                s = rigidInverse(s, (*mCurrent)[mOwnBodyId]);
                a += (s - p) * f->weight;
            }
        }
    }
    vertex.setPosition(transformed(a, *mFinal));
}

void BoundingBoxVisitor::visit(const KaVertex& v)
{
    if (v.x < *mXMin)
        *mXMin = v.x;
    // Not an else branch: the first vertex usually has to set both the minimum and the maximum.
    if (v.x > *mXMax)
        *mXMax = v.x;
    if (v.y < *mYMin)
        *mYMin = v.y;
    if (v.y > *mYMax)
        *mYMax = v.y;
    if (v.z < *mZMin)
        *mZMin = v.z;
    if (v.z > *mZMax)
        *mZMax = v.z;
}

void FurthestDistanceVisitor::visit(const KaVertex& v)
{
    float dx = v.x - mX, dy = v.y - mY, dz = v.z - mZ;
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (*mResult < d)
        *mResult = d;
}

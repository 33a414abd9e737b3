/*
 * Attaches a drawable to a body by id and works out the rotation that aligns it with a reference
 * body. attachmentMatrix combines pure rotations only, and attachMode decides what happens when
 * the attached and the reference body are the same.
 */
#include "scene/drawable.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_model.h"
#include "motion/mapping.h"
#include "motion/pose.h"
#include "scene/anim.h"

#include <cmath>

namespace {

// The matrix without translation and with unit rows, so that neither a
// body's place nor its scale enters the alignment.
void rotationOnly(KtCoordSystem& out, const KtCoordSystem& m)
{
    // Both arguments may be the same matrix, as the rest works in place on the copy.
    out = m;
    out.m[12] = out.m[13] = out.m[14] = 0.0f;
    for (int r = 0; r < 3; ++r) {
        float* row = out.m + 4 * r;
        float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        // A row of zero length is left alone to avoid dividing by zero.
        if (len > 0.0f)
            for (int c = 0; c < 3; ++c)
                row[c] /= len;
    }
}

} // namespace

void KagDrawable::attachTo(KagAnim* a, KagBody* body)
{
    anim = a;
    bodyId = body ? body->id() : -1;
}

void KagDrawable::detach()
{
    anim = nullptr;
    bodyId = -1;
}

KagBody* KagDrawable::attachedBody() const
{
    if (!anim || !anim->model() || bodyId == -1)
        return nullptr;
    return anim->model()->getBody(bodyId);
}

void KagDrawable::attachmentMatrix(KtCoordSystem& out) const
{
    out.setDiagonal(1.0f);
    KagBody* a = bodyId != -1 ? attachedBody() : nullptr;
    KagBody* r = referenceBody;
    if (a != r) {
        KtCoordSystem m;
        if (a) {
            rotationOnly(m, a->globalMatrix);
            // Inverting this way needs unit rows, which rotationOnly has just provided.
            m.invertOrthogonal();
            gMultiplyCoordSystems(out, out, m);
        }
        // Without a reference body the result is the inverse rotation of the attached body alone.
        if (!r)
            return;
        rotationOnly(m, r->globalMatrix);
        gMultiplyCoordSystems(out, out, m);
    } else if (attachMode == 2) {
        return;
    }
    // In mode 1 the reference body's local rotation in the current frame is taken out too; lacking
    // a mapping or frame, the result so far stands.
    if (!r || attachMode != 1 || !anim)
        return;
    KaLockableMapping* mapping = anim->mapping();
    if (!mapping)
        return;
    int i = r->id();
    if (i < 0 || i >= mapping->numBodyMaps() || !mapping->bodyMap(i))
        return;
    if (!anim->hasMotion())
        return;
    KaFrame* frame = anim->currentMotionFrame(false);
    if (!frame)
        return;
    KtCoordSystem local;
    KaGetBodyLocalCoordSystem(local, *frame, mapping->bodyMap(i));
    rotationOnly(local, local);
    local.invertOrthogonal();
    gMultiplyCoordSystems(out, out, local);
}

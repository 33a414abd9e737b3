/*
 * Starts from a default coordinate system, so only the translation differs.
 */
#include "model_helpers.h"

KtCoordSystem Translation(float x, float y, float z)
{
    KtCoordSystem t;
    t.setTranslation(KtPoint(x, y, z));
    return t;
}

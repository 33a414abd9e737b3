#pragma once

#include "toolkit/str.h"

// A camera lens; the focal length is in the unit of the film back.
struct KtLens {
    KtStr name;
    float focalLength = 0.0f;

    // The angle the lens sees across a film size; 0 when either is not
    // positive.
    float fieldOfView(float filmSize) const;
    // The focal length that gives the field of view across the film size.
    static float focalLengthFor(float fieldOfView, float filmSize);
};

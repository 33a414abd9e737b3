/*
 * Converts between focal length and angle of view: half the film size over the focal length is the
 * tangent of half the angle.
 */
#include "toolkit/lens.h"

#include <cmath>

float KtLens::fieldOfView(float filmSize) const
{
    if (filmSize <= 0.0f || focalLength <= 0.0f)
        return 0.0f;
    return 2.0f * std::atan(0.5f * filmSize / focalLength);
}

float KtLens::focalLengthFor(float fieldOfView, float filmSize)
{
    return 0.5f * filmSize / std::tan(0.5f * fieldOfView);
}

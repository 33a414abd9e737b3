#pragma once

#include "toolkit/str.h"

// The image plane of a camera, kept as aspect (width / height) and
// diagonal; width and height are derived.
struct KtFilmBack {
    KtStr name;
    float aspect = 0.0f;
    float diagonal = 0.0f;

    void setSize(float width, float height);
    // 0 unless the aspect or the diagonal is positive.
    float height() const;
    float width() const;
};

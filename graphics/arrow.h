#pragma once
// A 3D arrow with an optional label, drawn by the scene axes and body axes.

#include "toolkit/point.h"

struct KgArrow {
    float length = 0; // of the direction; not used by drawing
    KtPoint start;
    KtPoint labelPosition;
    float width = 0; // half the side of the box shaft
    const char* label = nullptr;
    int head = 0;
    int lineWidth = 0; // non-zero: the shaft is a line of this width
    KtPoint direction; // from the start to the tip

    // A zero direction draws only the label.
    void draw() const;
};

// A polygon of three corners with the unit normal of (c - b) x (a - b).
void KgDrawTriangle(const KtPoint& a, const KtPoint& b, const KtPoint& c);

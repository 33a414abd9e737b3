#pragma once

#include "toolkit/array.h"
#include "toolkit/point.h"

#include <iosfwd>

// A segment between two points of a body, drawn as a thin prism (record "B").
class KaBone {
public:
    void read(std::istream& in);
    void write(std::ostream& out) const;

    int bodyId = -1;
    int materialId = -1;
    KtPoint first;
    KtPoint second;
};

// The 2n corners of the prism around the segment p-q: n around p, then n
// around q. A bone of no length gets a vertical prism of 1.5 radius.
void KaBonePoints(KtArray<KtPoint>& out, const KtPoint& p, const KtPoint& q, int sides, float radius);

void KaBoneBounds(const KaBone& bone, float& xmin, float& xmax, float& ymin, float& ymax, float& zmin, float& zmax,
    float radius, int sides);

#pragma once

#include "model/vertex.h"
#include "toolkit/array.h"
#include "toolkit/point.h"

#include <iosfwd>

// A vertex of a flexible polygon: a mode word read and written unchanged.
class KaFlexibleVertex : public KaVertex {
public:
    void read(std::istream& in);
    void write(std::ostream& out) const;

    int mode = 0;
};

template <> struct KtIsBitwiseMovable<KaFlexibleVertex> : std::true_type {
};

// A polygon that names a second body (record "f").
class KaFlexiblePolygon {
public:
    void read(std::istream& in);
    void write(std::ostream& out) const;

    // The normalised sum of the triangle fan's cross products; (0, 0, 0)
    // for fewer than three vertices or a zero sum.
    static KtPoint normal(const KtArray<KaFlexibleVertex>& vertices);

    int bodyId = 0;
    int materialId = 0;
    KtDArray<KaFlexibleVertex> vertices;
    int otherBodyId = 0;
};

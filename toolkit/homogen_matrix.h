#pragma once

#include "toolkit/point.h"

#include <iosfwd>

// A 4x4 matrix as four homogeneous rows; row r holds M[r][0..3] in x, y, z, w.
class KtHomogenMatrix {
public:
    KtHomogenCoord row[4];

    KtHomogenMatrix() = default;
    // Kind 1 gives the zero matrix, every other kind the identity.
    explicit KtHomogenMatrix(int kind);
    KtHomogenMatrix(
        const KtHomogenCoord& r0, const KtHomogenCoord& r1, const KtHomogenCoord& r2, const KtHomogenCoord& r3);
    KtHomogenMatrix(const KtHomogenMatrix& o) = default;
    KtHomogenMatrix& operator=(const KtHomogenMatrix& o) = default;
    ~KtHomogenMatrix() = default;

    KtHomogenMatrix transposed() const;
    void set(const float* v);
    void get(float* v) const;
};

extern const KtHomogenMatrix gIdentityHomogenMatrix;
extern const KtHomogenMatrix gZeroHomogenMatrix;

std::ostream& operator<<(std::ostream& os, const KtHomogenMatrix& m);

/*
 * Builds, transposes, prints and applies 4x4 matrices. The flat arrays of set and get run row by
 * row, with element (r, c) at index 4·r + c. Vectors multiply from the left as rows, so a
 * translation sits in row 3.
 */
#include "toolkit/homogen_matrix.h"

#include <ostream>

const KtHomogenMatrix gIdentityHomogenMatrix(0);
const KtHomogenMatrix gZeroHomogenMatrix(1);

KtHomogenMatrix::KtHomogenMatrix(int kind)
{
    // Just the diagonal is set, so both kinds depend on a default KtHomogenCoord being all zero.
    if (kind != 1) {
        row[0].x = 1.0f;
        row[1].y = 1.0f;
        row[2].z = 1.0f;
        row[3].w = 1.0f;
    }
}

KtHomogenMatrix::KtHomogenMatrix(
    const KtHomogenCoord& r0, const KtHomogenCoord& r1, const KtHomogenCoord& r2, const KtHomogenCoord& r3)
    : row {r0, r1, r2, r3}
{
}

KtHomogenMatrix KtHomogenMatrix::transposed() const
{
    float v[16], t[16];
    get(v);
    // Element (0, 3) at index 3 is taken from index 12, where (3, 0) lies.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * r + c] = v[4 * c + r];
    KtHomogenMatrix out;
    out.set(t);
    return out;
}

void KtHomogenMatrix::set(const float* v)
{
    for (int r = 0; r < 4; ++r)
        row[r].set(v + 4 * r);
}

void KtHomogenMatrix::get(float* v) const
{
    for (int r = 0; r < 4; ++r)
        row[r].get(v + 4 * r);
}

void KtHomogenCoord::transform(const KtHomogenMatrix& m)
{
    const KtHomogenCoord* r = m.row;
    // All four sums are finished before set stores them, because each needs the old x, y, z and w.
    // Row 3 is added in full for w = 1 and drops out for w = 0.
    const float nx = x * r[0].x + y * r[1].x + z * r[2].x + w * r[3].x;
    const float ny = x * r[0].y + y * r[1].y + z * r[2].y + w * r[3].y;
    const float nz = x * r[0].z + y * r[1].z + z * r[2].z + w * r[3].z;
    const float nw = x * r[0].w + y * r[1].w + z * r[2].w + w * r[3].w;
    set(nx, ny, nz, nw);
}

std::ostream& operator<<(std::ostream& os, const KtHomogenMatrix& m)
{
    os << "[" << std::endl;
    for (const KtHomogenCoord& r : m.row)
        os << "  " << r << std::endl;
    return os << "]" << std::endl;
}

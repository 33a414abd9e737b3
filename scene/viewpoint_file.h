#pragma once

#include "toolkit/coord_system.h"
#include "toolkit/point.h"
#include "toolkit/small_values.h"

#include <cstdint>
#include <iosfwd>

class KtStr;

// One camera as the "Kor Viewpoint File" stores it: position, orientation
// (radians inside, degrees in the file), the kind of projection, the film
// format and lens of a perspective camera and an optional rotation point.
class KagViewpoint {
public:
    // Errors go to gMessageList; the record keeps what was read before.
    void readFile(const char* path);
    void read(std::istream& in);
    bool readHeader(std::istream& in);
    bool readBlock(std::istream& block);
    void writeFile(const char* path) const;
    void write(std::ostream& out) const;

    // Rz(z)·Rx(x)·Ry(y) with the position as translation.
    void toMatrix(KtCoordSystem& out) const;
    void setFromMatrix(const KtCoordSystem& m);

    int32_t perspective = 0;
    KtNullable<KtPoint> position;
    KtNullable<KtPoint> orientation;
    KtNullable<float> aspectRatio;
    KtNullable<float> formatSize;
    KtNullable<float> focalLength;
    KtNullable<KtPoint> rotationPoint;
    int32_t isAttached = 0;

private:
    bool readEntry(const KtStr& tag, KtStr& value, bool inPerspective);
};

// The inverse of toMatrix for rotation matrices.
void KagMatrixToViewpoint(const KtCoordSystem& m, KtPoint& position, KtPoint& orientation);

// The DOF code (1 tx .. 6 rz) of the viewpoint's value i (0..2 rotations,
// 3..5 translations), -1 outside; and back, 3 for an unknown code.
int KagViewpointDofFromIndex(int i);
int KagViewpointIndexFromDof(int code);

#pragma once

// A body's surface as a sequence of polygons and strip triangles.

#include "toolkit/array.h"

class KagBody;
class KagVertex;

struct KagBodySurfaceIterator {
    explicit KagBodySurfaceIterator(KagBody* body);
    // The vertices of the next polygon (n its count) or strip triangle
    // (n = 3); null at the end.
    KagVertex* const* next(int& n);
    // Outside a strip, past the elements that are not polygons or strips.
    void skipToSurfaceElement();

    KagBody* body;
    int elementIndex = 0;
    int stripPos = 0;
    KtArray<KagVertex*> triangle;
    KagVertex* const* stripVertices = nullptr;
    const int* stripFlags = nullptr;
    int stripCount = 0;
    int replaceSlot = -1;
};

#pragma once

// Building a body's elements from a model file's GEOMETRY records.

#include "toolkit/array.h"

class KaTextureCoords;
class KagVertex;
struct KaMDVertices;

// The body vertices of one material group, made on first use from the
// record's positions.
struct KagVertexLookup {
    // count is the number of body vertices so far, shared by the groups of
    // one record.
    KagVertexLookup(KtDArray<KagVertex*>& vertices, const KaMDVertices* record, int& count);
    // The body vertex for record vertex i (from 0); i is within the record.
    KagVertex* vertex(int i);

    KtArray<int> indexMap; // per record vertex, -1 = none yet
    KtDArray<KagVertex*>& vertices;
    const KaMDVertices* record;
    int& count;
};

// Drops each vertex at the position of its predecessor (the one that moves
// into its place is not compared again), then a last vertex at the first
// one's position, with their texture coordinates; true when any went.
bool KagRemoveCoincidentVertices(KtDArray<KagVertex*>& v, KtArray<KaTextureCoords>* t);

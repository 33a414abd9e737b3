#pragma once

// The triangles of a triangle strip in the order its swap flags give.

class KaTMesh;

// Without swap flags the triangles are (0, 1, 2), (2, 1, 3), (2, 3, 4), ...,
// alternating so that all keep one winding; a set flag at a vertex keeps the
// other of the two previous vertices. There is no end test: a strip of n
// vertices has n - 2 triangles, and the caller stops there.
class KaStripWalker {
public:
    explicit KaStripWalker(const KaTMesh& element)
        : element(element)
    {
    }

    // The next triangle's vertex positions (from 0).
    void next(int triangle[3]);

    const KaTMesh& element;
    int parity = 0;
    int vertexA = 0;
    int vertexB = 1;
    int current = 2;
};

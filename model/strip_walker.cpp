/*
 * Steps through a triangle strip, carrying two vertices and a parity between calls.
 */
#include "model/strip_walker.h"

#include "model/tmesh.h"

void KaStripWalker::next(int triangle[3])
{
    triangle[0] = vertexA;
    triangle[1] = vertexB;
    triangle[2] = current;
    // Flags the strip lacks count as 0.
    const KtDArray<int>& flags = element.swapFlags;
    // A flag set at vertex 2 makes the second triangle (0, 2, 3).
    if (current >= 0 && current < flags.count() && flags[current] != 0)
        parity ^= 1;
    if (parity == 0)
        vertexA = current;
    else
        vertexB = current;
    parity ^= 1;
    ++current;
}

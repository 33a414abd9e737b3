#pragma once

#include "toolkit/array.h"
#include "toolkit/point.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Finds every pair of points within a distance by sorting them into cubic
// boxes whose edge is the distance and comparing each box only with itself
// and the 13 adjacent boxes that sort after it.
template <class PointArray> class KtSortedBoxNearestFunc {
public:
    struct Box {
        int bx, by, bz;
        bool operator<(const Box& o) const { return bx != o.bx ? bx < o.bx : by != o.by ? by < o.by : bz < o.bz; }
        bool operator==(const Box& o) const { return bx == o.bx && by == o.by && bz == o.bz; }
    };

    explicit KtSortedBoxNearestFunc(const PointArray& points)
        : mPoints(&points)
    {
    }

    // Calls func(i, j) once for every unordered pair of different points
    // whose squared distance is not greater than distance².
    template <class Func> void operator()(Func&& func, float distance) const
    {
        const PointArray& pts = *mPoints;
        const int n = pts.count();
        if (n == 0)
            return;
        KtDArray<Entry> list(n);
        for (int i = 0; i < n; ++i)
            list[i] = Entry {boxOf(pts[i], distance), i};
        std::sort(list.begin(), list.end());

        const float limit = distance * distance;
        auto test = [&](int a, int b) {
            const KtPoint& p = pts[a];
            const KtPoint& q = pts[b];
            const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            if (dx * dx + dy * dy + dz * dz <= limit)
                func(a, b);
        };
        // Lower ends of the four neighbour groups beyond the next z box:
        // (x, y+1), (x+1, y-1), (x+1, y), (x+1, y+1), each over z-1..z+1.
        const int groups[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
        int cursor[4] = {0, 0, 0, 0};

        for (int start = 0; start < n;) {
            const Box box = list[start].box;
            int end = start;
            while (end < n && list[end].box == box)
                ++end;
            for (int a = start; a < end; ++a)
                for (int b = a + 1; b < end; ++b)
                    test(list[a].index, list[b].index);

            const Box next {box.bx, box.by, box.bz + 1};
            for (int b = end; b < n && list[b].box == next; ++b)
                for (int a = start; a < end; ++a)
                    test(list[a].index, list[b].index);

            for (int g = 0; g < 4; ++g) {
                const Box lo {box.bx + groups[g][0], box.by + groups[g][1], box.bz - 1};
                const Box hi {lo.bx, lo.by, box.bz + 2};
                int& c = cursor[g];
                while (c < n && list[c].box < lo)
                    ++c;
                for (int b = c; b < n && list[b].box < hi; ++b)
                    for (int a = start; a < end; ++a)
                        test(list[a].index, list[b].index);
            }
            start = end;
        }
    }

private:
    struct Entry {
        Box box;
        int index;
        bool operator<(const Entry& o) const { return box < o.box || (box == o.box && index < o.index); }
    };

    // Box numbers are kept well inside int so that the neighbour offsets
    // cannot overflow; far-off points only share boxes, the distance test
    // still decides.
    static int boxNumber(float coordinate, float distance)
    {
        const float q = std::floor(coordinate / distance);
        const float bound = float(INT_MAX / 4);
        if (!(q > -bound))
            return q < 0 ? -INT_MAX / 4 : 0;
        return q < bound ? int(q) : INT_MAX / 4;
    }

    static Box boxOf(const KtPoint& p, float distance)
    {
        return Box {boxNumber(p.x, distance), boxNumber(p.y, distance), boxNumber(p.z, distance)};
    }

    const PointArray* mPoints;
};

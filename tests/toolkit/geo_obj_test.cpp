/*
 * Compares the pieces KtGeoObjMeshData returns with the object's own, which must be the same
 * points moved by the placement while the object's arrays stay untouched. Pieces hands out its
 * array through meshData, and piece builds input whose points and indices can be told apart. The
 * last test covers assigning and copying a single piece.
 */
#include "toolkit/geo_obj.h"

#include <gtest/gtest.h>

namespace {

class Pieces : public Kt_GeoObj {
public:
    KtArray<KtTMeshData> pieces;
    const KtArray<KtTMeshData>* meshData() const override { return &pieces; }
};

// Point i is (i, 2i, -i), and piece(2, 7) has two points with the indices 7, 8, 9. Here the
// indices are only compared, so they may exceed the point count.
KtTMeshData piece(int points, int firstIndex)
{
    KtTMeshData d;
    for (int i = 0; i < points; ++i)
        d.points.append(KtPoint(float(i), float(2 * i), float(-i)));
    for (int i = 0; i < 3; ++i)
        d.indices.append(firstIndex + i);
    return d;
}

TEST(GeoObj, EmptyObjectGivesNoPieces)
{
    Pieces empty;
    KtArray<KtTMeshData> out(2);
    KtGeoObjMeshData(out, empty);
    EXPECT_EQ(out.count(), 0);
}

TEST(GeoObj, PiecesArePlacedAndTheObjectKeepsItsOwn)
{
    Pieces obj;
    obj.pieces.append(piece(4, 0));
    obj.pieces.append(piece(2, 7));
    obj.placement.setTranslation(KtPoint(1, 2, 3));
    const KtArray<KtTMeshData> before = obj.pieces;

    KtArray<KtTMeshData> out;
    KtGeoObjMeshData(out, obj);
    ASSERT_EQ(out.count(), 2);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(out[k].points.count(), before[k].points.count());
        for (int i = 0; i < out[k].points.count(); ++i) {
            EXPECT_EQ(out[k].points[i], before[k].points[i] + KtPoint(1, 2, 3));
            EXPECT_EQ(obj.pieces[k].points[i], before[k].points[i]);
        }
        ASSERT_EQ(out[k].indices.count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[k].indices[i], before[k].indices[i]);
    }
}

TEST(TMeshData, AssignmentTakesExactlyTheSource)
{
    // The target starts with more points than the source, so any left over from the ten would show
    // in the count.
    KtTMeshData big = piece(10, 0), small = piece(5, 4);
    big = small;
    ASSERT_EQ(big.points.count(), 5);
    EXPECT_EQ(big.points[4], small.points[4]);
    ASSERT_EQ(big.indices.count(), 3);
    EXPECT_EQ(big.indices[0], 4);
    const KtTMeshData copy(big);
    EXPECT_EQ(copy.points.count(), 5);
}

} // namespace

/*
 * Checks the film size derived from a stored aspect and diagonal, and the conversion between focal
 * length and field of view in both directions.
 */
#include "toolkit/film_back.h"
#include "toolkit/lens.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FilmBack, SizeRoundTripsThroughAspectAndDiagonal)
{
    KtFilmBack f;
    f.setSize(36, 24);
    EXPECT_FLOAT_EQ(f.aspect, 1.5f);
    EXPECT_FLOAT_EQ(f.diagonal, std::sqrt(1872.0f));
    EXPECT_FLOAT_EQ(f.height(), 24);
    EXPECT_FLOAT_EQ(f.width(), 36);
}

TEST(FilmBack, DerivedSizesOfUnusualRecords)
{
    // Aspect -1 with diagonal 10 gives height sqrt(100 / 2) and an equally large negative width.
    // With both at -1 the size is zero.
    const struct {
        float aspect, diagonal, height, width;
    } cases[] = {
        {-1, 10, std::sqrt(50.0f), -std::sqrt(50.0f)},
        {0, 0, 0, 0},
        {-1, -1, 0, 0},
        {2, -10, std::sqrt(20.0f), 2 * std::sqrt(20.0f)},
    };
    for (const auto& c : cases) {
        KtFilmBack f;
        f.aspect = c.aspect, f.diagonal = c.diagonal;
        EXPECT_FLOAT_EQ(f.height(), c.height) << c.aspect << " " << c.diagonal;
        EXPECT_FLOAT_EQ(f.width(), c.width) << c.aspect << " " << c.diagonal;
    }
}

TEST(Lens, FieldOfViewAndItsInverse)
{
    KtLens lens;
    lens.focalLength = 18;
    // 2 * atan(36 / (2 * 18)) is 2 * atan(1), a right angle. A focal length of zero gives zero
    // below.
    EXPECT_FLOAT_EQ(lens.fieldOfView(36), float(M_PI / 2));
    EXPECT_EQ(lens.fieldOfView(0), 0);
    lens.focalLength = 0;
    EXPECT_EQ(lens.fieldOfView(36), 0);
    EXPECT_FLOAT_EQ(KtLens::focalLengthFor(float(M_PI / 2), 36), 18);
    lens.focalLength = 50;
    EXPECT_FLOAT_EQ(KtLens::focalLengthFor(lens.fieldOfView(24), 24), 50);
}

} // namespace

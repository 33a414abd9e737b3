#include "scene/floor_axes.h"

#include "bodydraw/drawable_material.h"
#include "scene/anim.h"
#include "tests/graphics/gl_test_helpers.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace {
constexpr uint32_t kBackground = 0x0000FF; // rgb
constexpr uint32_t kSurface = 0x5F5F5F;
constexpr uint32_t kGrid = 0x000000;

struct LineRun {
    int start, width;
};

// Looks down -y at the floor plane: 1.5 units per pixel, x to the right,
// z downwards, line centres on pixel centres.
class FloorImage : public GLTest {
protected:
    std::vector<uint32_t> drawFloor(KagFloor& floor)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const float half = 0.75f;
        glOrtho(-480 + half, 480 + half, -360 + half, 360 + half, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(90, 1, 0, 0);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        floor.draw(true);
        glFinish();
        return readBack(0, 0, kWidth, kHeight);
    }

    // Runs of grid colour along row y.
    static std::vector<LineRun> gridRuns(const std::vector<uint32_t>& pixels, int y)
    {
        std::vector<LineRun> runs;
        for (int x = 0; x < kWidth; ++x) {
            if ((pixels[size_t(y) * kWidth + size_t(x)] >> 8) != kGrid)
                continue;
            if (!runs.empty() && runs.back().start + runs.back().width == x)
                ++runs.back().width;
            else
                runs.push_back({x, 1});
        }
        return runs;
    }

    static uint32_t rgb(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return pixels[size_t(y) * kWidth + size_t(x)] >> 8;
    }
};

// 900 × 900 grey square with thin lines every 12 units from -444 to 444
// (none on the edges at ±450) and a thicker centre line.
TEST_F(FloorImage, DefaultFloorHasGridCentreLinesAndSurface)
{
    KagFloor floor;
    std::vector<uint32_t> pixels = drawFloor(floor);
    // Row at z = 6 (pixel 240 - 4): crossing the lines parallel to z.
    std::vector<LineRun> runs = gridRuns(pixels, 236);
    ASSERT_EQ(runs.size(), 75u);
    int centre = 37;
    EXPECT_GE(runs[size_t(centre)].width, 2);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (int(i) != centre) {
            EXPECT_EQ(runs[i].width, 1) << "line " << i;
        }
        if (i > 0) {
            EXPECT_NEAR(runs[i].start - runs[i - 1].start, 8, 1) << "line " << i;
        }
    }
    // ±444 units are ±296 pixels from the centre; the surface ends at ±300.
    EXPECT_NEAR(runs.front().start, 320 - 296, 1);
    EXPECT_NEAR(runs.back().start, 320 + 296, 1);
    EXPECT_EQ(rgb(pixels, 320 - 298, 236), kSurface);
    EXPECT_EQ(rgb(pixels, 320 + 298, 236), kSurface);
    EXPECT_EQ(rgb(pixels, 320 - 302, 236), kBackground);
    EXPECT_EQ(rgb(pixels, 320 + 302, 236), kBackground);
    // Between lines the surface colour; the column at x = 6 crosses the
    // lines parallel to x in the same way.
    EXPECT_EQ(rgb(pixels, 324, 236), kSurface);
    // Rows 20 to 460 show the lines at |z| <= 27 · 12 and the centre.
    int columnRuns = 0;
    for (int y = 20; y <= 460; ++y)
        columnRuns += rgb(pixels, 324, y) == kGrid && rgb(pixels, 324, y - 1) != kGrid;
    EXPECT_EQ(columnRuns, 55);
}

// A spacing of 0 or below (or not a number) would never reach the bounds:
// only the centre lines are drawn; one beyond the half-size leaves them too.
TEST_F(FloorImage, SpacingWithoutLinesLeavesTheCentreLines)
{
    for (float spacing : {0.0f, -12.0f, 500.0f, NAN, INFINITY}) {
        SCOPED_TRACE(spacing);
        KagFloor floor;
        floor.gridSpacing = spacing;
        std::vector<LineRun> runs = gridRuns(drawFloor(floor), 236);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NEAR(runs[0].start, 319, 1);
    }
}

TEST_F(FloorImage, ZUpFloorLiesInTheXYPlane)
{
    KagFloor floor;
    floor.setZUp();
    floor.drawSurface = true;
    floor.drawGrid = false;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-480, 480, -360, 360, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    floor.draw(true);
    std::vector<uint32_t> pixels = readBack(0, 0, kWidth, kHeight);
    // Seen from +z the surface faces the viewer and spans ±450 on x and y.
    EXPECT_EQ(rgb(pixels, 320, 240), kSurface);
    EXPECT_EQ(rgb(pixels, 320 + 295, 240 + 230), kSurface);
    EXPECT_EQ(rgb(pixels, 320 + 305, 240), kBackground);
}

TEST(FloorText, PrintsItsParameters)
{
    KagFloor floor;
    std::ostringstream out;
    out << floor;
    EXPECT_EQ(out.str(),
        "floor parameters:\n  up_offset:\t0\n  surfaceSize:\t900\n  gridSpacing:\t12\n"
        "  drawSurface:\t1\n  surfaceColor:\t6250335\n  draw grid:\t1\n  grid color:\t0\n");
}

TEST(FloorCopy, CopyTakesEverythingButTheAttachmentAssignKeepsTheAxes)
{
    KagAnim node;
    KagFloor source;
    source.setZUp();
    source.hidden = true;
    source.name = "Ground";
    source.attachMode = 1;
    source.offset2 = 2;
    source.max1 = 6;
    source.gridColor = 0x654321;
    source.gridSpacing = 8;
    source.attachTo(&node, nullptr);

    KagFloor copy(source);
    EXPECT_EQ(copy.upAxis, 2);
    EXPECT_EQ(copy.floorAxis1, 1);
    EXPECT_EQ(copy.floorAxis2, 0);
    EXPECT_EQ(copy.attachMode, 1);
    EXPECT_EQ(copy.anim, nullptr);

    KagFloor assigned;
    assigned.attachTo(&node, nullptr);
    assigned.assignExceptAxes(source);
    EXPECT_EQ(assigned.upAxis, 1);
    EXPECT_EQ(assigned.floorAxis1, 0);
    EXPECT_EQ(assigned.floorAxis2, 2);
    EXPECT_EQ(assigned.attachMode, 2);
    EXPECT_EQ(assigned.anim, nullptr);
    for (const KagFloor* f : {&copy, &assigned}) {
        EXPECT_TRUE(f->hidden);
        EXPECT_TRUE(f->name == "Ground");
        EXPECT_EQ(f->offset2, 2.0f);
        EXPECT_EQ(f->max1, 6.0f);
        EXPECT_EQ(f->gridColor, 0x654321);
        EXPECT_EQ(f->gridSpacing, 8.0f);
        EXPECT_TRUE(f->drawSurface);
    }
}

TEST(Axes, AssignKeepsEachOwnMaterials)
{
    KagAxes a, b;
    b.hidden = true;
    b.name = "b";
    b.showLabels = 0;
    KagMaterial* own[3] = {a.xMaterial, a.yMaterial, a.zMaterial};
    a.assign(b);
    EXPECT_TRUE(a.hidden);
    EXPECT_TRUE(a.name == "b");
    EXPECT_EQ(a.showLabels, 0);
    EXPECT_EQ(a.xMaterial, own[0]);
    EXPECT_EQ(a.yMaterial, own[1]);
    EXPECT_EQ(a.zMaterial, own[2]);
    KagAxes c(b);
    EXPECT_NE(c.xMaterial, b.xMaterial);
    EXPECT_EQ(c.showLabels, 0);
}
} // namespace

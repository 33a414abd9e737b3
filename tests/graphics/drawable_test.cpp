/*
 * Checks how KgDrawOverlays walks a list of drawables and how a drawable prints itself. Recorder
 * is a drawable whose draw appends its pushMatrix argument to a vector owned by the test and notes
 * the depth test and projection as they stand during the call. The tests compare those notes with
 * the GL state left once the list is drawn.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <sstream>
#include <vector>

#include "gl_test_helpers.h"
#include "graphics/drawable.h"
#include "graphics/gl_wrapper.h"
#include "toolkit/linked_list.h"

namespace {

struct Recorder : KgDrawable {
    std::vector<bool>* calls;
    bool depthTestSeen = true;
    float projectionScaleX = 0;
    explicit Recorder(std::vector<bool>* c)
        : calls(c)
    {
    }
    void draw(bool pushMatrix) override
    {
        calls->push_back(pushMatrix);
        depthTestSeen = glIsEnabled(GL_DEPTH_TEST);
        float m[16];
        KgGetProjectionMatrix(m);
        projectionScaleX = m[0];
    }
};

} // namespace

using DrawableTest = GLTest;

TEST_F(DrawableTest, OverlaysDrawVisibleOnesInPixelCoordinates)
{
    std::vector<bool> calls;
    Recorder a(&calls), hidden(&calls), b(&calls);
    hidden.hidden = true;
    KtDoubleLinkedList list;
    list.append(&a);
    list.append(&hidden);
    list.append(&b);
    KgEnableDepthTest();
    KgDrawOverlays(area, &list);
    // The hidden entry in the middle leaves no trace, and the last visible one is told not to
    // push.
    EXPECT_EQ(calls, (std::vector<bool> {true, false}));
    EXPECT_FALSE(a.depthTestSeen);
    // Element 0 is 2 / (right - left), so 2 / 640 means one unit per pixel across the area.
    EXPECT_FLOAT_EQ(a.projectionScaleX, 2.0f / 640);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(KgGetMatrixStackDepth(1), 1);
}

TEST_F(DrawableTest, AllHiddenChangesNothing)
{
    std::vector<bool> calls;
    Recorder a(&calls);
    a.hidden = true;
    KtDoubleLinkedList list;
    list.append(&a);
    KgEnableDepthTest();
    KgMatrixMode(1);
    KgLoadIdentity();
    // The scale of 3 marks the caller's projection; reading 3 back afterwards shows that it is
    // still in place.
    KgScale(3, 3, 3);
    KgMatrixMode(0);
    KgDrawOverlays(area, &list);
    EXPECT_TRUE(calls.empty());
    float m[16];
    KgGetProjectionMatrix(m);
    EXPECT_EQ(m[0], 3);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST(Drawable, PrintsNameOrNullAndClearsTag)
{
    std::vector<bool> calls;
    std::ostringstream out;
    {
        Recorder r(&calls);
        out << r << " ";
        r.name = "floor";
        out << r;
        EXPECT_EQ(r.validTag, 622883u);
    }
    EXPECT_EQ(out.str(), "drawable name = [NULL] drawable name = [floor]");
}

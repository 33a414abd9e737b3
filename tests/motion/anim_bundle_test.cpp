/*
 * Writes an animation bundle and compares it with its sections written one by one: model data,
 * mapping, motion and body scalings, with an END: line between neighbours. The fixture builds
 * small inputs, and Bundle writes them to a scratch file and reads that back. As the expected text
 * comes from each section's own write method, these tests check order, separators and left-out
 * sections, not the formats themselves.
 */
#include "motion/anim_bundle.h"

#include "model/model.h"
#include "modeldata/model_data.h"
#include "modeldata/model_to_model_data.h"
#include "motion/body_scaling.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

template <class Section> std::string Text(const Section& s)
{
    std::ostringstream out;
    s.write(out);
    return out.str();
}

// Counts lines that are exactly END:, so the word inside a longer line does not count. Each
// comparison adds 1 or 0.
int CountEndLines(const std::string& text)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line == "END:";
    return n;
}

class AnimBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMessageList.clear();
        KaModel model;
        // The root comes first, since body 1 names 0 as its parent.
        model.addReferenceBody();
        KtCoordSystem up;
        up.setTranslation(KtPoint(0, 0, 1));
        model.addBody(1, 0, "hips", up);
        KaModelToModelData(modelData, model, 1);
        KaUnlockedBodyMap map;
        map.bodyId = 1;
        map.appendSimple(1, 1);
        map.appendSimple(4, 2);
        mapping.addBodyMap(map);
        motion = KaMotion(2, 3);
        motion.frame(1)->values[1] = KaVar(0.5f);
    }
    void TearDown() override { gMessageList.clear(); }

    // The file name is fixed, so a second call within a test writes over the first file.
    std::string Bundle(const KaBodyScalingSet& scalings)
    {
        std::string path = dir.file("walk.bundle");
        KaWriteAnimationBundle(KtStr(path.c_str()), modelData, mapping, motion, scalings);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_FALSE(gMessageList.hasMessages()) << MessageTexts().front();
        return ReadWholeFile(path);
    }

    ScratchDir dir;
    KaModelData modelData;
    KaMapping mapping;
    KaMotion motion;
};

TEST_F(AnimBundleTest, SectionsInOrderWithTheirSeparators)
{
    // Slots count even when every one is empty.
    KaBodyScalingSet empty;
    empty.scalings.setSize(3);
    std::string text = Bundle(empty);
    EXPECT_EQ(text, Text(modelData) + "END:\n" + Text(mapping) + "END:\n" + Text(motion) + "END:\n" + Text(empty));
    EXPECT_EQ(CountEndLines(text), 3);

    // Written over the longer file, which is truncated.
    KaBodyScalingSet none;
    // Without slots or includes the scaling section is left out together with its separator, which
    // leaves two END: lines.
    text = Bundle(none);
    EXPECT_EQ(text, Text(modelData) + "END:\n" + Text(mapping) + "END:\n" + Text(motion));
    EXPECT_EQ(CountEndLines(text), 2);
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Kor Graphic Model File", 0), 0u);

    KaBodyScalingSet included;
    // One include is enough for the section to be written, even with no scaling slots.
    included.addInclude(KtStr("legs.scl"), 10);
    EXPECT_EQ(Bundle(included),
        Text(modelData) + "END:\n" + Text(mapping) + "END:\n" + Text(motion) + "END:\n" + Text(included));
}

TEST_F(AnimBundleTest, BinaryMotionFromTheThirdSectionOn)
{
    motion.setFormat(KaMotion::BinaryFormat);
    std::string binary = Text(motion);
    // Makes sure the binary form really differs from the text form, or the comparison below would
    // prove nothing. The lambda converts a copy, so the motion itself stays binary.
    ASSERT_NE(binary, [&] {
        KaMotion text(motion);
        text.setFormat(KaMotion::TextFormat);
        return Text(text);
    }());
    KaBodyScalingSet none;
    std::string text = Bundle(none);
    std::string head = Text(modelData) + "END:\n" + Text(mapping) + "END:\n";
    // Must hold before the substr below, which throws if the text is shorter than the head.
    ASSERT_EQ(text.compare(0, head.size(), head), 0);
    EXPECT_EQ(text.substr(head.size()), binary);
}

TEST_F(AnimBundleTest, PathsThatCannotBeWritten)
{
    KaBodyScalingSet none;
    // The first path lies in a directory that does not exist, the second is a directory itself.
    for (const std::string& path : {dir.file("missing/walk.bundle"), dir.path()}) {
        gMessageList.clear();
        KaWriteAnimationBundle(KtStr(path.c_str()), modelData, mapping, motion, none);
        EXPECT_TRUE(gMessageList.errorPending()) << path;
    }
    // The failed write must not create the directory either.
    EXPECT_FALSE(PathExists(dir.file("missing")));
}

} // namespace

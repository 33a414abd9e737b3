/*
 * Exercises the state of a KaAnimData: its modified flag and the clients told about it, placement
 * kept as user tags, timecode streams, copies, units and file checks. Placement setters write a
 * tag and mark the data modified, and clients are called when that state flips. A refused value
 * changes neither tag nor flag and leaves a message in the global gMessageList, which the fixture
 * clears around each test.
 */
#include "motion/anim_data.h"

#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the calls in order, so one comparison catches missing, extra and misplaced events. It must
// outlive the data it is attached to, because the data's destructor calls it too.
class RecordingClient : public KaAnimData::Client {
public:
    void animDataDestroyed(KaAnimData*) override { events.push_back("destroyed"); }
    void animDataModified(KaAnimData*) override { events.push_back("modified"); }
    void animDataUnmodified(KaAnimData*) override { events.push_back("unmodified"); }
    std::vector<std::string> events;
};

class AnimDataTest : public testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
};

TEST_F(AnimDataTest, ClientsHearStateChangesOnlyWhenTheStateFlips)
{
    RecordingClient client;
    {
        KaAnimData data;
        data.addClient(&client);
        // Only the audio flag is set, yet clearing it counts as a change of state and sends
        // "unmodified".
        data.audioModified = true;
        data.setModified(false); // audio-only change cleared
        EXPECT_FALSE(data.audioModified);
        data.setModified(true);
        data.setModified(true); // already modified: nobody told
        // While the client is removed, the step back to unmodified goes unheard. Once added again,
        // it hears only the destruction at the end of the block.
        data.removeClient(&client);
        data.setModified(false);
        data.addClient(&client);
        EXPECT_TRUE(data.hasClient(&client));
    }
    EXPECT_EQ(client.events, (std::vector<std::string> {"unmodified", "modified", "destroyed"}));
}

TEST_F(AnimDataTest, PlacementTagsKeepDefaultsOutOfTheTags)
{
    KaAnimData data;
    data.setScale(KtPoint(2.0f, 1.0f, 0.5f));
    EXPECT_TRUE(data.modified);
    EXPECT_EQ(data.findUserTag("SCALE")->value, "2 1 0.5");
    data.setScale(KtPoint(1.0f, 1.0f, 1.0f));
    // A scale of 1 on all axes is the default, so the tag is removed; getScale still succeeds and
    // returns 1.
    EXPECT_EQ(data.findUserTag("SCALE"), nullptr);
    KtPoint scale;
    EXPECT_TRUE(data.getScale(scale));
    EXPECT_EQ(scale.x, 1.0f);

    data.setRotation(KtPoint(90.0f, 0.0f, 0.0f));
    KtPoint rotation;
    EXPECT_TRUE(data.getRotation(rotation));
    EXPECT_EQ(rotation.x, 90.0f);

    RecordingClient client;
    data.setModified(false);
    // The client is attached only after this change, so its first event is the "unmodified" that
    // follows.
    data.setFrameOffset(12);
    EXPECT_EQ(data.getFrameOffset(), 12);
    data.addClient(&client);
    data.setModified(false);
    data.setFrameOffset(12); // no change: no notification
    // 0 is the default offset: the tag goes, but as a change from 12 it still sends "modified".
    data.setFrameOffset(0);
    EXPECT_EQ(data.findUserTag("FRAME_OFFSET"), nullptr);
    // The client was declared after the data and is destroyed before it, so it has to be removed
    // here or the data's destructor would call a dead object.
    data.removeClient(&client);
    EXPECT_EQ(client.events, (std::vector<std::string> {"unmodified", "modified"}));
}

TEST_F(AnimDataTest, BadPlacementValuesAreRefusedAndLeaveTheTags)
{
    // The first two rows have the wrong number of values, two and four where three are needed. The
    // others have three, but one of them is zero or negative.
    struct Case {
        const char* tag;
        const char* value;
        const char* message;
    } cases[] = {
        {"TRANSLATION", "1 2", "Invalid value \"1 2\" for TRANSLATION."},
        {"ROTATION", "1 2 3 4", "Invalid value \"1 2 3 4\" for ROTATION."},
        {"SCALE", "1 0 1", "Animation SCALE components must be greater than zero."},
        {"SCALE", "1 -2 1", "Animation SCALE components must be greater than zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KaAnimData data;
        data.setUserTag(c.tag, c.value);
        ASSERT_TRUE(gMessageList.errorPending());
        EXPECT_EQ(MessageTexts()[0], c.message);
        EXPECT_EQ(data.findUserTag(c.tag), nullptr);
        EXPECT_FALSE(data.modified);
        gMessageList.clear();
    }
}

TEST_F(AnimDataTest, EmptyBlocksAreNoUserTags)
{
    KaAnimData data;
    // Creates a block without value or children, which findUserTag treats as absent.
    data.userTags.appendAt("LIGHT");
    EXPECT_EQ(data.findUserTag("LIGHT"), nullptr);
    // The dot makes COLOR a child of LIGHT, so the block now has content and is found.
    data.setUserTag("LIGHT.COLOR", "1 0 0");
    EXPECT_NE(data.findUserTag("LIGHT"), nullptr);
}

TEST_F(AnimDataTest, TimecodeStreamsKeepTheMasterFirst)
{
    KaAnimData data;
    EXPECT_TRUE(data.hasDefaultTimecodeStreams());
    // The streams are already the default ones, so an empty list changes nothing.
    data.setTimecodeStreams(KtArray<KtTimecodeStream>());
    EXPECT_FALSE(data.modified);

    KtTimecodeStream film;
    film.name = "film";
    KtArray<KtTimecodeStream> streams(1, film);
    data.setTimecodeStreams(streams);
    EXPECT_TRUE(data.modified);
    // The list passed in holds only "film"; the master is put in front of it.
    ASSERT_EQ(data.timecodeStreams.count(), 2);
    EXPECT_EQ(data.timecodeStreams[0].name, "master");
    EXPECT_EQ(data.timecodeStreams[0].framesPerSecond, 30.0f);
    EXPECT_EQ(data.timecodeStreams[1].name, "film");
    EXPECT_TRUE(data.setMasterStreamValue(true, 2.5f));
    EXPECT_EQ(data.timecodeStreams[0].unsavedValue, 2.5f);
}

TEST_F(AnimDataTest, ElementMixingRefusesAsfBesideModelFiles)
{
    KaAnimData data;
    data.modelFile.path = "a.mdl";
    // A return of true means that there is a conflict, and a message comes with it; false lets the
    // element in.
    EXPECT_TRUE(data.checkElementMixing(KaAnimData::kAsfType));
    EXPECT_EQ(MessageTexts()[0], "Invalid mixing of ASF, Vanto, HTR, or BVH elements.");
    gMessageList.clear();
    EXPECT_FALSE(data.checkElementMixing(KaAnimData::kHtrType));
    EXPECT_FALSE(data.checkElementMixing(KaAnimData::kVantoType));
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(AnimDataTest, CopiesAreDeepAndComparisonSkipsSkins)
{
    KaAnimData data;
    data.modelFile.path = "a.mdl";
    data.setUserTag("LIGHT.COLOR", "1 0 0");
    KaAnimData* sub = data.newSubAnimation();
    sub->parentBody = "head";
    sub->newSubAnimation()->path = "deep.anim";
    data.modified = true;

    KaAnimData copy(data);
    EXPECT_TRUE(copy.modified);
    // The animation itself counts, along with its child and grandchild.
    EXPECT_EQ(copy.countAnimations(), 3);
    EXPECT_TRUE(copy.isEqual(data, true, true, true, true, true));
    data.setUserTag("LIGHT.COLOR", "0 1 0");
    EXPECT_EQ(copy.findUserTag("LIGHT.COLOR")->value, "1 0 0");
    // This call and the next differ only in the third flag, which decides whether user tags are
    // compared.
    EXPECT_FALSE(copy.isEqual(data, false, true, true, true, true));
    EXPECT_TRUE(copy.isEqual(data, false, true, false, true, true));

    copy.additionalSkins.append(KaASFSkin());
    EXPECT_TRUE(copy.isEqual(data, true, true, false, true, true));
    // The pointer still leads into the original, so the copy's child keeps "head". The flags are
    // the same as in the call before, so this name alone makes the two unequal.
    sub->parentBody = "neck";
    EXPECT_FALSE(copy.isEqual(data, true, true, false, true, true));
}

TEST_F(AnimDataTest, SkinUnitsConvertToInches)
{
    // Unit 0 takes the reciprocal of the second argument, 1 / 2 = 0.5. Units 1 and 2 ignore it: 1
    // is centimetres, 1 / 2.54 inches, and 2 is inches.
    EXPECT_EQ(KaGetInchesPerUnit(0, 2.0f), 0.5f);
    EXPECT_EQ(KaGetInchesPerUnit(1, 7.0f), 0.39370078f);
    EXPECT_EQ(KaGetInchesPerUnit(2, 7.0f), 1.0f);
    KaAnimData asf;
    asf.type = KaAnimData::kAsfType;
    EXPECT_EQ(asf.getSkinToInchesFactor(4.0f), 0.25f);
    asf.skinUnits = 1;
    EXPECT_EQ(asf.getSkinToInchesFactor(4.0f), 0.39370078f);
}

TEST_F(AnimDataTest, MissingMotionMayBeOnlyAWarning)
{
    ScratchDir dir;
    KaAnimData data;
    // The content does not matter to this check, only that the file is there.
    data.modelFile.path = dir.write("a.mdl", "x").c_str();
    data.motionFile.path = dir.file("gone.mot").c_str();
    EXPECT_FALSE(data.checkFiles(false));
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();
    // With true, the missing motion becomes a warning and the check passes.
    EXPECT_TRUE(data.checkFiles(true));
    EXPECT_TRUE(gMessageList.warningPending());
    gMessageList.clear();

    data.newSubAnimation()->path = dir.file("gone.anim").c_str();
    // The leniency covers the motion file alone: a missing sub-animation is still an error.
    EXPECT_FALSE(data.checkFiles(true));
    EXPECT_EQ(MessageTexts()[0], "Unable to read \"" + dir.file("gone.anim") + "\".");
}

} // namespace

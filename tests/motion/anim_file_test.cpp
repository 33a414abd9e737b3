/*
 * Feeds animation descriptions as text to KaAnimData and checks the fields, the messages and the
 * text written back. In most tests the fixture's read() parses a string and hands back the
 * messages it caused, while written() returns the writer's output, so a description can go from
 * text to object to text and be read again. Messages travel through the global gMessageList, which
 * the fixture empties around each test and each read so that cases don't see one another's errors.
 * The tests on sub-animation cycles and on saving use real files in a scratch directory and look
 * at the global list directly.
 */
#include "motion/anim_file.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/string_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Serves as input prefix and as expected output: a default description must be written as exactly
// these two lines, so a change here also changes what the writer is held to.
const std::string kHeader = "Kor Animation File\nv1.00\n";

class AnimFileTest : public testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }

    // Reads a whole file text; returns the messages, newest first.
    std::vector<std::string> read(KaAnimData& data, const std::string& text)
    {
        // Clearing first makes the returned messages belong to this read alone. The second clear
        // below means that errorPending() tells nothing after this helper returns; a test that
        // needs it has to call load() or KaAnimData::read() itself.
        gMessageList.clear();
        KtISStream in(text.c_str());
        data.read(in);
        std::vector<std::string> texts = MessageTexts();
        gMessageList.clear();
        return texts;
    }

    std::string written(const KaAnimData& data)
    {
        std::ostringstream out;
        data.write(out);
        return out.str();
    }
};

// Each failure puts a general message on top of its cause, so the general one comes first in the
// newest-first list. Text after the type name or after the version number is accepted. The version
// must match beyond its whole part: v1.5 is refused just as v0.9 is. The long digits for v-1e30
// are the value of the nearest float, printed with two decimals. The line with 70 extra characters
// counts as a read failure, not as a wrong type.
TEST_F(AnimFileTest, HeaderIsCheckedLineByLine)
{
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"Kor Animation File with more\nv1\n", {}},
        {"Kor Animation File\n  v1.0 trailing words\nMODEL: a.mdl\n", {}},
        {"Kor Animation File\nv1.5\n",
            {"File is not a valid animation file.",
                "Unsupported datafile version 1.50. Application supports version 1.00."}},
        {"Kor Animation File\nv0.9\n",
            {"File is not a valid animation file.",
                "Unsupported datafile version 0.90. Application supports version 1.00."}},
        // No int holds it: converting it was undefined.
        {"Kor Animation File\nv-1e30\n",
            {"File is not a valid animation file.",
                "Unsupported datafile version -1000000015047466219876688855040.00. Application supports version "
                "1.00."}},
        {"", {"File is not a valid animation file.", "Unable to read from file."}},
        {"Kor Animation File" + std::string(70, 'x') + "\nv1\n",
            {"File is not a valid animation file.", "Unable to read from file."}},
        {"Kor Graphic Model File\nv1\n", {"File is not a valid animation file.", "Invalid datafile type."}},
        {"Kor Animation File\n", {"File is not a valid animation file.", "Unable to read version identifier."}},
        {"Kor Animation File\nx1.0\n", {"File is not a valid animation file.", "Version identifier not found."}},
        {"Kor Animation File\nvx\n",
            {"File is not a valid animation file.", "Unable to read datafile version number."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KaAnimData data;
        // The whole list is compared here, so one additional message fails the case, even for the
        // headers that are accepted.
        EXPECT_EQ(read(data, c.text), c.messages);
    }
}

// The order of the entries counts: BVH before MODEL gives type 3, the same two the other way round
// give 0, and BVH followed by NOTES gives 0. ASF gives 1 and HTR gives 2. Once the type is
// settled, an entry of another kind is refused with the mixing message and the type stays as it
// was, as with MODEL then ASF (0) or AMC then MAPPING (1).
TEST_F(AnimFileTest, FileEntriesDecideTheTypeOnce)
{
    struct Case {
        std::string entries;
        int type;
        std::vector<std::string> messages;
    } cases[] = {
        {"MODEL:\n", 0, {}},
        {"PARENT_BODY: head\n", 0, {}},
        {"BVH: a.bvh\nMODEL: a.mdl\n", 3, {}},
        {"MODEL: a.mdl\nBVH: a.bvh\n", 0, {}},
        {"BVH: a.bvh\nNOTES: hello\n", 0, {}},
        {"ASF: a.asf\nAMC: a.amc\n", 1, {}},
        {"HTR: a.htr\n", 2, {}},
        {"MODEL: a.mdl\nASF: a.asf\n", 0, {"Invalid mixing of ASF, Vanto, HTR, or BVH elements."}},
        {"AMC: a.amc\nMAPPING: a.map\n", 1, {"Invalid mixing of ASF, Vanto, HTR, or BVH elements."}},
        {"BVH: a.bvh\nSKIN_UNITS: SkeletonUnits\n", 3,
            {"BVH animations can not have SKIN_UNITS set to SkeletonUnits."}},
        {"SKIN_UNITS: Feet\n", 0, {"Invalid value for SKIN_UNITS."}},
        {"LINEAR_UNITS: SkeletonUnits\n", 0, {"Invalid value for LINEAR_UNITS."}},
        {"FRAME_RATE: fast\n", 0, {"Invalid value \"fast\" for FRAME_RATE."}},
        {"REPLACE_TRANSFORMS_WITH_AMC_VALUES: maybe\n", 0, {"Invalid value for REPLACE_TRANSFORMS_WITH_AMC_VALUES."}},
        {": value\n", 0, {"Unable to read user defined data.", "Expecting tag name before ':' character."}},
        {"TRANSLATION: 1 2\n", 0, {"Invalid value \"1 2\" for TRANSLATION."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        KaAnimData data;
        std::vector<std::string> messages = read(data, kHeader + c.entries);
        EXPECT_EQ(data.type, c.type);
        // Cuts the list to the number of messages the case names, which are the newest ones. Older
        // messages below them are not compared, and a case with an empty list checks the type
        // alone.
        messages.resize(std::min(messages.size(), c.messages.size()));
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(AnimFileTest, EntriesFillTheDescription)
{
    // Has to be in place before the read, which expands the variable in MOTION. The value ends in
    // a slash and the entry adds another, so the path expected below also shows that the doubled
    // slash is reduced to one.
    ScopedEnv env("PIXREEL_ANIM_DIR", "/data/anims/");
    KaAnimData data;
    EXPECT_EQ(read(data,
                  kHeader
                      + "MODEL: walk.mdl.gz\n"
                        "MOTION: $PIXREEL_ANIM_DIR/walk.mot\n"
                        "FRAME_RATE: 24\n"
                        "ENABLED_SKINS: 1 x -2 3\n"
                        "AUDIO {\n  FILENAME: talk.wav\n  OFFSET: 12\n  ENABLED: no\n"
                        "  TIMECODE_RATE: 25\n}\n"
                        "TIMECODE_STREAM {\n  NAME: master\n  FRAMES_PER_SECOND: 25\n"
                        "  DROP_FRAME: false\n}\n"
                        "TIMECODE_STREAM {\n  NAME: film\n  BODIES: a b\n  DROP_FRAME: unknown\n}\n"
                        "LIGHT {\n  COLOR: 1 0 0\n}\n"
                        "LIGHT {\n  COLOR: 0 0 1\n}\n"
                        "ANIMATION: child.anim\n"
                        "ANIMATION {\n  PARENT_BODY: hand\n  MODEL: prop.mdl\n}\n"),
        std::vector<std::string>());
    // The .gz ending is dropped from the stored path.
    EXPECT_EQ(data.modelFile.path, "walk.mdl");
    EXPECT_EQ(data.motionFile.path, "/data/anims/walk.mot");
    EXPECT_EQ(data.frameRate.value(), 24.0f);
    EXPECT_TRUE(data.enabledSkinsGiven);
    // Of "1 x -2 3" only 1 and 3 are kept. The word that is no number and the negative number are
    // skipped without a message, as the empty message list above shows.
    ASSERT_EQ(data.enabledSkins.count(), 2);
    EXPECT_EQ(data.enabledSkins[0], 1);
    EXPECT_EQ(data.enabledSkins[1], 3);
    EXPECT_EQ(data.audioFile.path, "talk.wav");
    EXPECT_FALSE(data.audioEnabled);
    EXPECT_EQ(data.audioTimecodeRate, KtFrameRate25);
    EXPECT_EQ(data.getFrameOffset(), 12);
    ASSERT_EQ(data.timecodeStreams.count(), 2);
    EXPECT_EQ(data.timecodeStreams[0].framesPerSecond, 25.0f);
    EXPECT_EQ(data.timecodeStreams[1].bodies.count(), 2);
    // DROP_FRAME has three states: "unknown" is stored as -1, apart from true and false.
    EXPECT_EQ(data.timecodeStreams[1].dropFrame, -1);
    // User blocks of the same name are kept apart by a number from the second on: the first LIGHT
    // keeps its plain name and the next one becomes LIGHT2, so neither COLOR overwrites the other.
    EXPECT_EQ(data.findUserTag("LIGHT.COLOR")->value, "1 0 0");
    EXPECT_EQ(data.findUserTag("LIGHT2.COLOR")->value, "0 0 1");
    ASSERT_EQ(data.subAnimations.count(), 2);
    // The list hands out the address of its slot as an untyped pointer. The slot itself holds a
    // KaAnimData pointer, hence the cast to a pointer to pointer and the dereference.
    KaAnimData* named = *static_cast<KaAnimData**>(data.subAnimations[0]);
    KaAnimData* inlined = *static_cast<KaAnimData**>(data.subAnimations[1]);
    // A sub-animation given by name carries its path, while one written as a block has a null path
    // and its entries filled in at once. The null path is what tells the two apart here.
    EXPECT_EQ(named->path, "child.anim");
    EXPECT_TRUE(inlined->path.isNull());
    EXPECT_EQ(inlined->parentBody, "hand");
    EXPECT_EQ(inlined->modelFile.path, "prop.mdl");

    // The offset lives in FRAME_OFFSET; the default master is never written.
    std::string text = written(data);
    EXPECT_NE(text.find("FRAME_OFFSET: 12"), std::string::npos) << text;
    // The pattern ends in a line break and two spaces, so it matches an OFFSET line followed by
    // another indented line, as inside an AUDIO block. The FRAME_OFFSET line found above contains
    // "OFFSET: 12" too, but must not be followed by an indented line.
    EXPECT_EQ(text.find("OFFSET: 12\n  "), std::string::npos) << text;
    EXPECT_NE(text.find("NAME: master"), std::string::npos) << text;
    KaAnimData plain;
    EXPECT_EQ(written(plain), kHeader);
}

// Each enclosing section adds its own message when something inside it fails, so the list runs
// from the outermost section to the cause. A bad FACTOR gives ADDITIONAL_SKINS, SKIN, UNITS and
// then the value itself. A factor of 0.00005 is refused here, while the skin test below reads
// 0.0001, so the lower limit lies between the two or on the latter.
TEST_F(AnimFileTest, BlockErrorsStackTheirSectionMessages)
{
    struct Case {
        std::string entries;
        std::vector<std::string> messages;
    } cases[] = {
        {"AUDIO {\n  PITCH: 2\n}\n", {"Invalid keyword \"PITCH\" in AUDIO section."}},
        {"AUDIO {\n  OFFSET: soon\n}\n", {"Invalid value for OFFSET in AUDIO section."}},
        {"TIMECODE_STREAM {\n  FRAMES_PER_SECOND: 30\n}\n",
            {"Unable to read TIMECODE_STREAM section.", "No NAME specified."}},
        {"TIMECODE_STREAM {\n  NAME: x\n  DROP_FRAME: often\n}\n",
            {"Unable to read TIMECODE_STREAM section.", "Invalid value \"often\" for DROP_FRAME."}},
        {"ADDITIONAL_SKINS {\n  SKIN {\n    PATH: a.obj\n    NAME: a\n  }\n}\n",
            {"Unable to read ADDITIONAL_SKINS section.", "Unable to read SKIN section.", "No LINK specified."}},
        {"ADDITIONAL_SKINS {\n  SKIN {\n    UNITS {\n      FACTOR: 0.00005\n    }\n  }\n}\n",
            {"Unable to read ADDITIONAL_SKINS section.", "Unable to read SKIN section.",
                "Unable to read UNITS section.", "Invalid value for FACTOR."}},
        {"ADDITIONAL_SKINS {\n  SKIN {\n    UNITS {\n      TYPE:\n    }\n  }\n}\n",
            {"Unable to read ADDITIONAL_SKINS section.", "Unable to read SKIN section.",
                "Unable to read UNITS section.", "Invalid value for TYPE."}},
        {"ANIMATION {\n  MODEL: a.mdl\n  ASF: a.asf\n}\n",
            {"Unable to read inlined sub animation.", "Invalid mixing of ASF, Vanto, HTR, or BVH elements."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        KaAnimData data;
        std::vector<std::string> messages = read(data, kHeader + c.entries);
        messages.resize(std::min(messages.size(), c.messages.size()));
        EXPECT_EQ(messages, c.messages);
        // A block that fails must not leave a half-filled skin or sub-animation behind in its
        // parent.
        EXPECT_EQ(data.subAnimations.count(), 0);
        EXPECT_EQ(data.additionalSkins.count(), 0);
    }
}

TEST_F(AnimFileTest, SkinsWriteAndReadBack)
{
    const std::string entries = "ASF: a.asf\n"
                                "ADDITIONAL_SKINS {\n"
                                "  SKIN {\n    PATH: arm.obj\n    NAME: arm\n    LINK: l_arm\n"
                                "    UNITS {\n      TYPE: mm\n      OPERATION: DIVIDE_BY\n      FACTOR: 0.0001\n    }\n"
                                "    NAME_FILTER {\n      REPLACE_PREFIX: \"a\\\"b\"\n      WITH_PREFIX: \"\"\n    }\n"
                                "  }\n"
                                "  SKIN {\n    PATH: leg.obj\n    NAME: leg\n    LINK: l_leg\n"
                                "    UNITS {\n      OPERATION: MULTIPLY_BY\n    }\n  }\n"
                                "}\n";
    KaAnimData data;
    ASSERT_EQ(read(data, kHeader + entries), std::vector<std::string>());
    ASSERT_EQ(data.additionalSkins.count(), 2);
    // Refers into data's own list, so data must not be read again or changed while arm is in use;
    // the comparisons after the second read rely on it.
    const KaASFSkin& arm = data.additionalSkins[0];
    EXPECT_EQ(arm.units, (KaUnitSpec {0.0001f, false, 1}));
    // The entry is quoted and holds an escaped quote, so a"b must come out without the backslash.
    // Reading it again from the written text further down checks that the writer puts the escape
    // back.
    EXPECT_EQ(arm.prefixFrom, "a\"b");
    EXPECT_EQ(arm.prefixTo, "");
    // The filter block names no suffix, and an entry that is not given stays null.
    EXPECT_TRUE(arm.suffixFrom.isNull());
    // A unit block without TYPE leaves the skin without unit.
    EXPECT_EQ(data.additionalSkins[1].units.code, 0);

    // Regression: a skin without unit used to be written with an empty TYPE
    // line that the reader refuses.
    KaAnimData back;
    ASSERT_EQ(read(back, written(data)), std::vector<std::string>());
    ASSERT_EQ(back.additionalSkins.count(), 2);
    EXPECT_EQ(back.additionalSkins[0].units, arm.units);
    EXPECT_EQ(back.additionalSkins[0].prefixFrom, "a\"b");
    EXPECT_EQ(back.additionalSkins[1].units, data.additionalSkins[1].units);
    EXPECT_TRUE(back.isEqual(data, true, true, true, true, false));
}

// The first output is compared with the second, not with the entries, so the writer may choose its
// own order and layout but must repeat itself exactly once its own text has been read. Here BODIES
// is a block with one name per line, whereas the test above gives the names on a single line.
TEST_F(AnimFileTest, DescriptionsRoundTripThroughTheWriter)
{
    const std::string entries = "PARENT_BODY: torso\n"
                                "MODEL: a.mdl\nMAPPING: a.map\nMOTION: a.mot\nSCALING: a.scl\n"
                                "FRAME_RATE: 29.97\nEMGMAP: e.map\n"
                                "AUDIO {\n  FILENAME: a.wav\n  TIMECODE_RATE: 24\n}\n"
                                "TIMECODE_STREAM {\n  NAME: film\n  BODIES {\n    a\n    b\n  }\n"
                                "  FRAMES_PER_SECOND: 24\n  DROP_FRAME: true\n}\n"
                                "ANIMATION {\n  MODEL: b.mdl\n  ANIMATION: c.anim\n}\n"
                                "ROTATION: 90 0 0\nLIGHT {\n  TYPE: point\n}\n";
    KaAnimData data;
    ASSERT_EQ(read(data, kHeader + entries), std::vector<std::string>());
    std::string first = written(data);
    KaAnimData back;
    ASSERT_EQ(read(back, first), std::vector<std::string>()) << first;
    EXPECT_TRUE(back.isEqual(data, true, true, true, true, false)) << first;
    EXPECT_EQ(written(back), first);
}

TEST_F(AnimFileTest, NotesKeepTheirLinesThroughSaves)
{
    KaAnimData data;
    ASSERT_EQ(read(data, kHeader + "NOTES {\n  first line\n\n  third line\n}\n"), std::vector<std::string>());
    KtStr notes = data.notes;
    std::string text = written(data);
    // Several rounds are needed because a line break or an indent added by each save would pile
    // up. Comparing with the notes of the first read, not with the previous round, catches slow
    // drift, and the blank line in the middle must survive too.
    for (int round = 0; round < 3; ++round) {
        KaAnimData back;
        ASSERT_EQ(read(back, text), std::vector<std::string>());
        EXPECT_EQ(back.notes, notes) << text;
        text = written(back);
    }
}

TEST_F(AnimFileTest, DeeplyInlinedSubAnimationsAreRefusedNotOverflowed)
{
    // Wraps one MODEL entry in the given number of ANIMATION blocks. The closing braces match the
    // opening ones, so depth is the only thing that can make the text invalid.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "ANIMATION {\n";
        text += "MODEL: a.mdl\n";
        for (int i = 0; i < levels; ++i)
            text += "}\n";
        return text;
    };
    KaAnimData fine;
    // The top description counts as a level: kMaxInlineDepth - 1 nested blocks plus the top give
    // exactly kMaxInlineDepth animations, the deepest text that is still accepted.
    EXPECT_EQ(read(fine, kHeader + nested(KaAnimData::kMaxInlineDepth - 1)), std::vector<std::string>());
    EXPECT_EQ(fine.countAnimations(), KaAnimData::kMaxInlineDepth);

    KaAnimData deep;
    // The refusal deep inside travels out through the enclosing blocks, so the newest message is
    // that of the outermost one, and the whole chain is dropped instead of being kept down to the
    // limit.
    std::vector<std::string> messages = read(deep, kHeader + nested(20000));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Unable to read inlined sub animation.");
    EXPECT_EQ(deep.subAnimations.count(), 0);
}

TEST_F(AnimFileTest, EveryCutOfADescriptionReadsWithoutHarm)
{
    const std::string text = kHeader
        + "MODEL: a.mdl\nAUDIO {\n  FILENAME: a.wav\n}\n"
          "ADDITIONAL_SKINS {\n  SKIN {\n    PATH: p\n    NAME: n\n    LINK: l\n  }\n}\n"
          "ANIMATION {\n  LIGHT {\n    COLOR: 1 1 1\n  }\n}\n";
    // Runs from the empty text up to and including the complete one. Nothing is compared, since
    // many cuts are rightly refused; the test fails only if a read or the destruction of a partly
    // filled description crashes or hangs.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        KaAnimData data;
        read(data, text.substr(0, cut));
    }
}

TEST_F(AnimFileTest, SubAnimationsThatNameTheirAncestorsStayUnread)
{
    ScratchDir dir;
    std::string a = dir.write("a.anim", kHeader + "MODEL: a.mdl\nANIMATION: " + dir.file("b.anim") + "\n");
    dir.write("b.anim", kHeader + "MODEL: b.mdl\nANIMATION: " + dir.path() + "/./a.anim\n");
    // The path is known before the file exists, which lets the file name itself.
    std::string self = dir.write("self.anim", kHeader + "ANIMATION: " + dir.file("self.anim") + "\n");

    // a -> b -> a (spelled differently): the second a is read, its b refused.
    KaAnimData top;
    top.load(a.c_str());
    top.loadSubAnimations();
    std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Cannot add animation " + dir.file("b.anim") + " as a sub-animation of itself.");
    EXPECT_FALSE(gMessageList.errorPending());
    // Counts a, b, the second a and the refused b, which stays in the tree as an unread entry. For
    // the file that names itself the same rule gives 3: the top, one child that is read and one
    // that is refused.
    EXPECT_EQ(top.countAnimations(), 4);
    // Attaching sub-animations is part of loading and must not make the description look edited.
    EXPECT_FALSE(top.modified);
    gMessageList.clear();

    KaAnimData selfTop;
    selfTop.load(self.c_str());
    selfTop.loadSubAnimations();
    EXPECT_EQ(
        MessageTexts(), (std::vector<std::string> {"Cannot add animation " + self + " as a sub-animation of itself."}));
    EXPECT_EQ(selfTop.countAnimations(), 3);
}

TEST_F(AnimFileTest, LoadAndSaveReportTheirFiles)
{
    ScratchDir dir;
    KaAnimData data;
    data.load(dir.file("none.anim").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();

    data.modelFile.path = "a.mdl";
    data.modified = true;
    // A successful save resets the modified flag that was set by hand above.
    data.saveAs(dir.file("out.anim").c_str());
    EXPECT_FALSE(data.modified);
    EXPECT_EQ(ReadWholeFile(dir.file("out.anim")), kHeader + "MODEL: a.mdl\n");
    // Missing directories are not created; the save reports the path instead.
    data.saveAs(dir.file("no/such/dir.anim").c_str());
    EXPECT_EQ(MessageTexts()[0], "Unable to create '" + dir.file("no/such/dir.anim") + "'.");
}

} // namespace

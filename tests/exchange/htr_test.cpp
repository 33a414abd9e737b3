/*
 * Runs HTR motion text through KaHTR and checks the values read, the text written and the messages
 * left behind. Most tests build a short text from kHeader and kHierarchy, or start from the walk
 * fixture, then read it and compare. Failures are reported through the global gMessageList, so the
 * tests clear it around their reads; a leftover message would be taken for one of the next read.
 */
#include "exchange/htr.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kWalk = PIXREEL_TEST_DATA "/htr/walk.htr";

// Binary mode keeps the bytes as stored, so the line ends and the first bytes of a test's copy are
// exactly the ones it puts there.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadMessages(KaHTR& htr, const std::string& text)
{
    // Clearing before the read keeps older messages out of the result, and clearing after it lets
    // the next check start empty. A test that needs older messages to survive has to call read
    // itself.
    gMessageList.clear();
    std::istringstream in(text);
    htr.read(in, 0);
    std::vector<std::string> texts = MessageTexts();
    gMessageList.clear();
    return texts;
}

// The counts are limits that the broken cases exceed by one: a fourth frame or a third motion
// section is refused.
const std::string kHeader = "[Header]\nNumSegments 2\nNumFrames 3\nCalibrationUnits cm\nRotationUnits Degrees\n"
                            "EulerRotationOrder ZYX\n";
// GLOBAL marks a segment without a parent. A comes first because a parent has to be listed before
// its children.
const std::string kHierarchy = "[SegmentNames&Hierarchy]\nA GLOBAL\nB A\n";

void ExpectHTREqual(const KaHTR& a, const KaHTR& b)
{
    EXPECT_EQ(a.fileType, b.fileType);
    EXPECT_EQ(a.dataType, b.dataType);
    EXPECT_FLOAT_EQ(a.fileVersion, b.fileVersion);
    EXPECT_EQ(a.numSegments, b.numSegments);
    EXPECT_EQ(a.numFrames, b.numFrames);
    EXPECT_FLOAT_EQ(a.dataFrameRate, b.dataFrameRate);
    EXPECT_EQ(a.eulerRotationOrder, b.eulerRotationOrder);
    EXPECT_EQ(a.calibrationUnits, b.calibrationUnits);
    EXPECT_EQ(a.rotationUnits, b.rotationUnits);
    EXPECT_EQ(a.globalAxisOfGravity, b.globalAxisOfGravity);
    EXPECT_EQ(a.boneLengthAxis, b.boneLengthAxis);
    EXPECT_FLOAT_EQ(a.scaleFactor, b.scaleFactor);
    // The counts are asserted before each loop, since the loops index both files with the same
    // counter and would run past the end of the shorter one.
    ASSERT_EQ(a.hierarchy.count(), b.hierarchy.count());
    for (int i = 0; i < a.hierarchy.count(); ++i) {
        // The array hands out its items under another type, so they are cast back to the type of
        // this section's entries.
        const KtStrPair* p = static_cast<const KtStrPair*>(a.hierarchy[i]);
        const KtStrPair* q = static_cast<const KtStrPair*>(b.hierarchy[i]);
        EXPECT_EQ(p->first, q->first);
        EXPECT_EQ(p->second, q->second);
    }
    ASSERT_EQ(a.basePositions.count(), b.basePositions.count());
    for (int i = 0; i < a.basePositions.count(); ++i) {
        const KaHTRBasePosition* p = static_cast<const KaHTRBasePosition*>(a.basePositions[i]);
        const KaHTRBasePosition* q = static_cast<const KaHTRBasePosition*>(b.basePositions[i]);
        EXPECT_EQ(p->name, q->name);
        // These values have been through decimal text, so a difference of up to 5e-6 is accepted.
        EXPECT_NEAR(p->tx, q->tx, 5e-6);
        EXPECT_NEAR(p->rx, q->rx, 5e-6);
        EXPECT_NEAR(p->rz, q->rz, 5e-6);
        EXPECT_NEAR(p->boneLength, q->boneLength, 5e-6);
    }
    ASSERT_EQ(a.segments.count(), b.segments.count());
    for (int s = 0; s < a.segments.count(); ++s) {
        EXPECT_EQ(a.segments[s].name, b.segments[s].name);
        ASSERT_EQ(a.segments[s].frames.count(), b.segments[s].frames.count());
        for (int f = 0; f < a.segments[s].frames.count(); ++f) {
            const KaHTRFrame& x = a.segments[s].frames[f];
            const KaHTRFrame& y = b.segments[s].frames[f];
            EXPECT_EQ(x.frame, y.frame);
            // Pairing the seven channels lets one check serve them all. The braces deduce a single
            // element type, so each pair has to hold the same two types.
            for (auto [u, v] : {std::pair {x.tx, y.tx}, {x.ty, y.ty}, {x.tz, y.tz}, {x.rx, y.rx}, {x.ry, y.ry},
                     {x.rz, y.rz}, {x.scaleFactor, y.scaleFactor}})
                EXPECT_NEAR(u, v, 5e-6);
        }
    }
}

TEST(HTRFile, FixtureReadsWritesAndReadsBackEqual)
{
    ScratchDir dir;
    gMessageList.clear();
    KaHTR htr;
    htr.readFile(kWalk.c_str());
    // The streamed text is evaluated only when the assertion fails, so index 0 is not read from an
    // empty list.
    ASSERT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
    EXPECT_EQ(htr.numSegments, 2);
    EXPECT_EQ(htr.numFrames, 3);
    EXPECT_EQ(htr.calibrationUnits, "mm");
    EXPECT_EQ(htr.globalAxisOfGravity, 'Y');
    EXPECT_EQ(htr.boneLengthAxis, 'Y');
    ASSERT_EQ(htr.segments.count(), 2);
    EXPECT_EQ(htr.segments[1].name, "Thigh");
    EXPECT_FLOAT_EQ(htr.segments[1].frames[2].rx, 40.0f);
    // One millimetre is 1 / 25.4 = 0.03937008 inches.
    EXPECT_NEAR(htr.getInchesPerUnit(), 0.03937008f, 1e-9);
    KtArray<int> used;
    htr.segments[1].getUsedColumns(used);
    // There is one flag for each channel, and the fourth, rx, is the one that Thigh uses.
    EXPECT_EQ(std::vector<int>(used.begin(), used.end()), (std::vector<int> {0, 0, 0, 1, 0, 0, 0}));

    // The same two calls must handle both names, plain and ending in .gz. The reader is created
    // inside the loop so that nothing from the first copy can hide a gap in the second.
    for (const char* copy : {"copy.htr", "copy.htr.gz"}) {
        htr.writeFile(dir.file(copy).c_str(), "Written by the test\nsecond line");
        ASSERT_FALSE(gMessageList.hasMessages());
        KaHTR back;
        back.readFile(dir.file(copy).c_str());
        ASSERT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
        ExpectHTREqual(htr, back);
    }
    // Each line of the comment passed to writeFile must get its own "# ", or the second line would
    // be read as data. The format's own title line follows them.
    std::ifstream in(dir.file("copy.htr"));
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    EXPECT_EQ(first, "# Written by the test");
    EXPECT_EQ(second, "# second line");
    EXPECT_EQ(third, "# Hierarchical Translation and Rotation (.htr) file");

    // CRLF line ends read the same.
    std::string text = ReadText(kWalk), crlf;
    // A carriage return goes in before each newline, turning "a\n" into "a\r\n".
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    KaHTR fromCrlf;
    EXPECT_TRUE(ReadMessages(fromCrlf, crlf).empty());
    ExpectHTREqual(htr, fromCrlf);

    // On Linux this device opens normally but fails writes with a full disk error, so the failure
    // shows only once data is flushed.
    htr.writeFile("/dev/full", "full disk");
    ASSERT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts()[0], "Unable to write file '/dev/full'.");
    gMessageList.clear();

    KaHTR first1;
    // The fixture has three frames, and one of them must be kept.
    first1.readFileFirstFrame(kWalk.c_str());
    ASSERT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(first1.segments[0].frames.count(), 1);
}

TEST(HTRFile, HeaderFormsRead)
{
    KaHTR htr;
    // Blank lines and comments may come before the header, and section and key names match in any
    // case. A key without a value is accepted here too.
    EXPECT_TRUE(ReadMessages(htr,
        "\n# comment\n[header]\nnumframes 10\nnumsegments 0\nCalibrationUnits in\n"
        "EulerRotationOrder zyx\nBoneLengthAxis\n")
                    .empty());
    EXPECT_EQ(htr.numFrames, 10);
    // The value keeps the case it was written in, unlike the key, which is matched without regard
    // to case.
    EXPECT_EQ(htr.eulerRotationOrder, "zyx");
    EXPECT_EQ(htr.boneLengthAxis, '\0');
    // The header above gives no scale factor, so this is the default.
    EXPECT_FLOAT_EQ(htr.scaleFactor, 1.0f);
    // No [EndOfFile] needed; sections in any order after the hierarchy.
    EXPECT_TRUE(
        ReadMessages(htr, kHeader + kHierarchy + "[B]\n1 0 0 0 0 0 0 1\n[BasePosition]\nA 1 2 3 4 5 6 7\n").empty());
    EXPECT_EQ(htr.basePositions.count(), 1);
    // The hierarchy names two segments, but the array holds those that have a motion section, here
    // B alone.
    ASSERT_EQ(htr.segments.count(), 1);
    EXPECT_EQ(htr.segments[0].name, "B");
}

// A motion section of fewer lines than NumFrames keeps the frames it has:
// no default frames of number 0 stand for the missing lines.
TEST(HTRFile, ShortMotionSectionLeavesNoFramesNumberedZero)
{
    KaHTR htr;
    EXPECT_TRUE(ReadMessages(htr, kHeader + kHierarchy + "[A]\n1 0 0 0 0 0 0 1\n2 0 0 0 0 0 0 1\n").empty());
    ASSERT_EQ(htr.segments.count(), 1);
    ASSERT_EQ(htr.segments[0].frames.count(), 2);
    EXPECT_EQ(htr.segments[0].frames[1].frame, 2);
}

// A NumFrames or NumSegments far beyond what the file holds allocates
// nothing by itself.
TEST(HTRFile, LargeCountsAllocateOnlyWhatIsRead)
{
    KaHTR htr;
    // Two billion still fits a 32-bit int, whose limit is 2147483647, so the counts themselves are
    // valid numbers and the read must succeed.
    EXPECT_TRUE(ReadMessages(htr,
        "[Header]\nNumSegments 2000000000\nNumFrames 2000000000\nCalibrationUnits cm\n" + kHierarchy
            + "[A]\n1 0 0 0 0 0 0 1\n")
                    .empty());
    EXPECT_EQ(htr.segments.count(), 1);
    EXPECT_EQ(htr.segments[0].frames.count(), 1);
}

// A bad header removes only its own messages, not older ones.
TEST(HTRFile, BadHeaderKeepsOlderMessages)
{
    gMessageList.clear();
    KtPushWarning("older warning");
    KaHTR htr;
    std::istringstream in("[Header]\nCalibrationUnits MM\n");
    // ReadMessages would clear the list and lose the older warning, so read is called directly.
    // The units are refused because their names, unlike the keys, are case-sensitive.
    htr.read(in, 0);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string> {"File does not contain htr data.", "older warning"}));
    gMessageList.clear();
}

TEST(HTRFile, BrokenFilesGiveTheirMessages)
{
    const std::string noData = "File does not contain htr data.";
    // A fault in the header yields the one general message. A fault inside a later section usually
    // yields two: the detail is pushed first and the section's name after it, so the section comes
    // first in these lists.
    struct Case {
        std::string text;
        std::vector<std::string> messages; // newest first
    } cases[] = {
        {"HTR\n", {noData}},
        {"", {noData}},
        {"[Header]\nCalibrationUnits MM\n", {noData}},
        {"[Header]\nNumFrames 3\n", {noData}},
        {"[Header]\nCalibrationUnits cm\nEulerRotationOrder XY\n", {noData}},
        {"[Header]\nCalibrationUnits cm\nEulerRotationOrder XYW\n", {noData}},
        {"[Header]\nCalibrationUnits cm\nGlobalAxisofGravity Y up\n", {noData}},
        {"[Header]\nCalibrationUnits cm\nNumFrames -1\n", {noData}},
        {"[Header]\nCalibrationUnits cm\nColour blue\n", {noData}},
        {kHeader + "[SegmentNames&Hierarchy]\nB A\nA GLOBAL\n",
            {"Unable to read [SegmentNames&Hierarchy] section.",
                "Segment \"B\" specifies a non-existent parent \"A\"."}},
        {kHeader + "[SegmentNames&Hierarchy]\nA GLOBAL\nA GLOBAL\n",
            {"Unable to read [SegmentNames&Hierarchy] section.", "Duplicate segment name \"A\"."}},
        {kHeader + "[SegmentNames&Hierarchy]\nA\n",
            {"Unable to read [SegmentNames&Hierarchy] section.", "Unable to read segment parent name."}},
        {kHeader + kHierarchy + "[BasePosition]\nC 0 0 0 0 0 0 0\n",
            {"Unable to read [BasePosition] section.", "Unknown segment \"C\"."}},
        {kHeader + kHierarchy + "[BasePosition]\nA 0 0 0 0 0 0\n",
            {"Unable to read [BasePosition] section.", "Unable to read BoneLength."}},
        {kHeader + kHierarchy + "[BasePosition]\nA 0 0 nan 0 0 0 0\n",
            {"Unable to read [BasePosition] section.", "Unable to read Tz."}},
        {kHeader + kHierarchy + "[A]\n1 0 0 0 0 0 0 1\n2 0 0 0 0 0 0 1\n2 0 0 0 0 0 0 1\n",
            {"Unable to read motion for segment \"A\".", "Frames are not in ascending order."}},
        {kHeader + kHierarchy + "[A]\n0 0 0 0 0 0 0 1\n",
            {"Unable to read motion for segment \"A\".", "Invalid frame number (0)."}},
        {kHeader + kHierarchy + "[A]\n1 0 0 0 0 0 0\n",
            {"Unable to read motion for segment \"A\".", "Unable to read Scale Factor."}},
        {kHeader + kHierarchy + "[A]\nx\n",
            {"Unable to read motion for segment \"A\".", "Unable to read frame number."}},
        {kHeader + kHierarchy + "[A]\n1 0 0 0 0 0 0 1\n2 0 0 0 0 0 0 1\n3 0 0 0 0 0 0 1\n4 0 0 0 0 0 0 1\n",
            {"Unable to read motion for segment \"A\".", "Too many frames specified."}},
        {kHeader + kHierarchy + "[C]\n", {"Motion specified for unknown segment \"C\"."}},
        {kHeader + kHierarchy + "[A]\n[A]\n", {"Motion specified for segment \"A\" more than once."}},
        {kHeader + "[SegmentNames&Hierarchy]\nA GLOBAL\nB A\nC A\n[A]\n[B]\n[C]\n",
            {"Too many motion segments specified for C."}},
        {kHeader + kHierarchy + "[A\n", {"Expecting ']'."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KaHTR htr;
        std::vector<std::string> got = ReadMessages(htr, c.text);
        // Only the newest messages are compared. Three messages against two expected are cut to
        // two, while one against two stays at one and fails, because the minimum never lengthens
        // the list.
        got.resize(std::min(got.size(), c.messages.size()));
        EXPECT_EQ(got, c.messages);
    }
    // Through a file, the path is named.
    gMessageList.clear();
    ScratchDir dir;
    // The temporary stream is closed at the end of this statement, so the data is in the file
    // before it is read.
    std::ofstream(dir.file("bad.htr")) << "[Header]\n";
    KaHTR htr;
    htr.readFile(dir.file("bad.htr").c_str());
    EXPECT_EQ(
        MessageTexts(), (std::vector<std::string> {"Unable to read file '" + dir.file("bad.htr") + "'.", noData}));
    gMessageList.clear();
    // The list was cleared just above, so the last check shows that the probe pushes no message,
    // whether it accepts a file or refuses it.
    EXPECT_TRUE(KaIsHTRFile(KtStr(kWalk.c_str())));
    EXPECT_FALSE(KaIsHTRFile(KtStr(dir.file("bad.htr").c_str())));
    EXPECT_FALSE(gMessageList.hasMessages());
}

// DataFrameRate and FileVersion read back as the floats that were written,
// also where six significant digits do not hold them (the rate of a
// 0.008333 s frame time is 120.0048).
TEST(HTRFile, RateAndVersionReadBackAsTheSameFloat)
{
    gMessageList.clear();
    KaHTR htr;
    htr.readFile(kWalk.c_str());
    // Six digits would turn 120.0048 into 120.005 and 1234567 into 1.23457e+06, so these rates
    // need more digits to come back.
    for (float rate : {1.0f / 0.008333f, 60.0f, 29.97f, 1234567.0f, 1.0f / 3.0f}) {
        SCOPED_TRACE(rate);
        htr.dataFrameRate = rate;
        htr.fileVersion = rate;
        std::ostringstream out;
        htr.write(out);
        KaHTR back;
        ASSERT_TRUE(ReadMessages(back, out.str()).empty());
        // The comparison is exact on purpose: EXPECT_FLOAT_EQ would accept a neighbouring float
        // and miss a lost digit.
        EXPECT_EQ(back.dataFrameRate, rate);
        EXPECT_EQ(back.fileVersion, rate);
    }
    // Values that six digits hold keep their short form.
    htr.dataFrameRate = 29.97f;
    htr.fileVersion = 1.0f;
    std::ostringstream out;
    htr.write(out);
    // The newlines on both sides pin the whole line, so "1.0" would fail. The float nearest 29.97
    // would show as 29.9699993 if nine digits were always written.
    EXPECT_NE(out.str().find("\nFileVersion 1\n"), std::string::npos);
    EXPECT_NE(out.str().find("\nDataFrameRate 29.97\n"), std::string::npos);
}

TEST(HTRFile, ByteOrderMarkIsSkipped)
{
    ScratchDir dir;
    // The three bytes are the UTF-8 byte order mark. Both the probe and the full read have to step
    // over it before looking for the header.
    std::ofstream(dir.file("marked.htr")) << "\xEF\xBB\xBF" << ReadText(kWalk);
    gMessageList.clear();
    EXPECT_TRUE(KaIsHTRFile(KtStr(dir.file("marked.htr").c_str())));
    KaHTR marked, plain;
    marked.readFile(dir.file("marked.htr").c_str());
    plain.readFile(kWalk.c_str());
    ASSERT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
    ExpectHTREqual(plain, marked);
}

// Input that is no HTR is refused after the start of its first line, never
// read on to its end: a device of zeros has no end.
TEST(HTRFile, EndlessInputIsRefusedAfterAFewBytes)
{
    // Both texts are 4 MiB without a line end. The second starts like a section name, so a reader
    // that waits for the closing bracket or the newline would consume it all.
    for (const std::string& text : {std::string(1 << 22, '\0'), "[Head" + std::string(1 << 22, 'x')}) {
        gMessageList.clear();
        std::istringstream in(text);
        KaHTR htr;
        htr.read(in, 0);
        EXPECT_EQ(MessageTexts(), std::vector<std::string> {"File does not contain htr data."});
        // Seeking by 0 from the current position reports how far the buffer was read without
        // moving it. The buffer is asked because tellg gives -1 on a failed stream, which would
        // pass this check.
        EXPECT_LT(in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in), 64);
    }
    gMessageList.clear();
    KaHTR htr;
    // A reader that looked for a line end here would never return, so a regression shows up as a
    // hang rather than a failed check.
    htr.readFile("/dev/zero");
    EXPECT_EQ(MessageTexts(),
        (std::vector<std::string> {"Unable to read file '/dev/zero'.", "File does not contain htr data."}));
    gMessageList.clear();
    EXPECT_FALSE(KaIsHTRFile(KtStr("/dev/zero")));
    EXPECT_FALSE(gMessageList.hasMessages());
}

} // namespace

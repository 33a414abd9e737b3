/*
 * Checks the reading and writing of BVH motion files through KaBVH: texts go in through string
 * streams or files on disk, and the resulting joints, channels, frames and messages are compared
 * with what is expected. The message list gMessageList is global and shared by the tests, so it
 * has to be cleared before a check that expects it empty or expects exact texts. MessageTexts
 * gives its texts newest first, which puts the outermost failure at the front and the cause at the
 * back. Round trips read a text, write it, read it back and compare the two KaBVH trees within a
 * tolerance.
 */
#include "exchange/bvh.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Two string literals joined by the preprocessor. The closing slash lets a bare file name be
// appended directly.
const std::string kData = PIXREEL_TEST_DATA "/bvh/";

std::string ReadText(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk; the CRLF copies built from this text depend
    // on its line ends not being translated.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads text; the texts the read pushed, newest first.
std::vector<std::string> ReadMessages(KaBVH& bvh, const std::string& text)
{
    // Cleared before the read so that texts left by an earlier step are not counted as its own,
    // and again after the texts are taken so that the next step starts with an empty list.
    gMessageList.clear();
    std::istringstream in(text);
    bvh.read(in);
    std::vector<std::string> texts = MessageTexts();
    gMessageList.clear();
    return texts;
}

// Walks both trees in step and calls itself for the children. A failed ASSERT leaves just the
// current call, so the caller still compares the siblings that follow. The count checks have to be
// ASSERTs because the loops after them index b by a's count.
void ExpectJointsEqual(const KaBVHJoint& a, const KaBVHJoint& b, float tolerance)
{
    // Traces pile up through the recursion, so a failure deep in the tree prints the names of its
    // ancestors too.
    SCOPED_TRACE(a.name.c_str());
    EXPECT_EQ(a.name, b.name);
    EXPECT_NEAR(a.offset.x, b.offset.x, tolerance);
    EXPECT_NEAR(a.offset.y, b.offset.y, tolerance);
    EXPECT_NEAR(a.offset.z, b.offset.z, tolerance);
    ASSERT_EQ(a.channels.count(), b.channels.count());
    for (int i = 0; i < a.channels.count(); ++i)
        EXPECT_EQ(a.channels[i], b.channels[i]);
    // Both must have an end site or both must lack one before value() is taken from either.
    ASSERT_EQ(a.endSite.isNull(), b.endSite.isNull());
    if (!a.endSite.isNull()) {
        EXPECT_NEAR(a.endSite.value().x, b.endSite.value().x, tolerance);
        EXPECT_NEAR(a.endSite.value().y, b.endSite.value().y, tolerance);
        EXPECT_NEAR(a.endSite.value().z, b.endSite.value().z, tolerance);
    }
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i)
        ExpectJointsEqual(a.children[i], b.children[i], tolerance);
}

// A tolerance of 0 asks for equal floats, since the allowed difference is then zero. Counts are
// checked before the elements they bound.
void ExpectBVHEqual(const KaBVH& a, const KaBVH& b, float tolerance)
{
    ASSERT_EQ(a.roots.count(), b.roots.count());
    for (int i = 0; i < a.roots.count(); ++i)
        ExpectJointsEqual(a.roots[i], b.roots[i], tolerance);
    EXPECT_NEAR(a.frameTime, b.frameTime, tolerance);
    ASSERT_EQ(a.frames.count(), b.frames.count());
    for (int f = 0; f < a.frames.count(); ++f) {
        ASSERT_EQ(a.frames[f].values.count(), b.frames[f].values.count());
        // ASSERT rather than EXPECT: a mismatch ends the comparison at the first differing value
        // instead of printing one failure for each of what may be hundreds of thousands.
        for (int k = 0; k < a.frames[f].values.count(); ++k)
            ASSERT_NEAR(a.frames[f].values[k], b.frames[f].values[k], tolerance) << "frame " << f << " value " << k;
    }
}

// Builds a two-joint skeleton in memory and compares the written text byte for byte, so a change
// of tab, blank or decimals in the writer fails here.
TEST(BVHFile, WriterLayoutIsExact)
{
    KaBVH bvh;
    KaBVHJoint hips;
    hips.name = "Hips";
    hips.offset = KtPoint(0, 0, 0);
    hips.channels.resize(3);
    // The order Z, X, Y has to come out unchanged on the CHANNELS line, because the values of a
    // frame are matched to channels by position.
    hips.channels[0] = KaBVHJoint::Zrotation;
    hips.channels[1] = KaBVHJoint::Xrotation;
    hips.channels[2] = KaBVHJoint::Yrotation;
    KaBVHJoint chest;
    chest.name = "Chest";
    chest.offset = KtPoint(0, 5, 0);
    chest.endSite = KtPoint(0, 3, 0);
    hips.children.push_back(chest);
    bvh.roots.append(hips);
    bvh.frameTime = 0.033333f;
    bvh.frames.resize(2);
    // Gives frame 0 the values 0, 1, 2 and frame 1 the values 3, 4, 5. They all differ, so a
    // swapped frame or channel shows in the text.
    for (int f = 0; f < 2; ++f) {
        bvh.frames[f].values.resize(3);
        for (int k = 0; k < 3; ++k)
            bvh.frames[f].values[k] = float(3 * f + k);
    }
    std::ostringstream out;
    bvh.write(out);
    // Chest was given no channels and still gets a "CHANNELS 0" line, which the reader asks for.
    // Its end site sits one tab deeper, and a frame line has tabs between its values but none at
    // its end.
    EXPECT_EQ(out.str(),
        "HIERARCHY\n"
        "ROOT Hips\n"
        "{\n"
        "\tOFFSET\t0.000000\t0.000000\t0.000000\n"
        "\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
        "\tJOINT Chest\n"
        "\t{\n"
        "\t\tOFFSET\t0.000000\t5.000000\t0.000000\n"
        "\t\tCHANNELS 0\n"
        "\t\tEnd Site\n"
        "\t\t{\n"
        "\t\t\tOFFSET\t0.000000\t3.000000\t0.000000\n"
        "\t\t}\n"
        "\t}\n"
        "}\n"
        "MOTION\n"
        "Frames: 2\n"
        "Frame Time: 0.033333\n"
        "0.000000\t1.000000\t2.000000\n"
        "3.000000\t4.000000\t5.000000\n");
}

// Files of another program: names with blanks, every Euler order, end sites;
// as they are and with CRLF line ends; through a file and through gzip.
TEST(BVHFile, BlenderFilesReadWriteAndReadBackEqual)
{
    ScratchDir dir;
    for (const char* name : {"blender_rig_native.bvh", "blender_rig_zyx.bvh"}) {
        SCOPED_TRACE(name);
        // The ASSERT after the read wants an empty list, so texts from earlier work must be gone
        // first.
        gMessageList.clear();
        KaBVH bvh;
        bvh.readFile((kData + name).c_str());
        ASSERT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
        ASSERT_EQ(bvh.roots.count(), 1);
        EXPECT_EQ(bvh.roots[0].name, "Hips");
        EXPECT_FLOAT_EQ(bvh.frameTime, 0.041667f);

        // The loop puts a carriage return before each line feed, turning "a\nb" into "a\r\nb". The
        // text is then read from memory, so no file layer can alter the line ends.
        std::string text = ReadText(kData + name), crlf;
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        KaBVH fromCrlf;
        EXPECT_TRUE(ReadMessages(fromCrlf, crlf).empty());
        // The digits are the same in both texts, so the floats must be equal with no tolerance.
        ExpectBVHEqual(bvh, fromCrlf, 0.0f);

        for (const char* copy : {"copy.bvh", "copy.bvh.gz"}) {
            bvh.writeFile(dir.file(copy).c_str());
            ASSERT_FALSE(gMessageList.hasMessages());
            KaBVH back;
            back.readFile(dir.file(copy).c_str());
            ASSERT_FALSE(gMessageList.hasMessages());
            // Values are written with six decimals, which moves them by at most half of the last
            // place, 0.0000005: 1.2345678 becomes 1.234568.
            ExpectBVHEqual(bvh, back, 5e-7f);
        }
    }
    KaBVH native;
    native.readFile((kData + "blender_rig_native.bvh").c_str());
    // A reference into native's tree, so native has to outlive it and stay unchanged while it is
    // used.
    const KaBVHJoint& spine = native.roots[0].children[0];
    EXPECT_EQ(spine.children[1].name, "Left Arm");
    // The rotations of this joint stand in the order Y, Z, X in the file; the reader must keep
    // that order and not sort them.
    EXPECT_EQ(spine.channels[3], KaBVHJoint::Yrotation);
    EXPECT_EQ(spine.channels[4], KaBVHJoint::Zrotation);
    EXPECT_EQ(spine.channels[5], KaBVHJoint::Xrotation);
    EXPECT_EQ(native.countChannels(), 42);
    EXPECT_EQ(native.frames.count(), 12);
}

TEST(BVHFile, HandWrittenFormsRead)
{
    KaBVH bvh;
    // The brace on the ROOT line, inner blanks kept, an empty name, words
    // the reader does not know skipped, an end site, no MOTION section.
    EXPECT_TRUE(ReadMessages(bvh,
        "HIERARCHY\nROOT  My Hips  {\n OFFSET 1 2 3\n CHANNELS 1 Xposition\n"
        " Weight 7\n JOINT\n {\n  OFFSET 0 1 0\n  CHANNELS 0\n"
        "  End Site\n  {\n   OFFSET 0 0 2\n  }\n }\n}\n")
                    .empty());
    ASSERT_EQ(bvh.roots.count(), 1);
    EXPECT_EQ(bvh.roots[0].name, "My Hips");
    ASSERT_EQ(bvh.roots[0].children.size(), 1u);
    // A JOINT without a name gets a name that is set but empty, which is why null and empty are
    // checked apart.
    EXPECT_FALSE(bvh.roots[0].children[0].name.isNull());
    EXPECT_EQ(bvh.roots[0].children[0].name, "");
    EXPECT_FLOAT_EQ(bvh.roots[0].children[0].endSite.value().z, 2.0f);
    EXPECT_EQ(bvh.frames.count(), 0);

    // A second MOTION after one of zero frames is read again; JOINT at the
    // top level is a root.
    const std::string twoMotions = "HIERARCHY\nJOINT A\n{\nOFFSET 0 0 0\nCHANNELS 2 Xrotation Zrotation\n}\n"
                                   "MOTION\nFrames: 0\nFrame Time: 0.5\n"
                                   "MOTION\nFrames: 2\nFrame\tTime:\n0.25\n1 2\n3\n4\n";
    // The text also splits tokens in unusual places: a tab inside "Frame Time:", its value on the
    // next line, and the second frame spread over two lines. Values are thus gathered by channel
    // count, not by line.
    EXPECT_TRUE(ReadMessages(bvh, twoMotions).empty());
    ASSERT_EQ(bvh.frames.count(), 2);
    // 0.25 comes from the second MOTION and replaces the 0.5 of the first.
    EXPECT_FLOAT_EQ(bvh.frameTime, 0.25f);
    EXPECT_FLOAT_EQ(bvh.frames[1].values[1], 4.0f);

    // An error older than the read does not make it fail.
    gMessageList.clear();
    KtPushError("older");
    // Calls read directly because ReadMessages would clear the older error first.
    std::istringstream in(twoMotions);
    KaBVH again;
    again.read(in);
    // The list holds the older error alone: the read neither added a text nor removed that one.
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {"older"});
    EXPECT_EQ(again.frames.count(), 2);
    gMessageList.clear();
}

TEST(BVHFile, BrokenFilesGiveTheirMessages)
{
    // Leaves the brace of Hips open, so a case can go on with a child, an end site or a bad
    // keyword. Its two channels mean that a frame needs two values.
    const std::string head = "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 2 Xposition Zrotation\n";
    // Closes Hips and promises two frames. After "1 2" the first frame is full, so a text ending
    // there fails in frame 2.
    const std::string motion = "}\nMOTION\nFrames: 2\nFrame Time: 0.1\n";
    // Sections add their text as the failure passes outward, so the messages run from the
    // outermost section to the cause. A bad channel in C, inside B, inside root A, gives "Unable
    // to read joint section." twice, once for B and once for C. The value 1e39 fails because it is
    // beyond the range of a float, about 3.4e38.
    struct Case {
        std::string text;
        std::vector<std::string> messages; // newest first
    } cases[] = {
        {"hierarchy\n", {"Not a valid BVH file.", "Expecting \"HIERARCHY\" keyword."}},
        {"", {"Not a valid BVH file.", "Expecting \"HIERARCHY\" keyword.", "Unexpected end of file."}},
        {"HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 1 xrotation\n}\n",
            {"Unable to read ROOT section.", "Unable to read channels section.",
                "Invalid value \"xrotation\" for channel."}},
        {"HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 0\nJOINT B\n{\nOFFSET 0 0 0\nCHANNELS 0\n"
         "JOINT C\n{\nOFFSET 0 0 0\nCHANNELS 1 Wrotation\n}\n}\n}\n",
            {"Unable to read ROOT section.", "Unable to read joint section.", "Unable to read joint section.",
                "Unable to read channels section.", "Invalid value \"Wrotation\" for channel."}},
        {head + "End Site\n{\nOFFSET 0 0 1\n}\nJOINT B\n",
            {"Unable to read ROOT section.", "Root \"Hips\" has both child joints and an end site."}},
        {head + "End Site\n{\nOFFSET 0 0 1\n}\nEnd Site\n",
            {"Unable to read ROOT section.", "Mutliple end sites specified for root \"Hips\"."}},
        {head + "JOINT B\n{\nOFFSET 0 0 0\nCHANNELS 0\nEnd Site\n{\nOFFSET 0 0 1\n}\nEnd Site\n",
            {"Unable to read ROOT section.", "Unable to read joint section.",
                "Mutliple end sites specified for joint \"B\"."}},
        {head + "End Point\n", {"Unable to read ROOT section.", "Unexpected keyword \"End Point\"."}},
        {head + "End Site\n{\nOFFSET 0 x 1\n}\n",
            {"Unable to read ROOT section.", "Unable to read offset section.", "Unable to read floating point value."}},
        {"HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS -2\n}\n",
            {"Unable to read ROOT section.", "Unable to read channels section.", "Invalid channel count -2."}},
        {"HIERARCHY\nROOT A\nOFFSET 0 0 0\n",
            {"Unable to read ROOT section.", "Unexpected keyword \"OFFSET\".  Expecting \"{\"."}},
        {"HIERARCHY\nROOT A\n{\nCHANNELS 0\n",
            {"Unable to read ROOT section.", "Unable to read offset section.",
                "Unexpected keyword \"CHANNELS\".  Expecting \"OFFSET\"."}},
        {"HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition\n",
            {"Unable to read ROOT section.", "Unable to read channels section.", "Expecting channel value.",
                "Unexpected end of file."}},
        {"HIERARCHY\nBONE A\n", {"Unexpected keyword \"BONE\"."}},
        {head + motion + "1 2\n",
            {"Unable to read frame 2.", "Unable to read floating point value.", "Unexpected end of file."}},
        {head + motion + "1 2\n3 nan\n", {"Unable to read frame 2.", "Unable to read floating point value."}},
        {head + motion + "1 2\n3 1e39\n", {"Unable to read frame 2.", "Unable to read floating point value."}},
        {head + motion + "1 2\n3 4\nMOTION\n", {"MOTION specified more than once."}},
        {head + "}\nMOTION\nFrame Time: 0.1\n", {"Unexpected keyword \"Frame\".  Expecting \"Frames:\"."}},
        {head + "}\nMOTION\nFrames: 1\nFrame Step: 0.1\n", {"Expecting \"Frame Time:\" keyword."}},
        {head + "}\nMOTION\nFrames: x\n", {"Unable to read integer value."}},
        // A count far beyond the lines there allocates nothing for them.
        {head + "}\nMOTION\nFrames: 2000000000\nFrame Time: 0.1\n1 2\n",
            {"Unable to read frame 2.", "Unable to read floating point value.", "Unexpected end of file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KaBVH bvh;
        // A marker no case contains, so the check at the end can tell an untouched frame time from
        // one that was read or reset.
        bvh.frameTime = 7.0f;
        std::vector<std::string> got = ReadMessages(bvh, c.text);
        // Compares just the newest texts, as many as the case lists. If the read pushed fewer than
        // that, the list keeps its length and the comparison fails.
        got.resize(std::min(got.size(), c.messages.size()));
        EXPECT_EQ(got, c.messages);
        // A failed read keeps nothing.
        EXPECT_EQ(bvh.roots.count(), 0);
        // This holds even where frames were read before the failure: the case with a second MOTION
        // has two good frames by then, and the count is still 0.
        EXPECT_EQ(bvh.frames.count(), 0);
        EXPECT_EQ(bvh.frameTime, 7.0f);
    }
}

// Fixed-width writers let a value touch the sign of the next one; the
// stream extraction that BVH readers use reads them as two values.
TEST(BVHFile, NumbersTouchingTheNextSignRead)
{
    // A number ends where the next character cannot continue it. In "-1e+2+3" the first plus
    // belongs to the exponent, giving -100 and 3; in "1.5.5" the second point starts a new number,
    // giving 1.5 and 0.5.
    struct Case {
        std::string values;
        float first, second;
    } cases[] = {
        {"10-20", 10.0f, -20.0f},
        {"1.5-2.5e-1", 1.5f, -0.25f},
        {"-1e+2+3", -100.0f, 3.0f},
        {"-.5-.25", -0.5f, -0.25f},
        {"1.5.5", 1.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        KaBVH bvh;
        ASSERT_TRUE(ReadMessages(bvh,
            "HIERARCHY\nROOT A\n{\nOFFSET 1-2-3\nCHANNELS 2 Xposition Zrotation\n}\nMOTION\nFrames: 1\n"
            "Frame Time: 0.1\n"
                + c.values + "\n")
                        .empty());
        // "1-2-3" in the OFFSET line splits by the same rule, into 1, -2 and -3.
        EXPECT_EQ(bvh.roots[0].offset.y, -2.0f);
        EXPECT_EQ(bvh.roots[0].offset.z, -3.0f);
        ASSERT_EQ(bvh.frames.count(), 1);
        EXPECT_FLOAT_EQ(bvh.frames[0].values[0], c.first);
        EXPECT_FLOAT_EQ(bvh.frames[0].values[1], c.second);
    }
}

// The warning must match the reader's text exactly, as the tests compare whole strings.
const char* const kOpenLastLine = "The last line of the motion has no line end: the file may be cut short.";

// The last line of a file may lack its line end (of the motion, with a
// warning), and the file may start with a UTF-8 byte-order mark.
TEST(BVHFile, LastLineWithoutLineEndAndByteOrderMarkRead)
{
    // Ends right after the 4, with no line end; the cases add their own endings to it.
    const std::string text = "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 2 Xposition Zrotation\n}\nMOTION\n"
                             "Frames: 2\nFrame Time: 0.1\n1 2\n3 4";
    // Blanks after the last number do not close the line, so the warning stays, while a lone
    // carriage return does close it. The byte-order mark in front must cause no message.
    const struct {
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {{text, {kOpenLastLine}}, {text + " \t", {kOpenLastLine}}, {text + "\r", {}},
        {"\xEF\xBB\xBF" + text + "\n", {}}};
    for (const auto& c : cases) {
        KaBVH bvh;
        ASSERT_EQ(ReadMessages(bvh, c.text), c.messages) << c.text;
        ASSERT_EQ(bvh.frames.count(), 2);
        // The last value is complete in each case, so warned or not, it must read as 4.
        EXPECT_EQ(bvh.frames[1].values[1], 4.0f);
    }
    // Without a MOTION section there is no number that could have been shortened, so a text ending
    // at the closing brace gives no warning.
    KaBVH noMotion;
    EXPECT_TRUE(ReadMessages(noMotion, "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 0\n}").empty());
    EXPECT_EQ(noMotion.roots.count(), 1);

    ScratchDir dir;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is opened for reading.
    std::ofstream(dir.file("marked.bvh")) << "\xEF\xBB\xBF" << ReadText(kData + "blender_rig_zyx.bvh");
    gMessageList.clear();
    EXPECT_TRUE(KaIsBVHFile(dir.file("marked.bvh").c_str()));
    KaBVH marked, plain;
    marked.readFile(dir.file("marked.bvh").c_str());
    plain.readFile((kData + "blender_rig_zyx.bvh").c_str());
    // One check covers KaIsBVHFile and both reads, as the list was last cleared before them.
    ASSERT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
    ExpectBVHEqual(plain, marked, 0.0f);
}

// A file cut inside its last number reads with the number shortened, but
// not as a whole file: the last line of the motion lacks its line end. So
// does a motion of no frames cut inside its frame time.
TEST(BVHFile, CutInsideTheLastNumberWarns)
{
    const std::string whole = "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 2 Xposition Zrotation\n}\nMOTION\n"
                              "Frames: 2\nFrame Time: 0.1\n1 2\n3 61\n";
    KaBVH bvh;
    ASSERT_TRUE(ReadMessages(bvh, whole).empty());
    KaBVH cut;
    gMessageList.clear();
    // Drops the last two characters, "1" and the line feed, so "3 61" becomes "3 6" and the last
    // value reads as 6. The read is called directly because ReadMessages would clear the list
    // before errorPending is asked.
    std::istringstream in(whole.substr(0, whole.size() - 2));
    cut.read(in);
    // The open last line is a warning, not an error, so the shortened motion is kept.
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts(), std::vector<std::string> {kOpenLastLine});
    ASSERT_EQ(cut.frames.count(), 2);
    EXPECT_EQ(cut.frames[1].values[1], 6.0f);

    const std::string noFrames = "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n}\nMOTION\n"
                                 "Frames: 0\nFrame Time: 0.0333";
    // With no frames the frame time is the last number, and "0.0333" could be a cut "0.033333".
    // The same text with a line end reads without a message.
    EXPECT_EQ(ReadMessages(bvh, noFrames), std::vector<std::string> {kOpenLastLine});
    EXPECT_TRUE(ReadMessages(bvh, noFrames + "\n").empty());
    gMessageList.clear();
}

// Nothing but the lines of the file bounds a frame count: frames without
// channels take a line each, and a count the file cannot hold ends the read
// at its end.
TEST(BVHFile, FrameCountBeyondTheFileEndsAtTheEnd)
{
    const std::string none = "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 0\n}\nMOTION\n";
    // The first case asks for 2147483647 frames, the largest 32-bit int, with no line left for
    // even one. In the second, two empty lines follow the frame time, so frame 3 finds none. In
    // the third, a value stands on the line of a frame that has no channels.
    struct Case {
        std::string text;
        std::vector<std::string> messages; // newest first
    } cases[] = {
        {"HIERARCHY ROOT a{OFFSET 0 0 0 CHANNELS 0 } MOTION Frames: 2147483647 Frame Time: 1\n",
            {"Unable to read frame 1.", "Unexpected end of file."}},
        {none + "Frames: 3\nFrame Time: 1\n\n\n", {"Unable to read frame 3.", "Unexpected end of file."}},
        {none + "Frames: 2\nFrame Time: 1\n5\n\n", {"Unable to read frame 1."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KaBVH bvh;
        EXPECT_EQ(ReadMessages(bvh, c.text), c.messages);
        // Zero also in the second case, where two of the three frames had their lines.
        EXPECT_EQ(bvh.frames.count(), 0);
    }
    // The writer's frames without channels are empty lines.
    KaBVH bvh;
    // Three lines follow the frame time: an empty one, one of a blank and a carriage return, and
    // another empty one. Blanks and a carriage return still leave a line empty.
    ASSERT_TRUE(ReadMessages(bvh, none + "Frames: 3\nFrame Time: 1\n\n \r\n\n").empty());
    EXPECT_EQ(bvh.frames.count(), 3);
    std::ostringstream out;
    bvh.write(out);
    KaBVH back;
    ASSERT_TRUE(ReadMessages(back, out.str()).empty());
    // The empty lines are all that stands for these frames in the written text, so the writer has
    // to put out one per frame for the count of 3 to come back.
    EXPECT_EQ(back.frames.count(), 3);
}

// Input that is no BVH is refused after its first few bytes, never read on
// to its end: a device of zeros has no end.
TEST(BVHFile, EndlessInputIsRefusedAfterAFewBytes)
{
    const std::vector<std::string> refused = {"Not a valid BVH file.", "Expecting \"HIERARCHY\" keyword."};
    // Both texts are 4 MiB without a blank or line end, so a reader looking for the end of the
    // first word would run through the whole text. The second also starts with the right letter,
    // H.
    for (const std::string& text : {std::string(1 << 22, '\0'), std::string(1 << 22, 'H')}) {
        gMessageList.clear();
        std::istringstream in(text);
        KaBVH bvh;
        bvh.read(in);
        EXPECT_EQ(MessageTexts(), refused);
        // Asks the buffer for its read position, because tellg on the stream returns -1 once a
        // read has failed.
        EXPECT_LT(in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in), 64);
    }
    gMessageList.clear();
    KaBVH bvh;
    // The device delivers zeros without end, so this call returns only if the reader gives up
    // early.
    bvh.readFile("/dev/zero");
    std::vector<std::string> got = MessageTexts();
    // The same two refusal texts as above, with the one naming the path on top.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "Unable to read file \"/dev/zero\".");
    EXPECT_FALSE(KaIsBVHFile("/dev/zero"));
    gMessageList.clear();
}

// The frame time is the motion's rate: it is written so that it reads back
// as the same float (1/120 s as 0.008333333, not 0.008333).
TEST(BVHFile, FrameTimeReadsBackAsTheSameFloat)
{
    for (float time : {1.0f / 120.0f, 1.0f / 30.0f, 1.0f / 23.976f, 0.033333f}) {
        // No joints or frames are needed: an empty KaBVH is written with its frame time and must
        // read back without a message.
        KaBVH bvh;
        bvh.frameTime = time;
        std::ostringstream out;
        bvh.write(out);
        KaBVH back;
        ASSERT_TRUE(ReadMessages(back, out.str()).empty());
        // Compared exactly, with no tolerance, since a small error in the frame time adds up over
        // the frames of a long motion.
        EXPECT_EQ(back.frameTime, time) << out.str();
    }
}

TEST(BVHFile, FileMessagesNameThePath)
{
    ScratchDir dir;
    gMessageList.clear();
    KaBVH bvh;
    const std::string missing = dir.file("missing.bvh");
    bvh.readFile(missing.c_str());
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();

    // Promises one frame and ends after the frame time, so the read fails inside the motion and
    // the path is added on top of the reader's own texts.
    const std::string broken = dir.file("broken.bvh");
    std::ofstream(broken) << "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n}\nMOTION\nFrames: 1\n"
                             "Frame Time: 0.1\n";
    bvh.readFile(broken.c_str());
    EXPECT_EQ(MessageTexts(),
        (std::vector<std::string> {"Unable to read file \"" + broken + "\".", "Unable to read frame 1.",
            "Unable to read floating point value.", "Unexpected end of file."}));
    gMessageList.clear();

    // True although readFile has just refused the same file: a good start is enough for
    // KaIsBVHFile, and the missing frame does not count.
    EXPECT_TRUE(KaIsBVHFile(broken.c_str()));
    std::ofstream(dir.file("empty.bvh")) << "";
    EXPECT_FALSE(KaIsBVHFile(dir.file("empty.bvh").c_str()));
    // Asking about an empty file returns false and also leaves a text in the list, which has to be
    // cleared before the next check.
    EXPECT_EQ(MessageTexts()[0], "Unexpected end of file.");
    gMessageList.clear();

    // The directory does not exist, so the file cannot be created.
    bvh.writeFile((dir.file("no/such/dir") + "/x.bvh").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
    gMessageList.clear();

    // A full disk is a failed write.
    bvh.readFile((kData + "blender_rig_native.bvh").c_str());
    // On Linux this device opens normally and fails writes with "no space left". The error may
    // show only when buffered bytes are flushed, so the writer has to check the result after the
    // last byte as well.
    bvh.writeFile("/dev/full");
    ASSERT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts()[0], "Unable to write file \"/dev/full\".");
    gMessageList.clear();
}

TEST(BVHFile, NestingDeeperThanTheCapIsRefused)
{
    KaBVH bvh;
    // The root is the first level, so the loop from 1 adds KaBVHMaxDepth - 1 joints and the text
    // ends up exactly at the cap.
    std::string ok = "HIERARCHY\nROOT J0\n{\nOFFSET 0 0 0\nCHANNELS 0\n";
    std::string tooDeep = ok;
    for (int i = 1; i < KaBVHMaxDepth; ++i)
        ok += "JOINT J\n{\nOFFSET 0 1 0\nCHANNELS 0\n";
    // Replaces the start copied above with the whole chain plus one joint more. That joint closes
    // its own brace here, so both texts then need the same number of closing braces.
    tooDeep = ok + "JOINT J\n{\nOFFSET 0 1 0\nCHANNELS 0\n}\n";
    for (int i = 0; i < KaBVHMaxDepth; ++i) {
        ok += "}\n";
        tooDeep += "}\n";
    }
    EXPECT_TRUE(ReadMessages(bvh, ok).empty());
    std::vector<std::string> got = ReadMessages(bvh, tooDeep);
    ASSERT_FALSE(got.empty());
    // The oldest text is the cause and the newest comes from the root section; the joint texts
    // between them are not compared.
    EXPECT_EQ(got.back(), "Joints are nested deeper than 1000 levels.");
    EXPECT_EQ(got.front(), "Unable to read ROOT section.");
}

TEST(BVHFile, TensOfThousandsOfFramesRead)
{
    const int frames = 30000, channels = 12;
    std::string text = "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation "
                       "Xrotation Yrotation\nJOINT B\n{\nOFFSET 0 1 0\nCHANNELS 6 Xposition Yposition Zposition "
                       "Yrotation Xrotation Zrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n}\nMOTION\nFrames: "
        + std::to_string(frames) + "\nFrame Time: 0.008333\n";
    // Large enough: the longest value is a blank and "-90.000000", 11 characters and the
    // terminating null.
    char value[32];
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < channels; ++k) {
            // The first value of a line gets no blank before it. The sine keeps values within 90
            // either way and makes them differ between frames and channels.
            std::snprintf(value, sizeof value, "%s%.6f", k ? " " : "", std::sin(f * 0.01 + k) * 90.0);
            text += value;
        }
        text += "\r\n";
    }
    KaBVH bvh;
    ASSERT_TRUE(ReadMessages(bvh, text).empty());
    ASSERT_EQ(bvh.frames.count(), frames);
    // Checking the very last value also catches a lost or doubled one before it, which would shift
    // it. The tolerance covers the rounding to six decimals and to float, whose steps near 90 are
    // about 0.0000076.
    EXPECT_NEAR(bvh.frames[frames - 1].values[channels - 1], std::sin((frames - 1) * 0.01 + channels - 1) * 90.0, 1e-5);
    std::ostringstream out;
    bvh.write(out);
    KaBVH back;
    ASSERT_TRUE(ReadMessages(back, out.str()).empty());
    // Exact equality holds because these values came from six decimals: written with six again,
    // they read back as the same floats.
    ExpectBVHEqual(bvh, back, 0.0f);
}

} // namespace

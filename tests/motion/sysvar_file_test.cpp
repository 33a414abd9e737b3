/*
 * Checks reading and writing of motions in the text and binary forms of the system variable file,
 * and reading of prediction files. Most tests build a file's content in memory, pass it through
 * ReadFrom, and compare both the motion and the exact chain of messages; Written gives the
 * opposite direction, so that a round trip is Written followed by ReadFrom. Fixture files pin the
 * stored forms, and broken, truncated or oversized input must leave an empty motion behind.
 * Messages go to the global gMessageList, which has to be cleared between steps or older texts
 * would show up in later checks.
 */
#include "motion/sysvar_file.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Message texts, newest first: the outermost failure leads and its cause comes last.
typedef std::vector<std::string> Texts;

const std::string kData = PIXREEL_TEST_DATA "/motion/";
const std::string kTextHeader = "Kor System Variable File\nv1.00\n";
const std::string kBinaryHeader = "Kor System Variable File Binary\nv1.00\n";

// Turns pairs of hex digits into bytes. Blanks may stand between pairs but not inside one, so "00
// 0000000B" gives five bytes. A single digit left at the end is dropped.
std::string Hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The motion's own format decides between text and binary. When the writer refuses a motion, the
// result is empty or stops after the header, and the reason is in gMessageList.
std::string Written(const KaMotion& m)
{
    std::ostringstream out;
    m.write(out);
    return out.str();
}

// Reads a motion from text the way a file is read, but from memory.
Texts ReadFrom(KaMotion& m, const std::string& content)
{
    // Clearing before the read keeps older messages out of the result, and clearing after it lets
    // the caller check later steps from an empty list. The messages are therefore found only in
    // the returned value.
    gMessageList.clear();
    std::istringstream in(content);
    m.read(in);
    Texts texts = MessageTexts();
    gMessageList.clear();
    return texts;
}

class SysVarFileTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    // The cancel function is global as well, and one left in place would go on being asked by the
    // reads of later tests.
    void TearDown() override
    {
        gMessageList.clear();
        gCancelFunc = nullptr;
    }
    ScratchDir dir;
};

// The id line must match exactly, so even trailing blanks are refused. A later minor version such
// as 1.99 is accepted, but another major version is not.
TEST_F(SysVarFileTest, Headers)
{
    struct Case {
        std::string text;
        bool ok;
        int format;
        Texts messages;
    } cases[] = {
        {kTextHeader, true, 1, {}},
        {kBinaryHeader, true, 2, {}},
        {"Kor System Variable File\nv1.99\n", true, 1, {}},
        {"Kor System Variable File  \nv1.00\n", false, 0, {"Invalid datafile header id."}},
        {"Kor System Variable File\nv2.00\n", false, 0,
            {"Unsupported datafile version 2.00.  Application uses version 1.00."}},
        {"Kor System Variable File\nvx\n", false, 0, {"Unable to read datafile version number."}},
        {std::string(81, 'K') + "\n", false, 0, {"Error reading file."}},
        {"", false, 0, {"Error reading file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        std::istringstream in(c.text);
        // Starting from -1 shows that the format is written on failure too, where it must become
        // 0; 1 stands for text and 2 for binary.
        int format = -1;
        EXPECT_EQ(KaReadSysVarFileHeader(in, nullptr, &format), c.ok);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(MessageTexts(), c.messages);
    }
    // The prediction header, unlike the one above, accepts more text after its id on the first
    // line.
    std::istringstream prediction("Kor System Variable Prediction File with more\nv1.00\n");
    float version = 0;
    EXPECT_TRUE(KaReadSysVarPredictionHeader(prediction, &version));
    EXPECT_EQ(version, 1.0f);
}

// Holds the content of three_frames.txt as constants, so the same check serves the fixture, its
// rewritten text and its binary form. The ids 1, 2 and 5 have a gap, so an index cannot pass for
// an id.
void ExpectThreeFrames(const KaMotion& m)
{
    // The loop below indexes the frames. A failed ASSERT leaves only this helper, and the calling
    // test runs on.
    ASSERT_EQ(m.frameCount(), 3);
    EXPECT_EQ(m.sysVarCount(), 2);
    const int ids[] = {1, 2, 5};
    const float values[3][2] = {{1.5f, -2}, {0.25f, 3}, {7, 8}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m.frame(i)->sysVarCount(), 2);
        EXPECT_EQ(m.frame(i)->id, ids[i]);
        EXPECT_EQ(m.frame(i)->values[0].value, values[i][0]);
        EXPECT_EQ(m.frame(i)->values[1].value, values[i][1]);
    }
    EXPECT_STREQ(m.frame(0)->tags.get("take").c_str(), "first");
    EXPECT_STREQ(m.frame(0)->tags.get("note").c_str(), "say \"hi\"");
    EXPECT_EQ(m.frame(1)->tags.list(), nullptr);
    EXPECT_EQ(m.frame(0)->masterTimecode.value(), KtPackTimecodeParts(1, 2, 3, 4, 0));
    // The first two frames share the timecode 01:02:03:04 and are told apart by their place within
    // it, a quarter and three quarters of the way.
    EXPECT_FLOAT_EQ(m.frame(0)->subFrame, 0.25f);
    EXPECT_FLOAT_EQ(m.frame(1)->subFrame, 0.75f);
    EXPECT_TRUE(m.frame(2)->masterTimecode.isNull());
    EXPECT_STREQ(m.getProperty("SOURCE").c_str(), "hand made");
    float rate = 0;
    EXPECT_TRUE(m.getFrameRate(rate));
    EXPECT_EQ(rate, 30.0f);
}

TEST_F(SysVarFileTest, TextFixtureReadsAndRoundTrips)
{
    KaMotion m;
    m.readFile((kData + "three_frames.txt").c_str());
    // The first text is looked up only when the expectation fails, which is just when the list has
    // one.
    EXPECT_FALSE(gMessageList.hasMessages()) << MessageTexts()[0];
    EXPECT_EQ(m.format(), KaMotion::TextFormat);
    ExpectThreeFrames(m);

    // The line after "Results for frame" holds the tags of a frame that has some and the column
    // heading for a frame without a tag list. Quotes inside a tag value are escaped with a
    // backslash, and the properties are written as "key: value" lines.
    std::string text = Written(m);
    EXPECT_NE(text.find("\n:take \"first\"  :note \"say \\\"hi\\\"\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Results for frame 2    01:02:03:04\n    Value      #   Description\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("FRAME_RATE: 30.000000\nSOURCE: hand made\n"), std::string::npos) << text;

    KaMotion back;
    EXPECT_EQ(ReadFrom(back, text), Texts {});
    EXPECT_TRUE(back == m);
    ExpectThreeFrames(back);

    // Setting the format changes only how the motion is written, so the same frames now go through
    // the binary writer and reader.
    m.setFormat(KaMotion::BinaryFormat);
    KaMotion binary;
    EXPECT_EQ(ReadFrom(binary, Written(m)), Texts {});
    EXPECT_EQ(binary.format(), KaMotion::BinaryFormat);
    ExpectThreeFrames(binary);
}

// A list that exists but is empty differs from no list at all: the writer leaves the line blank
// where a frame without a list gets the column heading. On reading, the blank line gives no list,
// so the difference is not kept.
TEST_F(SysVarFileTest, EmptyTagListWritesAnEmptyLineAndReadsBackWithoutTags)
{
    KaMotion m;
    KaFrame withEmptyList(3, 1);
    KaTags timecodeOnly;
    // Passing false to assign leaves out this timecode tag, the only one there is.
    timecodeOnly.set("$$tc_a", "00:00:00:01");
    withEmptyList.tags.assign(timecodeOnly, false); // leaves an empty list
    ASSERT_NE(withEmptyList.tags.list(), nullptr);
    m.appendFrame(withEmptyList);
    std::string text = Written(m);
    EXPECT_NE(text.find(" Results for frame 3   \n\n"), std::string::npos) << text;
    KaMotion back;
    EXPECT_EQ(ReadFrom(back, text), Texts {});
    ASSERT_EQ(back.frameCount(), 1);
    EXPECT_EQ(back.frame(0)->tags.list(), nullptr);
}

// After the header comes a block length of 8 with the frame and variable counts, then a block
// length of 6 with a timecode flag, the record size and the properties, here a lone NUL. The
// record is a four-byte id, the value 1.0 as 3F800000, a two-byte tag block length and a zero tag
// count: 4 + 4 + 2 + 1 = 11, or 0000000B. Numbers are stored with the high byte first.
TEST_F(SysVarFileTest, BinaryFormMatchesTheDocumentedBytes)
{
    KaMotion one;
    one.setFormat(KaMotion::BinaryFormat);
    KaFrame f(1, 1);
    f.values[0].value = 1.0f;
    one.appendFrame(f);
    std::string bytes = Written(one);
    EXPECT_EQ(
        bytes, kBinaryHeader + Hex("00000008 00000001 00000001 00000006 00 0000000B 00 00000001 3F800000 000100"));
    EXPECT_EQ(bytes, ReadWholeFile(kData + "one_frame.bin"));

    KaMotion two;
    two.setFormat(KaMotion::BinaryFormat);
    KaFrame a(1, 2), b(2, 2);
    a.values[0].value = 1;
    a.values[1].value = 2;
    a.masterTimecode = KtPackTimecodeParts(1, 2, 3, 4, 0);
    b.values[0].value = 3;
    b.values[1].value = -1;
    two.appendFrame(a);
    // 4 bytes of id, 1 for the presence of a timecode, 5 for its fields, 8 for two values, 2 for
    // the tag block length and 1 for the tag count make 21.
    EXPECT_EQ(KaBinaryRecordSize(two), 21) << "2 values, timecodes, no tags";
    b.tags.set("a", "b");
    two.appendFrame(b);
    EXPECT_EQ(KaBinaryRecordSize(two), 26);
    two.setFrameRate(24);
    std::string fixture = ReadWholeFile(kData + "two_frames.bin");
    EXPECT_EQ(Written(two), fixture);
    // The tag block of the second frame: length 5, one tag, then "a" and "b", each ended by a NUL.
    EXPECT_NE(fixture.find(Hex("00050161006200")), std::string::npos);

    KaMotion back;
    back.readFile((kData + "two_frames.bin").c_str());
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(back.format(), KaMotion::BinaryFormat);
    two.frame(0)->subFrame = 0; // recomputed on reading
    EXPECT_TRUE(back == two);
    // A motion with timecodes may still hold a frame without one; the presence byte of its record
    // tells them apart.
    EXPECT_TRUE(back.frame(1)->masterTimecode.isNull());
    EXPECT_STREQ(back.frame(1)->tags.get("a").c_str(), "b");
    EXPECT_STREQ(back.getProperty("FRAME_RATE").c_str(), "24.000000");
}

// The file has one variable count for all frames, here the 2 of the first frame. A longer frame
// loses its third value and a shorter one is filled up with 0, in both formats.
TEST_F(SysVarFileTest, EveryRecordHoldsTheMotionsValueCount)
{
    for (int format : {1, 2}) {
        KaMotion m;
        m.setFormat(format);
        m.appendFrame(KaFrame(1, 2));
        KaFrame longer(2, 3), shorter(3, 1);
        longer.fill(5);
        shorter.fill(6);
        m.appendFrame(longer);
        m.appendFrame(shorter);
        KaMotion back;
        EXPECT_EQ(ReadFrom(back, Written(m)), Texts {}) << format;
        ASSERT_EQ(back.frameCount(), 3);
        EXPECT_EQ(back.frame(1)->sysVarCount(), 2);
        EXPECT_EQ(back.frame(1)->values[1].value, 5.0f);
        EXPECT_EQ(back.frame(2)->values[0].value, 6.0f);
        EXPECT_EQ(back.frame(2)->values[1].value, 0.0f);
    }
}

// Puts the header, counts block and info block in front of one record. The counts and the info
// length go into the lowest byte of a four-byte number, so each has to stay below 256. The record
// size is not worked out here: the caller states it inside info, which lets a test state a size
// that cuts the record short.
std::string OneRecordFile(const std::string& info, const std::string& record, int frames = 1, int vars = 1)
{
    std::string counts = Hex("00000008");
    counts += Hex("000000") + char(frames) + Hex("000000") + char(vars);
    std::string length = Hex("000000") + char(info.size());
    return kBinaryHeader + counts + length + info + record;
}

// The info strings hold the timecode flag, the record size and the properties; 0000000B fits a
// record of one value without tags.
TEST_F(SysVarFileTest, BinaryRecordEdges)
{
    // A tag block longer than the record: no tags, no message.
    KaMotion m;
    EXPECT_EQ(ReadFrom(m, OneRecordFile(Hex("00 0000000B 00"), Hex("00000001 3F800000 00FF00"))), Texts {});
    ASSERT_EQ(m.frameCount(), 1);
    EXPECT_EQ(m.frame(0)->tags.list(), nullptr);

    // An info block without NUL keeps the properties the motion had.
    m.setProperty("KEPT", "yes");
    // The last info byte is 41 where the properties should end in a NUL, so they are passed over
    // and reading goes on.
    EXPECT_EQ(ReadFrom(m, OneRecordFile(Hex("00 0000000B 41"), Hex("00000001 3F800000 000100"))), Texts {});
    EXPECT_STREQ(m.getProperty("KEPT").c_str(), "yes");

    // Most of these stop the record inside a chosen field by its size. With 7 bytes and a
    // timecode, the id takes 4, the presence byte 1, hours 1 and minutes 1, so the seconds are
    // missing. With 14 bytes the tag value "b" has lost its NUL, and with 12 the tag name has.
    struct Case {
        std::string info, record;
        Texts top;
    } cases[] = {
        {Hex("00 0000000B 00"), Hex("00000001 3F800000 000000"), {"Unable to read the number of tag values."}},
        {Hex("00 0000000B 00"), Hex("00000000 3F800000 000100"), {"Invalid frame id 0."}},
        {Hex("00 00000003 00"), Hex("000000"), {"Unable to read frame id."}},
        {Hex("00 00000006 00"), Hex("00000001 3F80"), {"Unable to read sys var value."}},
        {Hex("01 00000004 00"), Hex("00000001"), {"Unable to read existence of timecode."}},
        {Hex("01 00000007 00"), Hex("00000001 0101 02"), {"Unable to read timecode (second)."}},
        {Hex("00 0000000E 00"), Hex("00000001 3F800000 0004 01 6100 62"), {"Unable to read the tag value."}},
        {Hex("00 0000000C 00"), Hex("00000001 3F800000 0002 01 61"), {"Unable to read the tag."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top[0]);
        Texts texts = ReadFrom(m, OneRecordFile(c.info, c.record));
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Unable to read first frame.");
        EXPECT_EQ(texts[1], c.top[0]);
        // The motion is the one used above, which still held a frame: a failed read empties it
        // instead of leaving the old content.
        EXPECT_TRUE(m.isEmpty());
    }
}

// Each body starts with the frame count and the variable count. Ids run from 1 to 10000000, and
// the variables of a frame must be numbered 1, 2 and so on without gaps. A tag line that does not
// parse is passed over without a message, but a bad value line ends the read. The count 2147483648
// is one more than an int holds.
TEST_F(SysVarFileTest, MessageChainsOfBrokenTextFiles)
{
    const std::string frame5 = " Results for frame 5\n    Value      #   Description\n    1 1\n";
    struct Case {
        std::string body;
        Texts messages;
    } cases[] = {
        {"2\n1\n" + frame5 + frame5, {"Duplicate frame #5 in file."}},
        {"1\n1\n Results for frame 0\n\n    1 1\n", {"Unable to read first frame.", "Invalid frame id 0."}},
        {"1\n1\n Results for frame 10000001\n\n    1 1\n",
            {"Unable to read first frame.", "Invalid frame id 10000001."}},
        {"1\n2\n Results for frame 1\n\n    1 1\n    2 3\n",
            {"Unable to read first frame.", "Unable to the read system variable after system variable id 1.",
                "Invalid id for system variable 2."}},
        {"1\n1\n Results for frame 1 1:2\n\n    1 1\n",
            {"Unable to read first frame.", "Unable to convert \"1:2\" to timecode."}},
        {"1\n1\n Results for frame 1\n:a\n    1 1\n", {}},
        {"1\n1\n Results for frame 1\n\"a b\n    1 1\n", {}},
        {"1\n1\n Results for frame 1\na b\n    x 1\n",
            {"Unable to read first frame.", "Unable to read first system variable.", "Error reading file"}},
        {"2\n1\n" + frame5, {"Unable to read frame.  Last successfully read frame was 5.", "Error reading file."}},
        {"-1\n1\n", {"Invalid frame count"}},
        {"1\n-1\n", {"Invalid system variable count"}},
        {"2147483648 1\n", {"Unable to read number of frames."}},
        {"1\n", {"Unable to read number of variables."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string path = dir.write("broken.txt", kTextHeader + c.body);
        KaMotion m;
        m.readFile(path.c_str());
        // Reading by path puts one more message, naming the file, on top of the chain, so the
        // cases list only what lies beneath it. Cases without messages must stay without any.
        Texts want = c.messages;
        if (!want.empty())
            want.insert(want.begin(), "Unable to read file '" + path + "'.");
        EXPECT_EQ(MessageTexts(), want);
        EXPECT_EQ(m.isEmpty(), !want.empty());
        gMessageList.clear();
    }

    KaMotion empty;
    // A file of no frames is valid, and its properties are still read. The rate comes back as the
    // text in the file, "25", not reformatted.
    EXPECT_EQ(ReadFrom(empty, kTextHeader + "0\n4\nFRAME_RATE: 25\n"), Texts {});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_STREQ(empty.getProperty("FRAME_RATE").c_str(), "25");

    KaMotion missing;
    missing.readFile(dir.file("none.txt").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
    KaMotion header;
    // A wrong id line in a whole read gives three messages, down to the one that the header check
    // alone reports.
    EXPECT_EQ(ReadFrom(header, "Kor Graphic Model File\nv1.00\n"),
        (Texts {"Not a valid Kor System Variable File.", "Unable to validate datafile header.",
            "Invalid datafile header id."}));
}

// The counts and lengths in the input promise far more data than follows. Each has to end in an
// error and an empty motion, whether the number is taken as signed, where it may be negative, or
// as a length.
TEST_F(SysVarFileTest, HugeCountsFailFastWithoutLargeAllocations)
{
    const std::string text = kTextHeader + "2147483647\n2147483647\n Results for frame 1\n\n    1 1\n";
    const std::string binary[] = {
        // 2^31 - 1 frames of 11 bytes, none there.
        kBinaryHeader + Hex("00000008 7FFFFFFF 00000001 00000006 00 0000000B 00"),
        // 2^31 frames: a negative count.
        kBinaryHeader + Hex("00000008 80000000 00000001 00000006 00 0000000B 00"),
        // 2^31 - 1 variables in records of 11 bytes.
        kBinaryHeader + Hex("00000008 00000001 7FFFFFFF 00000006 00 0000000B 00 00000001 3F800000 000100"),
        // Block lengths and record sizes the file cannot hold.
        kBinaryHeader + Hex("FFFFFFFF 00000001"),
        kBinaryHeader + Hex("00000008 00000001 00000001 FFFFFFF0 00"),
        kBinaryHeader + Hex("00000008 00000001 00000001 00000006 00 7FFFFFFF 00 00000001"),
        kBinaryHeader + Hex("00000008 00000001 FFFFFFFF 00000006 00 0000000B 00"),
    };
    KaMotion m;
    EXPECT_FALSE(ReadFrom(m, text).empty());
    EXPECT_TRUE(m.isEmpty());
    for (const std::string& b : binary) {
        Texts texts = ReadFrom(m, b);
        EXPECT_FALSE(texts.empty());
        EXPECT_TRUE(m.isEmpty());
    }
    // The indexes below follow the order of the array, so a new entry belongs at its end. As
    // signed numbers, 80000000 and FFFFFFFF are negative counts, while FFFFFFFF as a block length
    // is unsigned and is reported as 4294967295 bytes.
    EXPECT_EQ(ReadFrom(m, binary[1]), Texts {"Invalid frame count"});
    EXPECT_EQ(ReadFrom(m, binary[6]), Texts {"Invalid system variable count"});
    EXPECT_EQ(ReadFrom(m, binary[3]),
        (Texts {"Unable to read stats.", "Unexpected end of file.", "Error reading 4294967295 bytes."}));
}

TEST_F(SysVarFileTest, EveryTruncatedFixtureFailsCleanly)
{
    for (const char* name : {"one_frame.bin", "two_frames.bin"}) {
        std::string whole = ReadWholeFile(kData + name);
        // The cut runs from the empty input to one byte short of the whole, so every proper prefix
        // of the binary file must fail.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            KaMotion m;
            Texts texts = ReadFrom(m, whole.substr(0, n));
            ASSERT_FALSE(texts.empty()) << name << " cut at " << n;
            EXPECT_TRUE(m.isEmpty());
        }
    }
    std::string text = ReadWholeFile(kData + "three_frames.txt");
    KaMotion whole;
    ASSERT_TRUE(ReadFrom(whole, text).empty());
    // A cut anywhere before the end of the last value line fails; from there
    // to the properties, with or without the line end, every frame reads whole.
    std::size_t lastValueEnd = text.find("       8   2") + std::string("       8   2").size();
    std::size_t properties = text.find("FRAME_RATE");
    for (std::size_t n = 0; n <= properties; ++n) {
        KaMotion m;
        Texts texts = ReadFrom(m, text.substr(0, n));
        if (n < lastValueEnd) {
            ASSERT_FALSE(texts.empty()) << "cut at " << n;
            EXPECT_TRUE(m.isEmpty());
            continue;
        }
        // Reaching this point means that all values are there, so the missing properties must not
        // count as an error.
        ASSERT_TRUE(texts.empty()) << "cut at " << n << ": " << testing::PrintToString(texts);
        ASSERT_EQ(m.frameCount(), whole.frameCount()) << "cut at " << n;
        // The frames are compared one by one, not the motions, because the cut content lacks the
        // properties that the whole one has.
        for (int i = 0; i < m.frameCount(); ++i)
            EXPECT_TRUE(*m.frame(i) == *whole.frame(i)) << "cut at " << n << ", frame " << i;
    }
}

// The motion has 45 frames, so the question comes up twice, and the second answer stops the read
// at frame 40. The frames read until then are thrown away.
TEST_F(SysVarFileTest, ReadingIsCancelledEveryTwentyFrames)
{
    KaMotion big(1, 45);
    std::string text = Written(big);
    // A static can be used in the lambda without a capture. It keeps its value if the test is run
    // again, so it is set to 0 first.
    static int asked;
    asked = 0;
    gCancelFunc = [](void*) { return ++asked == 2; };
    KaMotion m;
    Texts texts = ReadFrom(m, text);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Canceled.");
    EXPECT_EQ(asked, 2) << "asked at frames 20 and 40";
    EXPECT_TRUE(m.isEmpty());
}

// A prediction file does not state its variable count, so values are read until no further line
// follows. The failure that ends them is taken back from the message list, and the two messages
// pushed here show that nothing older goes with it.
TEST_F(SysVarFileTest, PredictionFile)
{
    gMessageList.pushWarning("older warning");
    gMessageList.pushError("older error");
    KaMotion m;
    m.readPredictionFile((kData + "prediction.txt").c_str());
    EXPECT_EQ(MessageTexts(), (Texts {"older error", "older warning"}))
        << "the end of the values takes back only its own message";
    ASSERT_EQ(m.frameCount(), 1);
    // Five value lines were found, and their number becomes the variable count.
    EXPECT_EQ(m.sysVarCount(), 5);
    EXPECT_EQ(m.frame(0)->id, 12);
    EXPECT_EQ(m.frame(0)->values[4].value, 0.001f);
    EXPECT_TRUE(m.frame(0)->masterTimecode.isNull()) << "the timecode is not read";
    EXPECT_TRUE(KaIsSysVarPredictionFile((kData + "prediction.txt").c_str()));
    EXPECT_FALSE(KaIsSysVarPredictionFile((kData + "three_frames.txt").c_str()));
    gMessageList.clear();

    // The last value line reads without its line end too.
    for (const char* end : {"\n", ""}) {
        // Without a final line end, the last value runs up to the end of the stream and must still
        // count as the third variable.
        std::istringstream last(std::string("Kor System Variable Prediction File\nv1.00\n Results for frame 1\n\n"
                                            "    1 1\n    2 2\n    -3.5 3")
            + end);
        m.readPrediction(last);
        EXPECT_TRUE(MessageTexts().empty());
        ASSERT_EQ(m.sysVarCount(), 3) << "line end '" << end << "'";
        EXPECT_EQ(m.frame(0)->values[2].value, -3.5f);
    }
    gMessageList.clear();

    // A wrong id is a real error and not the end of the values: 5 stands where 2 is due. The
    // motion, which held a frame from the loop above, ends up empty.
    std::string wrongId = "Kor System Variable Prediction File\nv1.00\n Results for frame 1\n\n    1 1\n    2 5\n";
    std::istringstream in(wrongId);
    m.readPrediction(in);
    EXPECT_EQ(MessageTexts(),
        (Texts {"Unable to read frame.", "Unable to the read system variable after system variable id 1.",
            "Invalid id for system variable 2."}));
    EXPECT_TRUE(m.isEmpty());
}

// The .gz ending of the name makes writeFile compress. The outside gzip program first tests the
// file and then unpacks it, so the result is not judged by the toolkit's own reader alone.
TEST_F(SysVarFileTest, CompressedMotionThroughTheToolkitStream)
{
    KaMotion m;
    m.readFile((kData + "three_frames.txt").c_str());
    std::string gz = dir.file("walk.txt.gz");
    m.writeFile(gz.c_str());
    ASSERT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(RunTool({"gzip", "-t", gz}), 0);
    std::string plain;
    ASSERT_EQ(RunTool({"gzip", "-dc", gz}, &plain), 0);
    EXPECT_EQ(plain, Written(m));

    m.setFormat(KaMotion::BinaryFormat);
    std::string binary = dir.file("walk.bin.gz");
    m.writeFile(binary.c_str());
    // No walk.txt was written, only walk.txt.gz, so the plain name must lead to the compressed
    // file. By now m is set to binary while two of the names hold text, so equality does not
    // depend on the format.
    for (const std::string& name : {gz, dir.file("walk.txt"), binary}) {
        KaMotion back;
        back.readFile(name.c_str());
        EXPECT_FALSE(gMessageList.hasMessages()) << name;
        EXPECT_TRUE(back == m) << name;
    }
}

// These functions look into a file by its path without giving back a motion. Frame 3 is absent
// from both fixtures, in one of them between the ids 2 and 5 and in the other past the last id.
TEST_F(SysVarFileTest, InspectionByPath)
{
    struct Case {
        const char* name;
        int format, frames;
        std::vector<int> ids;
    } cases[] = {
        {"three_frames.txt", 1, 3, {1, 2, 5}},
        {"two_frames.bin", 2, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = kData + c.name;
        int frames = 0, vars = 0;
        KaReadSysVarFileCounts(path.c_str(), frames, vars);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(vars, 2);
        KtArray<int> ids;
        KaReadSysVarFileFrameIds(path.c_str(), ids);
        EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), c.ids);
        EXPECT_TRUE(KaSysVarFileHasFrame(path.c_str(), 2));
        EXPECT_FALSE(KaSysVarFileHasFrame(path.c_str(), 3));
        float version = 0;
        int format = 0;
        EXPECT_TRUE(KaReadSysVarFileVersion(path.c_str(), version, format));
        EXPECT_EQ(format, c.format);
        EXPECT_FALSE(gMessageList.hasMessages());
    }
}

TEST_F(SysVarFileTest, TagsThatDoNotFitABinaryRecordAreRefused)
{
    KaMotion m;
    m.setFormat(KaMotion::BinaryFormat);
    // The number of tags takes one byte in a binary record, so 255 is the most it can state, and
    // 256 distinct names are one too many.
    KaFrame f(1, 1);
    for (int i = 0; i < 256; ++i)
        f.tags.set(KtStr().format("t%d", i), "v");
    m.appendFrame(f);
    std::string bytes = Written(m);
    EXPECT_TRUE(gMessageList.errorPending());
    // The header is already out when the tags are refused, so the output is not empty as it is for
    // the refusals tested further down.
    EXPECT_EQ(bytes, kBinaryHeader) << "nothing of the body is written";
}

} // namespace

namespace {

// Ids out of order were kept in file order, where no binary search finds them.
TEST_F(SysVarFileTest, FramesOutOfIdOrderAreFoundAfterReading)
{
    // Each frame's only value equals its id, so a lookup that lands on the wrong frame shows.
    std::string text = kTextHeader + "3\n1\n";
    for (int id : {9, 3, 5})
        text += " Results for frame " + std::to_string(id) + "\n\n    " + std::to_string(id) + " 1\n";
    KaMotion fromText;
    ASSERT_EQ(ReadFrom(fromText, text), Texts {});
    fromText.setFormat(KaMotion::BinaryFormat);
    KaMotion fromBinary;
    // The binary form of the same frames in file order 9, 3, 5.
    std::string binary = Written(fromText);
    ASSERT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(ReadFrom(fromBinary, binary), Texts {});
    for (KaMotion* m : {&fromText, &fromBinary}) {
        ASSERT_EQ(m->frameCount(), 3);
        for (int id : {3, 5, 9}) {
            const KaFrame* f = m->findFrame(id);
            ASSERT_NE(f, nullptr) << id;
            EXPECT_EQ(f->values[0].value, float(id));
        }
        // The frames are held in ascending id order whatever their order in the file, which a
        // binary search needs.
        EXPECT_EQ(m->frame(0)->id, 3);
        EXPECT_EQ(m->frame(2)->id, 9);
    }
    ScratchDir dir;
    std::string path = dir.write("unordered.txt", text);
    // In the file, 3 and 5 come after 9, so a search that stopped at the first larger id would
    // miss them. The id 4 lies between ids that are present.
    EXPECT_TRUE(KaSysVarFileHasFrame(path.c_str(), 3));
    EXPECT_TRUE(KaSysVarFileHasFrame(path.c_str(), 5));
    EXPECT_FALSE(KaSysVarFileHasFrame(path.c_str(), 4));
}

// Numbers beyond the float range became infinity, which no reader takes back.
TEST_F(SysVarFileTest, NumbersOutOfRangeAreRefusedOnRead)
{
    // The frame is left one line short: each case supplies the value of variable 2. 3.4e38 still
    // fits in a float, whose largest value is about 3.4028e38, and 1e-50 is too small for one but
    // is accepted. 1e400 is beyond a double as well.
    const std::string frame = kTextHeader + "1\n2\n Results for frame 1\n\n    1 1\n";
    struct Case {
        const char* value;
        bool refused;
    } cases[] = {
        {"3.4e38", false},
        {"-3.4e38", false},
        {"1e-50", false},
        {"1e39", true},
        {"-1e39", true},
        {"1e400", true},
        {"inf", true},
        {"nan", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KaMotion m;
        Texts texts = ReadFrom(m, frame + "    " + c.value + " 2\n");
        EXPECT_EQ(!texts.empty(), c.refused) << testing::PrintToString(texts);
        EXPECT_EQ(m.isEmpty(), c.refused);
        // The exact message is checked only for values with digits; for "inf" and "nan" it is
        // enough that the read fails.
        if (c.refused && std::string(c.value).find_first_of("0123456789") != std::string::npos) {
            EXPECT_EQ(texts.back(), std::string("The value of system variable 2, ") + c.value + ", is out of range.");
        }
    }
    // Binary values that are not finite numbers.
    for (const char* bits : {"7F800000", "FF800000", "7FC00000"}) {
        KaMotion m;
        // In IEEE 754 single precision these bits are plus infinity, minus infinity and a NaN.
        Texts texts = ReadFrom(m, OneRecordFile(Hex("00 0000000B 00"), Hex("00000001") + Hex(bits) + Hex("000100")));
        ASSERT_FALSE(texts.empty()) << bits;
        EXPECT_EQ(texts.back(), "The value of system variable 1 in frame 1 is not a finite number.");
        EXPECT_TRUE(m.isEmpty());
    }
}

// An hour byte of 35 wrapped in the packed timecode and came out as
// "-13:-3:-39:-39", which the text reader refuses.
TEST_F(SysVarFileTest, BinaryTimecodeBytesOutOfRangeAreRefused)
{
    // The bytes are hex. The first case is 23:59:59:29 at rate 30, the last frame of a day. The
    // others go over in one field each: 35 hours, 60 minutes, 60 seconds, frame 30 at a rate of
    // 30, where frames run from 0 to 29, and the rate byte 9E.
    struct Case {
        const char* fields; // hours, minutes, seconds, frames, rate
        bool refused;
    } cases[] = {
        {"17 3B 3B 1D 1E", false},
        {"23 00 00 00 00", true},
        {"00 3C 00 00 00", true},
        {"00 00 3C 00 00", true},
        {"00 00 00 1E 1E", true},
        {"00 00 00 00 9E", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        KaMotion m;
        // Record: id, present byte, five fields, one value, empty tag block.
        Texts texts = ReadFrom(
            m, OneRecordFile(Hex("01 00000011 00"), Hex("00000001 01") + Hex(c.fields) + Hex("3F800000 000100")));
        EXPECT_EQ(!texts.empty(), c.refused) << testing::PrintToString(texts);
        if (c.refused)
            continue;
        // An accepted timecode must also survive the text form, whose reader takes it from its
        // written digits.
        m.setFormat(KaMotion::TextFormat);
        KaMotion back;
        EXPECT_EQ(ReadFrom(back, Written(m)), Texts {});
        ASSERT_EQ(back.frameCount(), 1);
        EXPECT_EQ(KtFormatTimecode(back.frame(0)->masterTimecode.value(), false),
            KtFormatTimecode(m.frame(0)->masterTimecode.value(), false));
    }
}

// What a writer cannot write so that its reader gives it back is refused
// when writing, with nothing of the motion written.
TEST_F(SysVarFileTest, WritersRefuseWhatTheReadersWouldNotGiveBack)
{
    // The tag cases run in the text format only, where a tag has to fit on one line and its name
    // has to be one word.
    auto tagged = [](const char* name, const char* value) {
        KaFrame f(1, 1);
        f.tags.set(name, value);
        return f;
    };
    KaFrame infinite(1, 1), notANumber(1, 1), badTimecode(1, 1), noId(0, 1);
    infinite.values[0].value = std::numeric_limits<float>::infinity();
    notANumber.values[0].value = std::numeric_limits<float>::quiet_NaN();
    badTimecode.masterTimecode = KtPackTimecodeParts(35, 0, 0, 0, 0);
    struct Case {
        KaFrame frame;
        std::vector<int> formats;
        std::string message;
    } cases[] = {
        {infinite, {1, 2}, "The value of system variable 1 in frame 1 is not a finite number."},
        {notANumber, {1, 2}, "The value of system variable 1 in frame 1 is not a finite number."},
        {badTimecode, {1, 2}, "Frame 1 has a timecode that the file cannot hold."},
        {noId, {1, 2}, "Frame id 0 cannot be written: ids run from 1 to 10000000, once each."},
        {tagged("note", "two\nlines"), {1}, "The value of tag \"note\" holds a line break or a NUL byte."},
        {tagged("two words", "v"), {1}, "The tag name \"two words\" is not a single word."},
    };
    for (const Case& c : cases) {
        for (int format : c.formats) {
            SCOPED_TRACE(c.message + " in format " + std::to_string(format));
            KaMotion m;
            m.setFormat(format);
            // Appending accepts such a frame; the checks come when the motion is written.
            m.appendFrame(c.frame);
            gMessageList.clear();
            // Even the header is missing from the output, so the frames are checked before the
            // first byte is written.
            EXPECT_EQ(Written(m), "");
            Texts texts = MessageTexts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), c.message);
        }
    }
    // Properties that would not read back as they are.
    for (const char* key : {"a:b", "#a", " a", ""}) {
        // The motion has no frames, so the refusal comes from the property alone. In a "key:
        // value" line a colon ends the key, while a leading '#', a leading blank or an empty key
        // would not come back as it was.
        KaMotion m;
        m.setProperty(key, "v");
        gMessageList.clear();
        EXPECT_EQ(Written(m), "") << key;
        EXPECT_TRUE(gMessageList.errorPending()) << key;
    }
    // The length 3 is needed to keep the NUL inside the string, and the size is passed on to KtStr
    // for the same reason. A line break or a final backslash would change where the line ends, and
    // a leading blank would be lost.
    for (std::string value : {std::string("a\nb"), std::string("a\\"), std::string(" a"), std::string("a\0b", 3)}) {
        KaMotion m;
        m.setProperty("key", KtStr(value.data(), int(value.size())));
        gMessageList.clear();
        EXPECT_EQ(Written(m), "") << value;
        EXPECT_TRUE(gMessageList.errorPending()) << value;
    }
    gMessageList.clear();
}

} // namespace

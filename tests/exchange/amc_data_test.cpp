/*
 * Checks the parts of AMC motion data without going through whole files for most of it: how single
 * values and timecodes are written and parsed, how samples and header entries are edited, and how
 * a motion is checked against an ASF skeleton. The editing tests build small motions from sample
 * numbers, while the skeleton checks parse short texts. Errors arrive in a shared message list
 * that TakeMessages hands over and empties, so a test takes the messages after a step before it
 * looks at the next one.
 */
#include "exchange/amc.h"

#include "exchange/asf.h"
#include "exchange_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/point.h"
#include "toolkit/string_utils.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// The number goes in as a double whatever the kind, so narrowing and rounding happen inside write.
std::string ValueText(int kind, double value, const char* text = nullptr)
{
    KaAMCChannelValue v;
    v.kind = kind;
    v.value = value;
    v.text = text;
    std::ostringstream out;
    v.write(out);
    return out.str();
}

TEST(AMCValueText, WritesEachKind)
{
    // Float shows nine digits of the single precision value and Double sixteen, so 0.1 becomes
    // 0.100000001 in one and 0.1 in the other. Int rounds halves upwards, 2.5 to 3 and -2.5 to -2,
    // and writes 1e30 as the nearest single precision number in full. Even 0.0001 is true, and a
    // null string gives an empty pair of quotes.
    typedef KaAMCChannelValue V;
    struct Case {
        int kind;
        double value;
        const char* text;
        const char* written;
    } cases[] = {
        {V::Float, 1.0 / 3.0, nullptr, "0.333333343"},
        {V::Double, 1.0 / 3.0, nullptr, "0.3333333333333333"},
        {V::Float, 0.1, nullptr, "0.100000001"},
        {V::Double, 0.1, nullptr, "0.1"},
        {V::Int, 2.5, nullptr, "3"},
        {V::Int, -2.5, nullptr, "-2"},
        {V::Int, 1e30, nullptr, "1000000015047466219876688855040"},
        {V::Bool, 0.0001, nullptr, "true"},
        {V::Bool, 0.0, nullptr, "false"},
        {V::String, 0, "a\"b\\", "\"a\\\"b\\\\\""},
        {V::UserDefined, 0, "word", "word"},
        {V::String, 0, nullptr, "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueText(c.kind, c.value, c.text), c.written) << c.written;
    // A value that is refused leaves the output empty and gives one message.
    EXPECT_EQ(ValueText(V::Float, NAN), "");
    EXPECT_EQ(
        TakeMessages(), std::vector<std::string> {"Single precision floating point value is not a number (nan)."});
    EXPECT_EQ(ValueText(V::Double, -INFINITY), "");
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Invalid double precision floating point value (inf)."});
    // 1e300 is finite as a double but overflows to infinity in single precision.
    EXPECT_EQ(ValueText(V::Float, 1e300), "");
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Invalid single precision floating point value (inf)."});
}

TEST(AMCValueText, TimecodeText)
{
    KaAMCTimecodeValue t;
    KtPackTimecode({1, 2, 3, 4, 30}, t.timecode);
    KtStr text;
    t.toText(text);
    EXPECT_EQ(text, "01:02:03:04");
    // Drop frame turns the last separator into a semicolon, and a sub-frame follows with four
    // decimals.
    t.dropFrame = true;
    t.subFrame = 0.25f;
    t.toText(text);
    EXPECT_EQ(text, "01:02:03;04.2500");
    // Unknown replaces the digits only; the separator and the sub-frame stay.
    t.unknown = true;
    t.toText(text);
    EXPECT_EQ(text, "--:--:--;--.2500");
    t.subFrame = 0.0f;
    t.unknown = false;
    t.dropFrame = false;
    t.toText(text);
    EXPECT_EQ(text, "01:02:03:04");
}

TEST(AMCValueText, ReadsTimecodes)
{
    KaAMCTimecodeSpec at25;
    at25.rateUnknown = false;
    at25.baseRate = 25.0f;
    KaAMCTimecodeSpec unknownRate;
    // At 25 frames a second the frame number ends at 24, so 30 is lowered to 24 and adjusted is
    // set; a known time with unknown frames gets 24 in the same way. Without a known rate there is
    // no limit to apply, and 29 stays. The semicolon sets dropFrame for a known time but not for
    // an unknown one.
    struct Case {
        const char* word;
        const KaAMCTimecodeSpec* spec;
        bool ok, unknown, adjusted, dropFrame;
        int frames;
        float subFrame;
    } cases[] = {
        {"--:--:--:--", &at25, true, true, false, false, 0, -1.0f},
        {"--:--:--;--", &at25, true, true, false, false, 0, -1.0f},
        {"--:--:--:--.5", &at25, false, false, false, false, 0, -1.0f},
        {"10:00:00:30", &at25, true, false, true, false, 24, -1.0f},
        {"10:00:00:--", &at25, true, false, true, false, 24, -1.0f},
        {"24:00:00:00", &at25, false, false, false, false, 0, -1.0f},
        {"10:00:00:29", &unknownRate, true, false, false, false, 29, -1.0f},
        {"12:00:00;05", &at25, true, false, false, true, 5, -1.0f},
        {"12:00:00:05.25", &at25, true, false, false, false, 5, 0.25f},
        {"12:00:00:05.x", &at25, false, false, false, false, 0, -1.0f},
        {"12:00", &at25, false, false, false, false, 0, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::istringstream in(c.word);
        KaAMCTimecodeValue t;
        bool adjusted = false;
        t.read(in, *c.spec, adjusted);
        std::vector<std::string> m = TakeMessages();
        // In rows that fail, the columns after ok are fillers: just the message is compared, and
        // it quotes the whole word.
        if (!c.ok) {
            EXPECT_EQ(m, std::vector<std::string> {std::string("Invalid value \"") + c.word + "\" for timecode."});
            continue;
        }
        EXPECT_TRUE(m.empty());
        EXPECT_EQ(t.unknown, c.unknown);
        EXPECT_EQ(adjusted, c.adjusted);
        EXPECT_EQ(t.dropFrame, c.dropFrame);
        EXPECT_EQ(t.subFrame, c.subFrame);
        if (!c.unknown) {
            KtTimecodeFields f;
            KtUnpackTimecode(t.timecode, f);
            EXPECT_EQ(f.frames, c.frames);
        }
    }
}

TEST(AMCValueText, QuotedValuesRunToAnUnescapedQuote)
{
    // The text read keeps its quotes and backslashes. A backslash takes the next character with
    // it, so the inner quote of the second row does not end the value, while in the third row two
    // backslashes pair up and the quote after them does. Without a closing quote the text so far
    // is still handed out, with a message.
    struct Case {
        const char* input;
        const char* read;
        bool ended;
    } cases[] = {
        {"  \"a b\" c", "\"a b\"", true},
        {"\"path\\\" more\" x", "\"path\\\" more\"", true},
        {"\"c:\\\\\"", "\"c:\\\\\"", true},
        {"\"open", "\"open", false},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        KtStr out;
        KaAMCReadQuoted(in, out);
        EXPECT_EQ(out, c.read);
        EXPECT_EQ(TakeMessages().empty(), c.ended) << c.input;
    }
    // Unquoting drops the outer quotes and turns the pair of backslashes into one.
    EXPECT_EQ(KaAMCUnquote("\"c:\\\\\""), "c:\\");
    // Input that does not begin with a quote leaves the caller's string as it was.
    std::istringstream none("x");
    KtStr kept("kept");
    KaAMCReadQuoted(none, kept);
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Expected beginning double quote for string value."});
}

// The names are set first because appendSample gives a new sample one group for each name already
// in the table.
KaAMC Numbered(std::vector<int> numbers)
{
    KaAMC amc;
    amc.setNames({"root"});
    for (int n : numbers)
        amc.appendSample(n);
    return amc;
}

std::vector<int> Numbers(const KaAMC& amc)
{
    std::vector<int> n;
    for (const KaAMCSample& s : amc.samples)
        n.push_back(s.number);
    return n;
}

TEST(AMCEdits, RemovesAndCropsSamples)
{
    KaAMC amc = Numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Sample 20 lies past the end and is not counted; 5 to 10 move down to 3 to 8.
    EXPECT_EQ(amc.removeSamples({3, 4, 20}, true), 2);
    EXPECT_EQ(Numbers(amc), (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8}));
    amc = Numbered({2, 4, 6});
    // Number 3 has no sample but lies inside the range: taking it out still counts as one and
    // moves 4 and 6 down to 3 and 5.
    EXPECT_EQ(amc.removeSamples({3}, true), 1);
    EXPECT_EQ(Numbers(amc), (std::vector<int> {2, 3, 5}));
    amc = Numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The bounds may come in either order: samples 3 to 7 stay and become 1 to 5.
    amc.cropSamples(7, 3, true);
    EXPECT_EQ(Numbers(amc), (std::vector<int> {1, 2, 3, 4, 5}));
    EXPECT_EQ(amc.samples[0].dofGroups.size(), 1u);
    EXPECT_EQ(amc.samples[0].dofGroups[0].name, "root");
}

TEST(AMCEdits, FindsNearbySamples)
{
    KaAMC amc = Numbered({4, 6});
    // Both samples are one away from 5; the second argument settles the tie, 0 for the higher
    // number and 1 for the lower.
    EXPECT_EQ(amc.nearestSampleNumber(5, 0), 6);
    EXPECT_EQ(amc.nearestSampleNumber(5, 1), 4);
    EXPECT_EQ(Numbered({3, 6}).nearestSampleNumber(5, 0), 6);
    // The second argument counts samples, not numbers: one step from 4 is 6, and two steps run off
    // the end and give -1.
    EXPECT_EQ(amc.nextSampleNumber(4, 1), 6);
    EXPECT_EQ(amc.nextSampleNumber(4, 2), -1);
    EXPECT_EQ(amc.previousSampleNumber(6, 1), 4);
    EXPECT_EQ(KaAMC().nearestSampleNumber(1, 0), -1);
}

TEST(AMCEdits, GlobalEntries)
{
    KaAMCHeader h({1.0f, true, 0}, {1.0f, true, 0}, {1.0f, true, 0});
    EXPECT_FALSE(h.setGlobalScale(2.0f)); // version 1.1
    h.version = 2.1f;
    // With no global entry, 1.00005 gets one. Once the entry holds 2, setting the same factor
    // takes the entry out instead.
    EXPECT_TRUE(h.setGlobalScale(1.00005f));
    ASSERT_EQ(h.scales.size(), 1u);
    h.scales[0].value = 2.0f;
    EXPECT_TRUE(h.setGlobalScale(1.00005f));
    EXPECT_TRUE(h.scales.empty());
    KaASF asf;
    h.units.reset(new KaAMCUnits(asf, h));
    // The answer tells whether the header changed: a zero offset with no entry to replace gives
    // false, and so does a repeat of the stored one.
    EXPECT_FALSE(h.setGlobalTranslateOffset(KtPoint(0, 0, 0)));
    EXPECT_TRUE(h.translateOffsets.empty());
    EXPECT_TRUE(h.setGlobalTranslateOffset(KtPoint(1, 2, 3)));
    EXPECT_FALSE(h.setGlobalTranslateOffset(KtPoint(1, 2, 3)));
    // The angles go in as radians and the entry holds degrees: pi/2 becomes 90.
    float angles[3] = {0.0f, 1.5707964f, 0.0f};
    KtArray<int> order(3);
    order[0] = 1, order[1] = 2, order[2] = 3;
    EXPECT_TRUE(h.setGlobalRotateOffset(angles, order));
    EXPECT_NEAR(h.rotateOffsets[0].y, 90.0f, 1e-4);
    // Merging with false joins a new value to the old one with a bar, 1 and 2 to 1|2; with true
    // the new value stands alone.
    h.mergeConsts({{"a", "1"}}, false);
    h.mergeConsts({{"a", "2"}, {"b", "3"}}, false);
    EXPECT_EQ(h.findConst("a")->value, "1|2");
    h.mergeConsts({{"a", "4"}}, true);
    EXPECT_EQ(h.findConst("a")->value, "4");
}

TEST(AMCEdits, TimecodeBookkeeping)
{
    KaAMC amc = Numbered({1, 2});
    for (const char* name : {"a", "b", "c"}) {
        KaAMCTimecodeSpec spec;
        spec.stream = name;
        spec.rateUnknown = false;
        spec.baseRate = 30.0f;
        spec.dropFrameUnknown = false;
        spec.dropFrame = name[0] == 'b';
        amc.header.timecodeSpecs.push_back(spec);
    }
    amc.header.timecodeSpecs[2].rateUnknown = true;
    // A sample's timecodes stand in the order of the header's specs, so index 1 is stream b and
    // index 2 is stream c.
    for (KaAMCSample& s : amc.samples)
        s.timecodes.resize(3);
    amc.samples[1].timecodes[1].subFrame = 0.5f;
    amc.samples[0].timecodes[2].dropFrame = true;
    std::vector<KtStr> streams;
    amc.subFrameStreams(streams);
    EXPECT_EQ(streams, std::vector<KtStr> {"b"});
    std::set<KtStr> changed;
    // The samples' flags follow the spec, so those of b become true. Stream c disagrees with its
    // spec too, but its rate is unknown and its flag stays.
    EXPECT_TRUE(amc.fixDropFrameFlags(changed));
    EXPECT_EQ(changed, std::set<KtStr> {"b"});
    EXPECT_TRUE(amc.samples[0].timecodes[2].dropFrame);
    // Dropping stream b loses its sub-frame of 0.5; -1 stands for none.
    amc.keepTimecodeSpecs({"a"});
    EXPECT_EQ(amc.samples[1].timecodes[1].subFrame, -1.0f);
}

TEST(AMCModel, HeadersCompareByTheirFields)
{
    KaAMCHeader a({1.0f, true, 0}, {1.0f, true, 0}, {1.0f, true, 0}), b(a);
    std::vector<KaAMCHeader::Difference> d;
    a.compare(a, d);
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(a == b);
    KaAMCRotateOffset r;
    a.rotateOffsets.push_back(r);
    // A rotate offset's angle and name do not count in the comparison, so the headers stay equal;
    // the axis order changed below does.
    r.x = 5;
    r.name = "other";
    b.rotateOffsets.push_back(r);
    EXPECT_TRUE(a == b);
    b.rotateOffsets[0].axisOrder[0] = 3;
    b.startFrame = 4;
    b.asfFileSkeleton.reset(new KaASF);
    a.compare(b, d);
    EXPECT_EQ(d,
        (std::vector<KaAMCHeader::Difference> {
            KaAMCHeader::FrameRange, KaAMCHeader::AsfFileSkeleton, KaAMCHeader::RotateOffsets}));
    KaAMCInfo info;
    a.setDocumentationAndFrameRange(info);
    EXPECT_EQ(a.fps, 0.0f);
    a.fps = -3;
    a.getDocumentationAndFrameRange(info);
    EXPECT_EQ(info.fps, 0.0f);
}

TEST(AMCModel, CopiesOwnTheirNames)
{
    // The source is deleted before the copy is used, so names that still pointed into it would be
    // read after their release.
    auto* source = new KaAMC(Numbered({1, 2}));
    source->setNames({"Root", "ROOT"});
    KaAMC copy(*source);
    delete source;
    copy.setNames({"Root", "ROOT", "arm"});
    KaAMCSample* s = copy.appendSample(3);
    EXPECT_EQ(copy.samples[0].dofGroups[0].name, "Root");
    // Root and ROOT are separate entries, but lookup ignores case and takes the first.
    EXPECT_EQ(s->dofGroup("root"), &s->dofGroups[0]);
    EXPECT_EQ(s->dofGroups[2].name, "arm");
    // Replacing the prefix R turns Root into r_oot, in the name table and in the samples alike.
    KtNameRewriter rewriter;
    rewriter.fromPrefix = "R";
    rewriter.toPrefix = "r_";
    copy.renameNodes(rewriter);
    EXPECT_EQ(copy.nameTable.find("r_oot"), 0);
    EXPECT_EQ(copy.samples[0].dofGroups[0].name, "r_oot");
}

// The reference skeleton of the channel checks: a root with tx and rx, and
// a bone with rz and the attribute "on".
KaASF CheckSkeleton(const char* version = "2.1", const char* rootName = "hips")
{
    // The root name goes in twice, as the root's own name and as the parent in the hierarchy. The
    // consts declare on as boolean, n as int and s as string.
    std::string text = std::string(":version ") + version
        + "\n:units\n  mass kg\n  length in\n  angle deg\n:root\n  name " + rootName
        + "\n  axis xyz\n  order tx rx\n:bonedata\n  begin\n    name b\n    direction 1 0 0\n    length 1\n"
          "    axis 0 0 0 xyz\n    dof rz\n    attr on n s\n    const on.type \"boolean\" n.type \"int\"\n"
          "    const s.type \"string\"\n  end\n:hierarchy\n  begin\n    "
        + rootName + " b\n  end\n";
    KaASF asf;
    EXPECT_TRUE(ReadASFText(asf, text)) << text;
    return asf;
}

TEST(AMCChecks, ChannelsAgainstTheSkeleton)
{
    KaASF asf = CheckSkeleton();
    // Sample 1 leaves out n and s of bone b. Sample 2 swaps the channels of hips and gives b an x
    // that the skeleton lacks. The skeleton has no ghost at all.
    std::istringstream in(":version 2.1\n:fully-specified-by-channel\n:samples\n1\nhips tx=1 rx=2\nb rz=1 on=1\n"
                          "ghost q=1\n2\nhips rx=1 tx=2\nb rz=1 on=1 n=2 s=3 x=4\nghost\n");
    KaAMC amc;
    amc.read(in, KtStr());
    ASSERT_TRUE(TakeMessages().empty());
    // With true, each kind of mismatch gets one message that names its nodes over both samples;
    // with false, a single message names b in sample 1.
    amc.checkChannels(asf, true);
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {"The reference ASF channel order for the following bones do not match the AMC: hips",
            "The reference ASF specifies fewer channels for the following bones than exist in the AMC: b ghost",
            "The reference ASF specifies more channels for the following bones than exist in the AMC: b",
            "The following bones are specified in the amc but don't have channels in the reference ASF: ghost"}));
    amc.checkChannels(asf, false);
    EXPECT_EQ(TakeMessages(),
        std::vector<std::string> {"The ASF-REFERENCE specifies more channels for \"b\" than exist "
                                  "in the amc for sample 1."});
}

TEST(AMCChecks, AttributesTakeTheirDeclaredKinds)
{
    KaASF asf = CheckSkeleton();
    // The values of b stand for rz, on, n and s in turn. Sample 1 gives a quoted 7 for the int and
    // a 5 for the string; sample 2 gives a word that is no boolean.
    std::istringstream in(":version 2.1\n:fully-specified\n:samples\n1\nhips 1 2\nb 1 yes \"7\" 5\n2\nhips 1 2\n"
                          "b 1 maybe 2 \"t\"\n3\nhips 1 2\nb 1 Off unknown w\n");
    KaAMC amc;
    amc.read(in, KtStr());
    ASSERT_TRUE(TakeMessages().empty());
    amc.applySkeleton(asf);
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {"Converted amc attr values to expected types.",
            "The following roots/bones do not specify expected string values for one or more attributes: b",
            "The following roots/bones do not specify expected int values for one or more attributes: b",
            "The following roots/bones do not specify expected bool values for one or more attributes: b"}));
    const std::vector<KaAMCChannelValue>& v1 = amc.samples[0].dofGroup("b")->values;
    EXPECT_EQ(v1[1].kind, KaAMCChannelValue::Bool);
    // A value that does not fit is replaced by the empty one of its declared kind: 0, false or an
    // empty string.
    EXPECT_EQ(v1[1].value, 1.0);
    EXPECT_EQ(v1[2].kind, KaAMCChannelValue::Int);
    EXPECT_EQ(v1[2].value, 0.0);
    EXPECT_EQ(v1[3].text, "");
    EXPECT_EQ(amc.samples[1].dofGroup("b")->values[1].value, 0.0);
    EXPECT_EQ(amc.samples[2].dofGroup("b")->values[1].value, 0.0);
    // The word unknown keeps its meaning in an int attribute and does not become 0.
    EXPECT_TRUE(amc.samples[2].dofGroup("b")->values[2].unknown);

    // A letter among a node's DOF values stops the conversion.
    std::istringstream bad(":version 2.1\n:fully-specified\n:samples\n1\nhips 1 2x\n");
    KaAMC wrong;
    wrong.read(bad, KtStr());
    ASSERT_TRUE(TakeMessages().empty());
    wrong.applySkeleton(asf);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Invalid value of 2x for hips dof."});
}

TEST(AMCChecks, OldDataFindsItsRootUnderRoot)
{
    KaASF asf = CheckSkeleton("2.1", "pelvis");
    // Data without a :version line calls the root "root" whatever name the skeleton gives it. The
    // complaint about the second value shows that the line was matched with pelvis.
    std::istringstream in(":fully-specified\n:degrees\n1\nroot 1 \"two\"\n");
    KaAMC amc;
    amc.read(in, KtStr());
    ASSERT_TRUE(TakeMessages().empty());
    amc.applySkeleton(asf);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Invalid value of \"two\" for root dof."});
}

TEST(AMCReader, ATruncatedLastFrameFailsTheReferenceCheck)
{
    std::string text = ReadFileText(PIXREEL_TEST_DATA "/exchange/full.amc");
    // The cut falls before the last ry channel, so root is short of channels in sample 3. Reading
    // alone finds this, because the file embeds its reference skeleton.
    text.resize(text.rfind(" ry="));
    std::istringstream in(text);
    KaAMC amc;
    amc.read(in, KtStr());
    EXPECT_EQ(TakeMessages(),
        std::vector<std::string> {"The ASF-REFERENCE specifies more channels for \"root\" than "
                                  "exist in the amc for sample 3."});
}

} // namespace

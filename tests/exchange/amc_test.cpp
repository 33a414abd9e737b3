/*
 * Runs the AMC reader and writer over whole motions: a recorded one, two fixtures and many short
 * texts written in the tests. Motions are read, written and read again to show that nothing
 * compared is lost, and broken texts must fail with exact messages and leave no samples behind.
 * The helpers report failure through the shared message list, so a test empties it with
 * TakeMessages before the next read whose result it relies on. The last tests deal with large or
 * endless input and with numbers beyond an int.
 */
#include "exchange/amc.h"

#include "exchange/asf.h"
#include "exchange_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// PIXREEL_TEST_DATA has to be a string literal, since it is joined with the path at compile time.
const std::string kData = PIXREEL_TEST_DATA "/exchange/";
const std::string kRealMotion = PIXREEL_TEST_DATA "/real/asf-amc/walking.amc";
const std::string kRealSkeleton = PIXREEL_TEST_DATA "/real/asf-amc/skeleton.asf";

// True when no error is pending afterwards. The list is not emptied first, so a message left over
// from an earlier step makes a good read look failed; callers take the messages between reads. A
// skip above 0 leaves out that fraction of the samples.
bool ReadAMCText(KaAMC& amc, const std::string& text, float skip = 0.0f)
{
    std::istringstream in(text);
    amc.read(in, KtStr("/data"), skip);
    return !gMessageList.errorPending();
}

std::string WriteAMCText(const KaAMC& amc)
{
    std::ostringstream out;
    amc.write(out);
    return out.str();
}

// Answers NAN when the sample, the node or the index is missing. NAN equals nothing, itself
// included, so EXPECT_EQ on a missing value fails instead of passing by chance. The cast is there
// because sample() is not const.
double Value(const KaAMC& amc, int number, const char* node, int i)
{
    const KaAMCSample* s = const_cast<KaAMC&>(amc).sample(number);
    const KaAMCDOFGroup* g = s ? s->dofGroup(node) : nullptr;
    return g && i < int(g->values.size()) ? g->values[size_t(i)].value : NAN;
}

// Compares headers by the fields that compare looks at, then the samples in their stored order.
// The sizes are asserted before the loops index both sides; a failed assertion leaves this helper
// but not the test that called it.
void ExpectMotionsEqual(const KaAMC& a, const KaAMC& b)
{
    std::vector<KaAMCHeader::Difference> d;
    a.header.compare(b.header, d);
    EXPECT_TRUE(d.empty()) << "first difference " << (d.empty() ? -1 : int(d[0]));
    EXPECT_EQ(a.nameTable.names, b.nameTable.names);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const KaAMCSample& sa = a.samples[i];
        const KaAMCSample& sb = b.samples[i];
        EXPECT_EQ(sa.number, sb.number);
        EXPECT_EQ(sa.tags, sb.tags);
        EXPECT_EQ(sa.timecodes, sb.timecodes);
        ASSERT_EQ(sa.dofGroups.size(), sb.dofGroups.size());
        for (size_t g = 0; g < sa.dofGroups.size(); ++g) {
            EXPECT_EQ(sa.dofGroups[g].name, sb.dofGroups[g].name);
            EXPECT_EQ(sa.dofGroups[g].values, sb.dofGroups[g].values)
                << sa.number << " " << sa.dofGroups[g].name.c_str();
        }
    }
}

TEST(AMCReader, ReadsTheRealMotionAgainstItsSkeleton)
{
    KaAMC amc;
    amc.readFile(kRealMotion.c_str());
    ASSERT_EQ(TakeMessages(), std::vector<std::string> {});
    // The version 1.1 layout has no :version line. Format 0 is one line of plain values for each
    // node, and angle code 1 stands for degrees.
    EXPECT_FLOAT_EQ(amc.header.version, 1.1f);
    EXPECT_EQ(amc.header.dataFormat, 0);
    EXPECT_EQ(amc.header.angleUnit.code, 1);
    ASSERT_EQ(amc.samples.size(), 1741u);
    EXPECT_EQ(amc.samples.back().number, 1741);
    ASSERT_EQ(amc.nameTable.names.size(), 28u);
    // The file's lines after "1000": root 0.0126609 0.895134 2.77088 -174.392
    // 6.92511 -177.677, LeftAnkleJoint 6.20554 11.4119 4.38352.
    EXPECT_EQ(Value(amc, 1000, "root", 0), 0.0126609);
    // The comparison is exact on purpose: a value that had passed through single precision would
    // no longer equal the literal.
    EXPECT_EQ(Value(amc, 1000, "root", 5), -177.677);
    // Node names are found whatever their case.
    EXPECT_EQ(Value(amc, 1000, "leftanklejoint", 1), 11.4119);
    EXPECT_EQ(Value(amc, 1, "UpperSpineJoint", 2), -3.77676);

    KaASF asf;
    asf.readFile(kRealSkeleton.c_str());
    ASSERT_TRUE(TakeMessages().empty());
    // Every line of every sample carries its node's DOFs.
    for (const KaAMCSample& s : amc.samples)
        for (const KaAMCDOFGroup& g : s.dofGroups) {
            const KaASFNode* node = asf.findNode(g.name.c_str());
            ASSERT_TRUE(node) << g.name.c_str();
            EXPECT_EQ(g.values.size(), node->dofs.dofs.size());
        }
    // Until now the motion knew nothing of the skeleton. Applying it fills header.units with the
    // skeleton's length unit and gives the DOF values their Float kind; no message means that the
    // values fitted.
    amc.applySkeleton(asf);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(amc.header.units->length, asf.length);
    EXPECT_EQ(amc.samples[0].dofGroups[0].values[0].kind, KaAMCChannelValue::Float);
}

TEST(AMCReader, WrittenMotionsReadBackEqual)
{
    // The three files cover both layouts: values by position in version 1.1, and named channels in
    // the version 2.2 fixture.
    for (const std::string& path : {kRealMotion, kData + "excerpt.amc", kData + "full.amc"}) {
        SCOPED_TRACE(path);
        KaAMC amc;
        amc.readFile(path.c_str());
        ASSERT_EQ(TakeMessages(), std::vector<std::string> {});
        std::string text = WriteAMCText(amc);
        ASSERT_TRUE(TakeMessages().empty());
        KaAMC back;
        ASSERT_TRUE(ReadAMCText(back, text)) << text.substr(0, 2000);
        EXPECT_TRUE(TakeMessages().empty());
        // The embedded reference is written from its skeleton, so its text
        // differs; the skeletons compare equal.
        back.header.asfReference = amc.header.asfReference;
        ExpectMotionsEqual(amc, back);
        if (amc.header.referenceSkeleton)
            ExpectSkeletonsEqual(*amc.header.referenceSkeleton, *back.header.referenceSkeleton);
    }
}

TEST(AMCReader, ReadsEveryPartOfVersion22)
{
    KaAMC amc;
    amc.readFile((kData + "full.amc").c_str());
    ASSERT_EQ(TakeMessages(), std::vector<std::string> {});
    const KaAMCHeader& h = amc.header;
    EXPECT_EQ(h.comment, "# A hand-made version 2.2 motion\n# with two comment lines.\n");
    EXPECT_EQ(h.name, "full_motion");
    EXPECT_EQ(h.samplesPerSecond, 30.0f);
    EXPECT_EQ(h.sampleOffset, 2);
    EXPECT_FALSE(h.startUnknown);
    EXPECT_EQ(h.endFrame, 3.0f);
    EXPECT_EQ(h.documentation, "Walks a little.");
    EXPECT_EQ(h.lengthUnit, (KaUnitSpec {1.0f, true, 2}));
    EXPECT_EQ(h.massUnit.code, 0);
    ASSERT_EQ(h.timecodeSpecs.size(), 2u);
    EXPECT_TRUE(h.timecodeSpecs[0].dropFrame);
    EXPECT_FALSE(h.timecodeSpecs[0].dropFrameUnknown);
    EXPECT_EQ(h.timecodeSpecs[0].bodies, (std::vector<KtStr> {"root", "arm"}));
    EXPECT_TRUE(h.timecodeSpecs[1].rateUnknown);
    ASSERT_EQ(h.scales.size(), 1u);
    EXPECT_EQ(h.scales[0].name, "arm");
    // A global entry has a null name, where the entry for one bone above carries the name "arm".
    EXPECT_TRUE(h.asfScales[0].name.isNull());
    EXPECT_EQ(h.rotateOffsets[0].axisOrder[0], 3);
    EXPECT_EQ(h.translateOffsets[0].z, 3.0f);
    ASSERT_EQ(h.constants.size(), 2u);
    // Constants are stored without their quotes and escapes, so the value holds real quotes, and
    // the next one single backslashes.
    EXPECT_EQ(h.constants[0].value, "first \"good\" one");
    EXPECT_EQ(h.constants[1].value, "c:\\motion\\");
    ASSERT_TRUE(h.referenceSkeleton);
    EXPECT_EQ(h.referenceSkeleton->bones.size(), 1u);
    EXPECT_EQ(h.dataFormat, 1);

    ASSERT_EQ(amc.samples.size(), 3u);
    const KaAMCSample& s1 = amc.samples[0];
    ASSERT_EQ(s1.tags.size(), 1u);
    EXPECT_EQ(s1.tags[0].name, "take");
    EXPECT_EQ(s1.tags[0].value, "2");
    EXPECT_EQ(amc.samples[1].tags[0].value, "calm");
    ASSERT_EQ(s1.timecodes.size(), 2u);
    EXPECT_TRUE(s1.timecodes[0].dropFrame);
    EXPECT_TRUE(s1.timecodes[1].unknown);
    EXPECT_FLOAT_EQ(amc.samples[1].timecodes[0].subFrame, 0.25f);
    KtTimecodeFields f;
    KtUnpackTimecode(amc.samples[2].timecodes[0].timecode, f);
    EXPECT_EQ(f.hours, 10);
    EXPECT_EQ(f.frames, 2);
    // Sample 3 lists its nodes in another order.
    const KaAMCDOFGroup* arm = amc.samples[2].dofGroup("ARM");
    ASSERT_TRUE(arm);
    // The groups keep the order of the first sample, so arm is at index 1 here too, although its
    // line comes earlier in the file.
    EXPECT_EQ(arm, &amc.samples[2].dofGroups[1]);
    // A bare word is a value of its own kind until a skeleton says what the attribute should be.
    EXPECT_TRUE(arm->values[1].unknown == false && arm->values[1].kind == KaAMCChannelValue::UserDefined);
    EXPECT_EQ(arm->values[0].name, "rx");
    EXPECT_EQ(Value(amc, 2, "root", 0), 0.1);

    // Against the reference: weight is an int attribute.
    amc.applySkeleton(*h.referenceSkeleton);
    // The word in sample 3 does not fit the int attribute and gives the second message, while the
    // values that fit change kind without a complaint of their own.
    std::vector<std::string> m = TakeMessages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1], "The following roots/bones do not specify expected int values for one or more attributes: arm");
    EXPECT_EQ(amc.samples[0].dofGroup("arm")->values[1].kind, KaAMCChannelValue::Int);
}

// The index finds a sample's groups as dofGroup does: the first whose name
// is the same but for case; a group without a name is never found.
TEST(AMCGroupIndex, FindsTheGroupsAsTheSampleDoes)
{
    // The list mixes a null name, an empty name and two names that differ in case alone, so that
    // position, case and missing names all matter to the lookup.
    KaAMCSample sample;
    for (const char* name : {"hips", static_cast<const char*>(nullptr), "Arm", "ARM", "arm_2", ""}) {
        sample.dofGroups.emplace_back();
        if (name)
            sample.dofGroups.back().name = name;
    }
    const KaAMCGroupIndex index(sample);
    // dofGroup serves as the reference: the distance of its answer from the first group must equal
    // the index found. "arm" gives 2, the first of the two spellings.
    for (const char* name : {"hips", "HIPS", "arm", "ARM", "Arm_2", "", "leg", static_cast<const char*>(nullptr)}) {
        const KaAMCDOFGroup* g = sample.dofGroup(name);
        EXPECT_EQ(index.find(name), g ? int(g - sample.dofGroups.data()) : -1) << (name ? name : "(null)");
    }
    KaAMCSample other = sample;
    EXPECT_TRUE(index.fits(other));
    // A change of case alone breaks the fit, although lookup ignores case; so does a missing last
    // group.
    other.dofGroups[3].name = "arm";
    EXPECT_FALSE(index.fits(other));
    other = sample;
    other.dofGroups.pop_back();
    EXPECT_FALSE(index.fits(other));
}

TEST(AMCReader, SkipsAFractionOfTheSamples)
{
    std::string text = ":fully-specified\n:degrees\n";
    for (int i = 1; i <= 10; ++i)
        text += std::to_string(i) + "\nroot " + std::to_string(i) + " 0 0\n";
    // The first sample is kept in all four cases. A fraction of 0.5 then keeps one sample in two,
    // 0.75 keeps one in four, which gives 1, 5 and 9, and 1 keeps nothing more.
    struct Case {
        float fraction;
        std::vector<int> numbers;
    } cases[] = {
        {0.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {0.5f, {1, 3, 5, 7, 9}},
        {0.75f, {1, 5, 9}},
        {1.0f, {1}},
    };
    for (const Case& c : cases) {
        KaAMC amc;
        ASSERT_TRUE(ReadAMCText(amc, text, c.fraction));
        std::vector<int> numbers;
        for (const KaAMCSample& s : amc.samples)
            numbers.push_back(s.number);
        EXPECT_EQ(numbers, c.numbers) << c.fraction;
        // The root value repeats the sample number, so values taken from a skipped neighbour would
        // show.
        EXPECT_EQ(Value(amc, numbers.back(), "root", 0), numbers.back());
    }
}

TEST(AMCReader, ValuesOfVersion11Lines)
{
    KaAMC amc;
    // A backslash at the end of a line joins the next one to it, so root has three values. On the
    // line of b, the text from # on is a comment, and the empty pair of quotes still counts as a
    // value, which makes four.
    ASSERT_TRUE(ReadAMCText(amc,
        ":fully-specified\n:radians\n1\nroot 1 2 \\\n3\nb unknown \"q s\" \"\" word #c\n"
        "2\nb 1 2\\\n3\n"));
    const KaAMCDOFGroup* root = amc.samples[0].dofGroup("root");
    ASSERT_EQ(root->values.size(), 3u);
    EXPECT_EQ(root->values[2].value, 3.0);
    EXPECT_TRUE(root->values[0].name.isNull());
    const KaAMCDOFGroup* b = amc.samples[0].dofGroup("b");
    ASSERT_EQ(b->values.size(), 4u);
    EXPECT_TRUE(b->values[0].unknown);
    EXPECT_EQ(b->values[1].kind, KaAMCChannelValue::String);
    EXPECT_EQ(b->values[1].text, "q s");
    EXPECT_EQ(b->values[2].text, "");
    EXPECT_EQ(b->values[3].kind, KaAMCChannelValue::UserDefined);
    // "1 2\" and "3" join to 1 and 23; the missing root keeps an empty group.
    const KaAMCDOFGroup* b2 = amc.samples[1].dofGroup("b");
    ASSERT_EQ(b2->values.size(), 2u);
    EXPECT_EQ(b2->values[1].value, 23.0);
    EXPECT_TRUE(amc.samples[1].dofGroup("root")->values.empty());
}

TEST(AMCReader, BrokenFilesGiveTheMessages)
{
    // A text with no messages must read without error. The others end in a general message, with
    // the cause after it in the list. Some rules show in the rows: a node that sample 1 lacks is
    // refused in sample 2; a repeated sample number is found next to its twin and also further on;
    // channel names clash whatever their case, so ab.c and AB.C collide while Ab:c is a name of
    // its own.
    struct Case {
        std::string text;
        std::vector<std::string> messages; // newest first
    } cases[] = {
        {"", {"Unable to read AMC header.", "Error reading file."}},
        {":degrees\n1\nroot 0\n", {"Unable to read AMC header.", "Expecting :fully-specified."}},
        {":fully-specified\n1\nroot 0\n", {"Unable to read AMC header.", "Expecting :degrees or :radians."}},
        {":version 2.2\n:fully-specified\n1\nroot 0\n", {"Unable to read AMC header.", "Expecting :samples."}},
        {":version 2.0\n", {"Unable to read AMC header.", "Unsupported AMC version (2.00)."}},
        {":sample-offset 3\n", {"Unable to read AMC header.", "Unrecognized key word \"sample-offset\"."}},
        {":\n", {"Unable to read AMC header.", "Expected key word after \":\".\n"}},
        {":version 2.1\n:scale 2\n:scale 3\n",
            {"Unable to read AMC header.", "A global scale factor can only be specified once."}},
        {":version 2.1\n:frame-range 10 5 30\n",
            {"Unable to read AMC header.", "The end frame cannot be before the start frame for :frame-range."}},
        {":version 2.1\n:timecode-specification\n  main df\n:samples\n",
            {"Unable to read AMC header.", "Unable to read :timecode-specification section.",
                "Invalid value specified for base rate of timecode (df)."}},
        {":version 2.1\n:rotate-offset 1 2\n",
            {"Unable to read AMC header.", "Unable to read the offset vector for :rotate-offset.",
                "Expecting value for z."}},
        {":fully-specified\n:degrees\n1\nroot 1 2x 3\n", {}},
        {":fully-specified\n:degrees\n1\nroot 1 \"2 3\n",
            {"Unable to read sample.", "Unable to read values for \"root\", sample 1.",
                "Expected ending double quote for string value."}},
        {":fully-specified\n:degrees\n1\nroot 1 nan\n",
            {"Unable to read sample.", "Unable to read values for \"root\", sample 1.",
                "Invalid floating point value (nan)."}},
        {":fully-specified\n:degrees\n1\nroot 1\n2\nroot 1\nneck 2\n",
            {"Unable to read sample.", "Unexpected root/bone name \"neck\" in sample 2."}},
        {":fully-specified\n:degrees\n5\nroot 1\n5\nroot 2\n", {"Sample 5 specified more than once."}},
        {":fully-specified\n:degrees\n1\nroot 1\n3\nroot 1\n1\nroot 1\n", {"Sample 1 specified more than once."}},
        {":fully-specified\n:degrees\n0\nroot 1\n",
            {"Unable to read sample.", "Invalid sample number \"0\". Sample numbers cannot be less than 1."}},
        {":fully-specified\n:degrees\nroot 1\n", {"Unable to read sample.", "Unable to read sample number."}},
        {":version 2.2\n:timecode-specification\n  a 30 root\n  b 25\n:samples\n1 10:00:00:00\nroot 1\n",
            {"Unable to read sample.", "Expecting timecode stream \"b\" value for sample 1."}},
        {":version 2.1\n:fully-specified-by-channel\n:samples\n1\nroot tx=1 tx=2\n",
            {"Unable to read sample.", "Unable to read values for \"root\", sample 1.",
                "Channel name \"tx\" used more than once."}},
        {":version 2.1\n:fully-specified-by-channel\n:samples\n1\nroot  ab.c=1   Ab:c=2 AB.C=\"x\"\n",
            {"Unable to read sample.", "Unable to read values for \"root\", sample 1.",
                "Channel name \"AB.C\" used more than once."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KaAMC amc;
        bool ok = ReadAMCText(amc, c.text);
        std::vector<std::string> m = TakeMessages();
        EXPECT_EQ(ok, c.messages.empty());
        EXPECT_EQ(m, c.messages);
        // A failed read gives up the samples it had already taken, even where the error comes in
        // the last one.
        if (!ok) {
            EXPECT_TRUE(amc.samples.empty());
        }
    }
    // A letter among the numbers is a word of its own kind.
    KaAMC amc;
    // The reader accepts 2x because without a skeleton it cannot tell that a number belongs there.
    ASSERT_TRUE(ReadAMCText(amc, ":fully-specified\n:degrees\n1\nroot 1 2x 3\n"));
    EXPECT_EQ(amc.samples[0].dofGroups[0].values[1].kind, KaAMCChannelValue::UserDefined);
    EXPECT_EQ(amc.samples[0].dofGroups[0].values[1].text, "2x");
}

TEST(AMCReader, AByteOrderMarkIsSkipped)
{
    for (const char* name : {"excerpt.amc", "full.amc"}) {
        SCOPED_TRACE(name);
        const std::string text = ReadFileText(kData + name);
        KaAMC plain, marked;
        ASSERT_TRUE(ReadAMCText(plain, text));
        // The three bytes are the UTF-8 byte order mark. If they stayed in the text, the first
        // line would not be recognised as a comment or keyword.
        ASSERT_TRUE(ReadAMCText(marked, "\xEF\xBB\xBF" + text)) << TakeMessages()[0];
        // Keeps one fixture's messages from making the next read look failed.
        TakeMessages();
        ExpectMotionsEqual(plain, marked);
    }
}

TEST(AMCReader, SamplesOutOfOrderAreFoundByNumber)
{
    KaAMC amc;
    ASSERT_TRUE(ReadAMCText(amc, ":fully-specified\n:degrees\n3\nroot 3\n1\nroot 1\n2\nroot 2\n"));
    // The samples stay in file order, 3, 1, 2, so a sample's position says nothing about its
    // number; lookup has to go by the number itself.
    EXPECT_EQ(amc.samples[0].number, 3);
    for (int n : {1, 2, 3})
        EXPECT_EQ(Value(amc, n, "root", 0), n);
}

TEST(AMCReader, TheFilePathComesLast)
{
    KaAMC amc;
    amc.readFile("/nonexistent/walk.amc");
    std::vector<std::string> m = TakeMessages();
    ASSERT_FALSE(m.empty());
    // An error already in the list must neither stop a good read nor be removed by it.
    KtPushError("An older error.");
    amc.readFile((kData + "excerpt.amc").c_str());
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"An older error."});
    EXPECT_EQ(amc.samples.size(), 3u);
}

TEST(AMCReader, TruncatedFixturesFailCleanly)
{
    for (const std::string& path : {kData + "excerpt.amc", kData + "full.amc"}) {
        std::string text = ReadFileText(path);
        // Takes the first line that starts with 1 as the first sample, so an earlier line starting
        // with 1 would move this border. Without a match, npos + 1 wraps to 0 and the header
        // branch below is not entered.
        size_t samples = text.find("\n1") + 1;
        for (const std::string& cut : Truncations(text)) {
            KaAMC amc;
            bool ok = ReadAMCText(amc, cut);
            TakeMessages();
            // Cuts in the header fail; cuts among the samples may read the
            // samples before the cut.
            if (cut.size() < samples) {
                EXPECT_FALSE(ok) << cut;
            } else if (ok) {
                EXPECT_LE(amc.samples.size(), 3u);
            }
        }
    }
}

TEST(AMCWriter, WritesHeadersOfEachVersion)
{
    KaAMC amc;
    amc.header.version = 2.2f;
    // Version 2 headers carry a :version line with two decimals and a :samples line. Version 1.1
    // has neither, but names its angle unit by a keyword of its own; code 2 is radians.
    EXPECT_EQ(WriteAMCText(amc), ":version 2.20\n:fully-specified\n:samples\n");
    amc.header.version = 1.1f;
    amc.header.angleUnit.code = 2;
    amc.header.dataFormat = 1;
    EXPECT_EQ(WriteAMCText(amc), ":fully-specified-by-channel\n:radians\n");
    amc.header.version = 2.1f;
    amc.header.angleUnit.code = 0;
    // With false, the factor divides the unit: 10 and code 1 come out as mm/10.
    amc.header.lengthUnit = {10.0f, false, 1};
    KaAMCTimecodeSpec spec;
    spec.stream = "tc";
    spec.rateUnknown = false;
    spec.baseRate = 29.97f;
    spec.dropFrameUnknown = false;
    spec.dropFrame = true;
    amc.header.timecodeSpecs.push_back(spec);
    std::string text = WriteAMCText(amc);
    // The rate is written with three decimals, and df marks drop frame.
    EXPECT_NE(text.find(":units\n  length mm/10\n"), std::string::npos) << text;
    EXPECT_NE(text.find(":timecode-specification\n  tc 29.970df\n"), std::string::npos) << text;
}

TEST(AMCWriter, RefusesNonFiniteValuesAndKeepsTheFile)
{
    KaAMC amc;
    ASSERT_TRUE(ReadAMCText(amc, ":fully-specified\n:degrees\n1\nroot 1 2 3\n"));
    std::string path = std::string(PIXREEL_BINARY_DIR) + "/refused.amc";
    // Puts known text in the file, to show later that a refused save has not touched it.
    FILE* f = fopen(path.c_str(), "w");
    fputs("kept", f);
    fclose(f);
    // Two bad values in one bone give a single message for the bone, one for the sample and one
    // for the whole save.
    amc.samples[0].dofGroups[0].values[1].value = NAN;
    amc.samples[0].dofGroups[0].values[2].value = INFINITY;
    amc.writeFile(path.c_str());
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {
            "The AMC data one or more invalid floating point values, save aborted.  The existing "
            "file \""
                + path + "\" has not be overwritten.",
            "Invalid floating point value in sample 1.", "Bone \"root\" has an invalid floating point value."}));
    EXPECT_EQ(ReadFileText(path), "kept");
    amc.samples[0].dofGroups[0].values[1].value = 2.0;
    amc.samples[0].dofGroups[0].values[2].value = 3.0;
    // Once the values are finite again, the same call replaces the old text. A blank follows each
    // value, the last one included.
    amc.writeFile(path.c_str());
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(ReadFileText(path), ":fully-specified\n:degrees\n1\nroot 1 2 3 \n");
    remove(path.c_str());
}

TEST(AMCWriter, NodeCountsMustAgree)
{
    KaAMC amc;
    ASSERT_TRUE(ReadAMCText(amc, ":fully-specified\n:degrees\n1\nroot 1\nb 2\n2\nroot 1\nb 3\n"));
    // Sample 2 now has one group fewer than sample 1. The writer reports it but goes on, and
    // writes the groups that are left.
    amc.samples[1].dofGroups.pop_back();
    std::string text = WriteAMCText(amc);
    EXPECT_EQ(TakeMessages(),
        std::vector<std::string> {"The number of skeleton nodes in sample 2 differs from the "
                                  "number of skeleton nodes in previous samples."});
    EXPECT_NE(text.find("2\nroot 1 \n"), std::string::npos);
}

TEST(AMCWriter, StringValuesAndTagsReadBack)
{
    KaAMC amc;
    // Behind the C++ escapes the file text is "x \"q\" \\", which reads as x, a quoted q and one
    // backslash. The writer has to escape both characters again for the second read to agree.
    ASSERT_TRUE(
        ReadAMCText(amc, ":version 2.1\n:fully-specified-by-channel\n:samples\n1\nroot a=\"x \\\"q\\\" \\\\\"\n"));
    const KaAMCChannelValue& v = amc.samples[0].dofGroups[0].values[0];
    EXPECT_EQ(v.text, "x \"q\" \\");
    amc.samples[0].tags.push_back({"note", "say \"hi\""});
    std::string text = WriteAMCText(amc);
    KaAMC back;
    ASSERT_TRUE(ReadAMCText(back, text)) << text;
    EXPECT_EQ(back.samples[0].dofGroups[0].values[0].text, "x \"q\" \\") << text;
    EXPECT_EQ(back.samples[0].tags, amc.samples[0].tags) << text;
}

} // namespace

namespace {

TEST(AMCReader, LongCommentLinesAfterAKeywordAreDroppedWhole)
{
    // Read in pieces of 128 characters, the rest of such a line would be
    // taken for a keyword line.
    std::string text = ":fully-specified\n# kept\n#" + std::string(200, 'x') + " :radians\n:degrees\n1\nroot 1\n";
    KaAMC amc;
    ASSERT_TRUE(ReadAMCText(amc, text));
    // The long line holds ":radians" after its first 200 characters. Had any part of it been read
    // as a keyword, the code would be 2; the comment shows that the short line is kept and the
    // long one is not.
    EXPECT_EQ(amc.header.angleUnit.code, 1);
    EXPECT_EQ(amc.header.comment, "# kept\n");
    // A keyword far longer than such a piece must still reach the message whole.
    std::string keyword(5000, 'k');
    EXPECT_FALSE(ReadAMCText(amc, ":" + keyword + "\n"));
    // The first message is the general one about the header.
    EXPECT_EQ(TakeMessages()[1], "Unrecognized key word \"" + keyword + "\".");
}

TEST(AMCReader, HeaderAndFirstSampleOnly)
{
    const std::string path = kData + "full.amc";
    KaAMCHeader header({1.0f, true, 0}, {1.0f, true, 0}, {1.0f, true, 0});
    EXPECT_TRUE(KaReadAMCHeaderFile(path.c_str(), &header, true));
    EXPECT_EQ(header.name, "full_motion");
    // Reading the header alone fills in the name but makes no skeleton from the embedded
    // reference; reading the first sample below does.
    EXPECT_FALSE(header.referenceSkeleton);
    KaAMC amc;
    amc.readFirstSample(path.c_str());
    ASSERT_TRUE(TakeMessages().empty());
    ASSERT_EQ(amc.samples.size(), 1u);
    EXPECT_TRUE(amc.header.referenceSkeleton);
    // The file is opened before the header is needed, so a null header still gives the plain
    // message about opening.
    EXPECT_FALSE(KaReadAMCHeaderFile("/nonexistent.amc", nullptr, true));
    EXPECT_EQ(TakeMessages()[0], "Unable to open \"/nonexistent.amc\".");
}

// A base rate beyond an int overflowed the rounding of the timecode value
// reader: the sanitizers abort, a release build read the file.
TEST(AMCReader, TimecodeRatesBeyondAnIntAreRefused)
{
    // The last rate is one more than the largest 32-bit int. The two others carry an exponent, and
    // the message repeats the word with its suffix.
    for (const std::string rate : {"1e30", "3e9df", "2147483648--"}) {
        SCOPED_TRACE(rate);
        KaAMC amc;
        EXPECT_FALSE(ReadAMCText(amc,
            ":version 2.1\n:timecode-specification\n  main " + rate
                + "\n:fully-specified\n:samples\n1 01:00:00:00\nroot 1\n"));
        EXPECT_EQ(TakeMessages(),
            (std::vector<std::string> {"Unable to read AMC header.", "Unable to read :timecode-specification section.",
                "Invalid value specified for base rate of timecode (" + rate + ")."}));
    }
    // A spec filled in by code does not pass through the header reader, so the value reader has to
    // refuse such a rate by itself.
    KaAMCTimecodeSpec spec;
    spec.rateUnknown = false;
    spec.baseRate = 1e30f;
    std::istringstream in("01:00:00:00");
    KaAMCTimecodeValue value;
    bool adjusted = false;
    value.read(in, spec, adjusted);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Invalid value \"01:00:00:00\" for timecode."});
}

// Serves a version 1.1 header and then numbered samples up to a size, and
// counts what it served.
class EndlessSamples : public std::streambuf {
public:
    explicit EndlessSamples(size_t limit)
        : mLimit(limit)
    {
    }
    size_t served = 0;

protected:
    int_type underflow() override
    {
        // The limit is tested before a piece is made, so the total served can pass it by less than
        // one piece.
        if (served >= mLimit)
            return traits_type::eof();
        // The header goes in front of the first piece only; mNext carries the sample numbers on
        // from one piece to the next.
        mPiece = served == 0 ? ":fully-specified\n:degrees\n" : "";
        while (mPiece.size() < 4096)
            mPiece += std::to_string(mNext++) + "\nroot 1 2 3\n";
        served += mPiece.size();
        // The stream reads straight from mPiece, which therefore has to be a member. It is
        // refilled only after the stream has used it up.
        setg(&mPiece[0], &mPiece[0], &mPiece[0] + mPiece.size());
        // underflow shows the next character without consuming it. to_int_type keeps a character
        // from being mistaken for eof.
        return traits_type::to_int_type(mPiece[0]);
    }

private:
    size_t mLimit;
    long mNext = 1;
    std::string mPiece;
};

// The sample section was read whole into one string, so that a compressed
// file of a few MB holding gigabytes of line ends ended in bad_alloc.
TEST(AMCReader, SamplesAreReadAsAStream)
{
    // Offers up to 64 MiB but asks for one sample. Less than 1 MiB may be served, which fails if
    // the reader first gathers the whole input.
    EndlessSamples source(64 << 20);
    std::istream in(&source);
    KaAMC amc;
    amc.readFrom(in, KtStr("/data"), 1, 0.0f);
    EXPECT_TRUE(TakeMessages().empty());
    ASSERT_EQ(amc.samples.size(), 1u);
    EXPECT_EQ(amc.samples[0].dofGroups[0].values.size(), 3u);
    EXPECT_LT(source.served, size_t(1 << 20));
    // A second sample still reads after the first one's piece of input.
    EndlessSamples two(1 << 20);
    std::istream again(&two);
    amc.reset();
    // 20000 samples take about 329,000 characters, well inside the 1 MiB on offer, so the count
    // ends the read and not the end of the input.
    amc.readFrom(again, KtStr("/data"), 20000, 0.0f);
    EXPECT_TRUE(TakeMessages().empty());
    ASSERT_EQ(amc.samples.size(), 20000u);
    EXPECT_EQ(amc.samples.back().number, 20000);
}

// Whether the work ends within the time in a child process; the child's
// status is 0 when it does and answers true.
bool EndsInTime(int seconds, const std::function<bool()>& work)
{
    // A reader that never returns cannot be stopped from within, so the work runs in a child
    // process that can be killed. Its messages stay in the child.
    pid_t child = fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (child == 0)
        _exit(work() ? 0 : 1);
    // Twenty waits of 50 ms make one second, so 30 seconds are 600 looks at the child.
    for (int waited = 0; waited < seconds * 20; ++waited) {
        int status = 0;
        // A child ended by a signal counts as a failure, because WIFEXITED is false for it.
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(50000);
    }
    // The second wait collects the killed child, which would otherwise stay behind as a zombie.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

// The header fails at once on a device without end, and the drain that lets
// a decompressing program finish then read it for ever.
TEST(AMCReader, FirstSampleOfADeviceWithoutEndFails)
{
    for (const char* path : {"/dev/zero", "/dev/urandom"}) {
        // The pending error is looked up inside the child, since the parent's list does not
        // receive it.
        EXPECT_TRUE(EndsInTime(30, [&] {
            KaAMC amc;
            amc.readFirstSample(path);
            return gMessageList.errorPending();
        })) << path;
    }
}

// Sample numbers beyond an int were kept at its ends (99999999999 became
// 2147483647), wherever they stood.
TEST(AMCReader, SampleNumbersBeyondAnIntAreRefused)
{
    // The numbers lie beyond both ends of an int, and in the last text a good sample comes before
    // the bad one and is dropped with it.
    for (const char* text :
        {":fully-specified\n:degrees\n99999999999\nroot 1\n", ":fully-specified\n:degrees\n-99999999999999\nroot 1\n",
            ":fully-specified\n:degrees\n1\nroot 1\n2147483648\nroot 2\n"}) {
        SCOPED_TRACE(text);
        KaAMC amc;
        EXPECT_FALSE(ReadAMCText(amc, text));
        EXPECT_EQ(
            TakeMessages(), (std::vector<std::string> {"Unable to read sample.", "Unable to read sample number."}));
        EXPECT_TRUE(amc.samples.empty());
    }
    // Also where a sample is skipped.
    KaAMC amc;
    // 4294967297 is 2^32 + 1, which would turn into sample 1 if just its low 32 bits were kept.
    EXPECT_FALSE(ReadAMCText(amc, ":fully-specified\n:degrees\n1\nroot 1\n2\nroot 2\n4294967297\nroot 3\n", 0.5f));
    EXPECT_EQ(TakeMessages(), (std::vector<std::string> {"Unable to skip sample.", "Unable to read sample number."}));
    // The largest int itself is still a valid sample number.
    EXPECT_TRUE(ReadAMCText(amc, ":fully-specified\n:degrees\n2147483647\nroot 1\n"));
    EXPECT_EQ(amc.samples[0].number, 2147483647);
}

} // namespace

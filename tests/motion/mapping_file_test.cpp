/*
 * Checks reading, merging and writing of KaMapping files, which tell which system variables drive
 * the six degrees of freedom of each body. Small texts go through KaReadBodyMap, KaMapping::read
 * or readFile, and the outcome is compared as a description string or as the messages left in
 * gMessageList. That list is global, so it has to be cleared before each case whose messages are
 * examined. The include tests write several files to a scratch directory and let readFile merge
 * them; the writing tests read their output back.
 */
#include "motion/mapping.h"
#include "motion/mapping_file.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

const std::string kFixture = std::string(PIXREEL_TEST_DATA) + "/motion/mapping_three_bodies.map";

// The newest message, or an empty string when there is none. The characters are copied into the
// result before the statement ends, so they don't depend on how long the text object lives.
std::string Top() { return gMessageList.top() ? gMessageList.top()->text().c_str() : ""; }

// "rx=4" for a simple transform, "rz=c2.5[7*1,8*-1]" for a combination.
std::string Describe(const KaUnlockedBodyMap& map)
{
    // Transforms are printed in the order the map holds them, so comparing descriptions checks the
    // order as well as the variables. A simple transform with variable 0 prints as "ty=0".
    std::ostringstream out;
    for (const KaUnlockedTransform* t : map) {
        // The position is still 0 before the first transform, which therefore gets no leading
        // space.
        out << (out.tellp() > 0 ? " " : "") << KaDofName(t->getDofCode()).c_str() << "=";
        if (t->isSimple()) {
            out << t->sysVar();
            continue;
        }
        const KaSysVarComb* c = t->getSysVarComb();
        out << "c" << c->constant << "[";
        for (int i = 0; i < c->termCount(); ++i)
            out << (i ? "," : "") << c->ids[i] << "*" << c->coefficients[i];
        out << "]";
    }
    return out.str();
}

// Clears the shared message list on both sides of a test, so that no message leaks in from an
// earlier test or out to a later one.
class MappingFileTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
};

TEST_F(MappingFileTest, BodyMapRecords)
{
    // A record is a body id, six type codes giving the order, and six entries that always come as
    // tx ty tz rx ry rz, whatever that order is. An entry of -n is followed by a constant and n -
    // 1 id and coefficient pairs: "-3 0 7 1 8 -1" is constant 0 with two terms, "-1 2.5" a bare
    // constant. Driven transforms keep the given order, but undriven ones are moved: codes 6 4 5 1
    // 2 3 with zero translations come back with tx ty tz in front.
    struct Case {
        const char* text;
        const char* result; // the transforms, or the error
    } cases[] = {
        {"5\n4 5 6 1 2 3\n1 2 3 4 5 6\n", "rx=4 ry=5 rz=6 tx=1 ty=2 tz=3"},
        {"5 6 4 5 1 2 3 0 0 0 4 5 6", "tx=0 ty=0 tz=0 rz=6 rx=4 ry=5"},
        {"5\n1 2 3 4 5 6\n-1 2.5\n0\n0\n0\n0\n0\n", "tx=c2.5[] ty=0 tz=0 rz=0 ry=0 rx=0"},
        {"5\n1 2 3 4 5 6\n1\n2\n3\n4\n5\n-3 0 7 1 8 -1\n", "tx=1 ty=2 tz=3 rx=4 ry=5 rz=c0[7*1,8*-1]"},
        {"x", "Error reading body id\n"},
        {"-2\n1 2 3 4 5 6\n0 0 0 0 0 0", "Body id -2 is out of range (0 to 99999)."},
        {"100000\n1 2 3 4 5 6\n0 0 0 0 0 0", "Body id 100000 is out of range (0 to 99999)."},
        {"5\n1 2 3 4 5\n", "Cannot read transformation type for body id 5."},
        {"5\n1 2 7 4 5 6\n", "Invalid transformation type (7) for body id 5."},
        {"5\n1 1 3 4 5 6\n0 0 0 0 0 0", "Transformation type 1 is given twice for body id 5."},
        {"5\n1 2 3 4 5 6\nx", "Unable to read system variable id for transform #1, body 5."},
        {"5\n1 2 3 4 5 6\n0 0 0 0 0 2000000", "Invalid system variable id 2000000 for transform #6, body 5."},
        {"5\n1 2 3 4 5 6\n0 -2 x", "Unable to read constant for linear combination for transform #2, body 5."},
        {"5\n1 2 3 4 5 6\n0 -2 0.5 0 1",
            "Invalid system variable id in linear combination for transform #2, body id 5."},
        {"5\n1 2 3 4 5 6\n0 -2 0.5 3", "Cannot read sysvar/coefficent pair for transform #2, body id 5."},
        {"5\n1 2 3 4 5 6\n0 -2000000000 0.5 3 1", "Cannot read sysvar/coefficent pair for transform #2, body id 5."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        std::istringstream in(c.text);
        // The result is null on failure and otherwise belongs to the caller, hence the delete
        // below, which does nothing for null.
        KaUnlockedBodyMap* map = KaReadBodyMap(in);
        if (map)
            EXPECT_EQ(Describe(*map), c.result) << c.text;
        else
            EXPECT_EQ(Top(), c.result) << c.text;
        delete map;
    }
}

TEST_F(MappingFileTest, ReadsTheFixture)
{
    KaMapping m;
    EXPECT_TRUE(m.readFile(kFixture.c_str(), true));
    EXPECT_FALSE(gMessageList.hasMessages()) << Top();
    EXPECT_EQ(m.numSysVars, 9);
    EXPECT_EQ(m.bodyMaps.count(), 3);
    // Body maps are also reachable by body id, so ids 1 to 3 need four slots, with slot 0 empty,
    // although only three maps exist.
    EXPECT_EQ(m.numBodyMaps(), 4);
    EXPECT_EQ(m.bodyMap(0), nullptr);
    ASSERT_TRUE(m.bodyMap(1) && m.bodyMap(2) && m.bodyMap(3));
    EXPECT_EQ(Describe(*m.bodyMap(1)), "tx=1 ty=2 tz=3 rz=6 ry=5 rx=4");
    EXPECT_EQ(Describe(*m.bodyMap(2)), "tx=0 ty=0 rx=7 rz=c0[7*1,8*-1] ry=0 tz=c2.5[]");
    ASSERT_EQ(m.textureIndexMaps.count(), 1);
    ASSERT_EQ(m.blendEffectMaps.size(), 1u);
    EXPECT_EQ(m.getSliderSysVar("frown", "face"), 5);
    EXPECT_TRUE(KaIsMappingFile(kFixture.c_str()));
}

TEST_F(MappingFileTest, FileMessages)
{
    // Drives the six transforms with variables 1 to 6. A header of "6 1" therefore agrees with it,
    // and only the fault under test produces messages.
    const std::string body5 = "5\n1 2 3 4 5 6\n1 2 3 4 5 6\n";
    const std::string head = "Kor Graphic Mapping File\nv1.0\n";
    // The variable count is compared with the highest id in use: "10 1" with ids up to 8 reports
    // 8. Only major version 1 is accepted, so 1.5 passes while 0.9 and 2.0 fail. Section tags must
    // be in capitals, whereas keys inside an INCLUDE may be in mixed case, as Body_Id_Offset shows
    // by failing on its value and not on its name.
    struct Case {
        std::string text;
        std::vector<std::string> messages; // newest first, before readFile's own
    } cases[] = {
        {"Kor Graphic Mapping File, more\nv1.5\n6 1\n" + body5, {}},
        {head + "6 0\n", {"Mapping file specifies 6 variables, but actually uses 0 variables."}},
        {head + "10 1\n" + "5\n1 2 3 4 5 6\n1 2 3 4 5 8\n",
            {"Mapping file specifies 10 variables, but actually uses 8 variables."}},
        {"Kor Graphic Mapping File\nv2.0\n",
            {"Unable to read file.", "Invalid datafile.", "Unable to validate datafile header.",
                "Unsupported datafile version 2.00.  Application uses version 1.00."}},
        {"Kor Graphic Mapping File\nv0.9\n",
            {"Unable to read file.", "Invalid datafile.", "Unable to validate datafile header.",
                "Unsupported datafile version 0.90.  Application uses version 1.00."}},
        {head + "6 2\n" + body5 + body5, {"The mapping for body 5 is specified multiple times."}},
        {head + "6 2\n" + body5 + "x",
            {"Unable to read file.", "Unable to read Body Map.  Last successfully read body map was for body 5.",
                "Error reading body id\n"}},
        {head + "x", {"Error reading number of variables\n"}},
        {head + "6 x", {"Error reading number of bodies\n"}},
        {head + "6 1\n" + body5 + "INCLUDE {\n  FILE_NAME: x.map\n}\nBLEND_EFFECT_MAP {\n}\n",
            {"BLEND_EFFECT_MAP must be specified before IMPORT."}},
        {head + "6 1\n" + body5 + "OTHER: 1\n", {"Unable to read file.", "Invalid tag 'OTHER' in mapping file."}},
        {head + "6 1\n" + body5 + "material_texture_index_maps {\n  1 2\n}\n",
            {"Unable to read file.", "Invalid tag 'material_texture_index_maps' in mapping file."}},
        {head + "6 1\n" + body5 + "MATERIAL_TEXTURE_INDEX_MAPS {\n  0 2\n}\n",
            {"Unable to read material texture index maps.", "Invalid material id '0' specified."}},
        {head + "6 1\n" + body5 + "MATERIAL_TEXTURE_INDEX_MAPS {\n  1 x\n}\n",
            {"Unable to read material texture index maps.", "Invalid entry in material texture index maps."}},
        {head + "6 1\n" + body5
                + "BLEND_EFFECT_MAP {\n  SLIDER_GROUP: g\n  SLIDERS {\n    b 2\n    a 3\n    b 2\n  }\n}\n",
            {"Unable to blend effect map.", "Slider b appears multiple times with different mappings."}},
        {head + "6 1\n" + body5 + "BLEND_EFFECT_MAP {\n  SLIDERS {\n    a 3\n  }\n}\n",
            {"Unable to blend effect map.", "No SLIDER_GROUP specified in BLEND_EFFECT_MAP section."}},
        {head + "6 1\n" + body5 + "BLEND_EFFECT_MAP {\n  SLIDER_GROUP: g\n  SLIDERS {\n    a 0\n  }\n}\n",
            {"Unable to blend effect map.", "Invalid sysvar id '0' specified."}},
        {head + "6 1\n" + body5 + "INCLUDE {\n  BODY_ID_OFFSET: 1\n}\n",
            {"Unable to read include.", "No FILE_NAME specified."}},
        {head + "6 1\n" + body5 + "INCLUDE {\n  Body_Id_Offset: x\n}\n",
            {"Unable to read include.", "Invalid value for Body_Id_Offset.", "Invalid integer value."}},
    };
    ScratchDir dir;
    std::string path = dir.file("case.map");
    for (const Case& c : cases) {
        gMessageList.clear();
        dir.write("case.map", c.text);
        KaMapping m;
        // With false, includes are recorded but not opened, so the case that names x.map needs no
        // such file.
        bool ok = m.readFile(path.c_str(), false);
        std::vector<std::string> texts = MessageTexts();
        // The table lists messages without saying whether they amount to an error. The return
        // value has to agree with the pending error state, and only an error adds readFile's own
        // message on top, which is checked and removed before the comparison.
        bool isError = gMessageList.errorPending();
        EXPECT_EQ(ok, !isError) << c.text;
        if (isError) {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts[0], "Unable to read file '" + path + "'.") << c.text;
            texts.erase(texts.begin());
        }
        EXPECT_EQ(texts, c.messages) << c.text;
    }
}

class MappingIncludeTest : public MappingFileTest {
protected:
    // A mapping file of body maps with rx driven by the given variables.
    std::string file(const std::string& name, std::vector<std::pair<int, int>> bodies, const std::string& tail = "")
    {
        // The fourth entry belongs to rx, so each body uses a single variable. The declared
        // variable count is 0 whatever the bodies use; such a mismatch does not make readFile
        // fail.
        std::ostringstream text;
        text << "Kor Graphic Mapping File\nv1.0\n0 " << bodies.size() << "\n";
        for (auto [id, var] : bodies)
            text << id << "\n1 2 3 4 5 6\n0 0 0 " << var << " 0 0\n";
        return dir.write(name, text.str() + tail);
    }
    // Builds an INCLUDE block; extra holds complete lines that go inside the braces, such as an
    // offset.
    std::string include(const std::string& name, const std::string& extra = "")
    {
        return "INCLUDE {\n  file_name: " + dir.file(name) + "\n" + extra + "}\n";
    }
    ScratchDir dir;
};

TEST_F(MappingIncludeTest, DefaultOffsetsTakeConsecutiveRanges)
{
    // The highest variable in sub.map is 3 and the top file uses up to 8. The first include is
    // shifted by 8, giving 9 and 11, and the second by 11, giving 12 and 14. Body ids just add
    // their own offset, so 1 and 2 become 11 and 12, then 21 and 22.
    file("sub.map", {{1, 1}, {2, 3}});
    std::string top = file("top.map", {{1, 8}},
        include("sub.map", "  BODY_ID_OFFSET: 10\n") + include("sub.map", "  BODY_ID_OFFSET: 20\n"));
    KaMapping m;
    ASSERT_TRUE(m.readFile(top.c_str(), true)) << Top();
    // Merged includes are dropped from the list, as their body maps are now part of this mapping.
    EXPECT_EQ(m.includes.count(), 0);
    EXPECT_EQ(m.bodyMaps.count(), 5);
    EXPECT_EQ(m.bodyMap(11)->rxSysVar(), 9);
    EXPECT_EQ(m.bodyMap(12)->rxSysVar(), 11);
    EXPECT_EQ(m.bodyMap(21)->rxSysVar(), 12);
    EXPECT_EQ(m.bodyMap(22)->rxSysVar(), 14);
    EXPECT_EQ(m.numSysVars, 14);
}

TEST_F(MappingIncludeTest, RefusedMerges)
{
    file("sub.map", {{1, 1}});
    file("zero.map", {{0, 1}});
    // The top file has body 2 on variable 8. An offset of 5 turns variable 1 into 6, which nobody
    // uses but which lies within the range up to 8, and that is enough to refuse it. Body 1 +
    // 99999 passes the limit of 99999, and 1 + 1 meets the existing body 2. The sum 2147483647 + 1
    // does not fit a 32-bit int, so it must be formed in a wider type to be reported as
    // 2147483648.
    struct Case {
        std::string tail;
        std::string error;
    } cases[] = {
        {include("sub.map", "  SYSTEM_VARIABLE_ID_OFFSET: 5\n  BODY_ID_OFFSET: 4\n"),
            "The resulting mapping would have overlapping system variable ids."},
        {include("zero.map"), "The resulting body id 0 would be invalid."},
        {include("sub.map", "  BODY_ID_OFFSET: 99999\n"), "The resulting body id 100000 would be invalid."},
        {include("sub.map", "  BODY_ID_OFFSET: 1\n"),
            "The resulting mapping would contain two mappings for body id 2."},
        {include("sub.map", "  SYSTEM_VARIABLE_ID_OFFSET: 2147483647\n  BODY_ID_OFFSET: 4\n"),
            "The resulting system variable id 2147483648 would be invalid."},
        {include("missing.map"), "Unable to open \"" + dir.file("missing.map") + "\"."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        std::string top = file("top.map", {{2, 8}}, c.tail);
        KaMapping m;
        EXPECT_FALSE(m.readFile(top.c_str(), true)) << c.tail;
        std::vector<std::string> texts = MessageTexts();
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts[0], "Unable to read file '" + top + "'.");
        EXPECT_EQ(texts[1], "Unable to include sub-mapping.");
        // The two newest messages are fixed wrappers; the cause lies at a depth that varies with
        // the case, so the whole list is searched.
        bool found = false;
        for (const std::string& t : texts)
            found = found || t == c.error;
        EXPECT_TRUE(found) << c.error;
    }
}

TEST_F(MappingIncludeTest, IncludeChainsThatComeBackAreRefused)
{
    // One file includes itself directly, the other comes back through b.map. Unless the chain of
    // open files is checked, following these includes would never end.
    file("self.map", {{1, 1}}, include("self.map"));
    file("a.map", {{1, 1}}, include("b.map"));
    file("b.map", {{1, 1}}, include("a.map", "  BODY_ID_OFFSET: 5\n"));
    for (const char* name : {"self.map", "a.map"}) {
        gMessageList.clear();
        KaMapping m;
        EXPECT_FALSE(m.readFile(dir.file(name).c_str(), true));
        bool refused = false;
        for (const std::string& t : MessageTexts())
            refused = refused || t.find("includes itself") != std::string::npos;
        EXPECT_TRUE(refused) << name;
    }
}

TEST_F(MappingFileTest, WriteThenReadGivesAnEqualMapping)
{
    KaMapping m;
    // Includes stay unmerged here, so the ones added next are written out and read back as
    // entries, and their paths need not exist.
    ASSERT_TRUE(m.readFile(kFixture.c_str(), false));
    m.addInclude("/nowhere/sub.map", 10, -1);
    m.addInclude("/nowhere/other.map", 20, 30);
    ScratchDir dir;
    // The file name's ending selects the form on disk, and readFile has to take each form back.
    for (const char* name : {"out.map", "out.map.gz", "out.map.Z"}) {
        gMessageList.clear();
        std::string path = dir.file(name);
        m.writeFile(path.c_str());
        ASSERT_FALSE(gMessageList.hasMessages()) << name << ": " << Top();
        KaMapping back;
        EXPECT_TRUE(back.readFile(path.c_str(), false)) << name << ": " << Top();
        EXPECT_TRUE(back == m) << name;
        EXPECT_EQ(back.numSysVars, m.numSysVars);
    }
    // A plain file holds the text itself; the compressed ones do not.
    EXPECT_EQ(
        ReadWholeFile(dir.file("out.map")).rfind("Kor Graphic Mapping File\nv1.0\n9\n3\n1\n1 2 3 6 5 4\n", 0), 0u);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_NE(ReadWholeFile(dir.file("out.map.gz")).rfind("Kor Graphic", 0), 0u);
}

TEST_F(MappingFileTest, WritingABodyMapWithoutEverySixDofsStaysReadable)
{
    // Type 6 is appended twice and four types are absent. The writer keeps the first entry for a
    // type, hence variable 2 and not 3, and adds the absent ones with variable 0, because the
    // reader demands each of the six types exactly once.
    KaUnlockedBodyMap partial;
    partial.bodyId = 4;
    partial.appendSimple(6, 2);
    partial.appendSimple(6, 3);
    partial.appendSimple(1, 1);
    KaMapping m;
    std::ostringstream out;
    m.writeBodyMap(out, partial);
    // The order line starts with the types present, 6 and 1, followed by the absent ones. The
    // entries below it run in type order, so variable 1 comes first and variable 2 last.
    EXPECT_EQ(out.str(), "4\n6 1 2 3 4 5\n1\n0\n0\n0\n0\n2\n");
    std::istringstream in(out.str());
    KaUnlockedBodyMap* back = KaReadBodyMap(in);
    ASSERT_NE(back, nullptr);
    // Undriven transforms move on reading: ry and rx now follow rz, and ty and tz follow tx.
    EXPECT_EQ(Describe(*back), "rz=2 ry=0 rx=0 tx=1 ty=0 tz=0");
    delete back;
}

} // namespace

namespace {

TEST_F(MappingFileTest, EveryTruncationOfTheBodyMapsFails)
{
    std::string text = ReadWholeFile(kFixture);
    // The comment that follows the last body record in the fixture marks where the tagged sections
    // begin. A cut beyond it could leave a complete mapping.
    size_t tagged = text.find("# texture");
    ASSERT_NE(tagged, std::string::npos);
    // Cut anywhere between the header and the end of the last record.
    for (size_t cut = 0; cut + 1 < tagged; ++cut) {
        // Cuts are made only at the start or after a space or newline. Cutting inside a number
        // could leave a shorter number that still reads well, such as 1 from 12, and no error
        // would be due.
        if (cut > 0 && text[cut - 1] != '\n' && text[cut - 1] != ' ')
            continue;
        gMessageList.clear();
        std::istringstream in(text.substr(0, cut));
        KaMapping m;
        // Failure is judged from the message list, which read fills when the stream ends too
        // early.
        m.read(in, false);
        EXPECT_TRUE(gMessageList.errorPending()) << "cut at " << cut;
    }
}

TEST_F(MappingFileTest, MappingFileHeaderCheck)
{
    // Only the id line and the version are examined: the accepted texts stop right after them,
    // without any counts or bodies. Minor versions up to 1.99 pass.
    struct Case {
        const char* text;
        const char* error; // null: a mapping file
    } cases[] = {
        {"Kor Graphic Mapping File\nv1.0\n", nullptr},
        {"Kor Graphic Mapping File\nv1.99\n", nullptr},
        {"Kor Graphic Scaling File\nv1.0\n", "Invalid datafile header id."},
        {"Kor Graphic Mapping File\nv\n", "Unable to read datafile version number."},
        {"Kor Graphic Mapping File\nv2.0\n", "Unsupported datafile version 2.00. Application uses version 1.00."},
        {"", "Unable to read file."},
    };
    ScratchDir dir;
    std::string path = dir.file("m.map");
    for (const Case& c : cases) {
        gMessageList.clear();
        dir.write("m.map", c.text);
        EXPECT_EQ(KaIsMappingFile(path.c_str()), c.error == nullptr) << c.text;
        if (c.error) {
            // Messages come newest first, so the specific cause, which was reported first, is at
            // the end.
            EXPECT_EQ(MessageTexts(),
                (std::vector<std::string> {"Invalid datafile.", "Unable to validate datafile header.", c.error}));
        }
    }
    gMessageList.clear();
    EXPECT_FALSE(KaIsMappingFile(dir.file("none.map").c_str()));
    EXPECT_EQ(Top(), "Unable to open file '" + dir.file("none.map") + "'.");
}

} // namespace

namespace {

// Numbers beyond the float range became infinity on reading and were
// written as "inf", which no reader takes.
TEST(MappingNumbersTest, OutOfRangeIsRefusedOnReadAndNotFiniteOnWrite)
{
    // One variable, one body with id 1, and zero entries for the first five transforms. The line
    // appended later supplies the sixth, rz.
    const std::string head = "Kor Graphic Mapping File\nv1.0\n1\n1\n1\n1 2 3 4 5 6\n0\n0\n0\n0\n0\n";
    // Each line is a count of -2, a constant, a variable id and its coefficient. A float ends near
    // 3.4e38, so 1e39 is too large in either place; only the 2.5 line may be accepted.
    for (const char* last : {"-2 1e39 1 1\n", "-2 1 1 -1e39\n", "-2 1 1 inf\n", "-2 1 1 2.5\n"}) {
        SCOPED_TRACE(last);
        gMessageList.clear();
        std::istringstream in(head + last);
        KaMapping m;
        m.read(in, false);
        EXPECT_EQ(gMessageList.errorPending(), std::string(last) != "-2 1 1 2.5\n")
            << testing::PrintToString(MessageTexts());
    }
    gMessageList.clear();
    std::istringstream in(head + "-2 1 1 2.5\n");
    KaMapping m;
    m.read(in, false);
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    KaUnlockedTransform* t = m.bodyMap(1)->findDof(6);
    ASSERT_NE(t, nullptr);
    // The reader refuses such a value, so it is planted directly in the mapping that was read.
    t->getSysVarComb()->coefficients[0] = std::numeric_limits<float>::infinity();
    std::ostringstream out;
    m.write(out);
    // Nothing at all may reach the stream, so the values have to be checked before the header is
    // written.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(MessageTexts().back(), "The mapping of body 1 holds a value that is not a finite number.");
    // This test has no fixture to clean up after it, so it empties the shared list itself.
    gMessageList.clear();
}

} // namespace

/*
 * Exercises the text form of body scalings: a two-line header, scaling records, origin corrections
 * and INCLUDE sections. Most cases go through readText, which parses a string into a
 * KaBodyScalingSet and leaves the outcome in the global gMessageList, so a case is judged by the
 * set and by the messages. That list is shared state, hence the clearing around the fixture's
 * tests and inside the loops that inspect it. Messages are compared newest first: Top gives the
 * last one pushed, and back() of MessageTexts the first.
 */
#include "motion/body_scaling.h"

#include "model/body_obj.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

const std::string kFixture = std::string(PIXREEL_TEST_DATA) + "/motion/scaling_two_bodies.scl";
// The two lines a readable text opens with. Cases append their records to it, so the errors they
// expect come from the record part and not from the header.
const char* const kHeader = "Kor Graphic Scaling File\nv1.00\n";

class BodyScalingTest : public ::testing::Test {
protected:
    // The list outlives a test, so an error left by an earlier one would satisfy errorPending()
    // here.
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }

    // Returns the set even when reading fails; callers learn of the failure from gMessageList.
    // With true, read() loads the included files and merges them, while the tests that pass false
    // get the includes back as entries of the set.
    KaBodyScalingSet readText(const std::string& text)
    {
        std::istringstream in(text);
        KaBodyScalingSet set;
        set.read(in, true);
        return set;
    }
};

// The copy into a std::string stays valid after the list is cleared, and an empty list gives an
// empty string instead of a null dereference.
std::string Top() { return gMessageList.top() ? gMessageList.top()->text().c_str() : ""; }

TEST_F(BodyScalingTest, ReadsRecordsCorrectionsAndRepairsRowsAndScales)
{
    KaBodyScalingSet set;
    set.readFile(kFixture.c_str(), true);
    // A warning alone does not count as a pending error, so the repaired row leaves the read
    // successful.
    EXPECT_FALSE(gMessageList.errorPending());
    // One warning for the row (2, 0, 0) of body 7.
    EXPECT_EQ(MessageTexts(),
        std::vector<std::string> {"The scaling rotation matrix for body 7 was not normalized in the scaling file."});
    // The table is indexed by body id, so the highest id 7 needs slots 0 to 7, which makes 8.
    // scalingCount counts only the two slots that are filled.
    EXPECT_EQ(set.scalings.count(), 8);
    EXPECT_EQ(set.scalingCount, 2);
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ(set.has(id), id == 3 || id == 7) << id;
    const KaBodyScaling& a = *set.get(3);
    EXPECT_EQ(a.weightedBodyId, 7);
    EXPECT_EQ(a.scale, KtPoint(2, 1, 1));
    EXPECT_EQ(a.originCorrection, KtPoint(4, 5, 6));
    const KaBodyScaling& b = *set.get(7);
    // The row (2, 0, 0) has length 2 and is divided by it, which leaves 1 here.
    EXPECT_EQ(b.rotation.m[3], 1.0f);
    EXPECT_EQ(b.rotation.m[1], 1.0f);
    EXPECT_EQ(b.scale, KtPoint(1.0f, 0.001f, 0.001f));
    ASSERT_EQ(b.childBodies->count(), 2);
    EXPECT_EQ((*b.childBodies)[1], 5);
    EXPECT_EQ(b.originCorrection, KtPoint(1, 2, 3));
    // Ids just outside the table on either side must answer false rather than index past it.
    EXPECT_FALSE(set.has(-1));
    EXPECT_FALSE(set.has(8));
}

TEST_F(BodyScalingTest, HeaderAndVersionLines)
{
    // The accepted cases show the slack in the header: text may follow the id, blanks may precede
    // the v, and "v1" counts as 1.00. Versions are matched exactly, so 0.99 is refused just as
    // 1.01 is.
    struct Case {
        const char* text;
        const char* error; // null: accepted
    } cases[] = {
        {"Kor Graphic Scaling File\nv1\n", nullptr},
        {"Kor Graphic Scaling File and more\n  v1.00\n", nullptr},
        {"Kor Graphic Scaling File\nv1.01\n", "Unsupported datafile version 1.01. Application uses version 1.00."},
        {"Kor Graphic Scaling File\nv2.00\n", "Unsupported datafile version 2.00. Application uses version 1.00."},
        {"Kor Graphic Scaling File\nv0.99\n", "Unsupported datafile version 0.99. Application uses version 1.00."},
        {"Kor Graphic Mapping File\nv1.00\n", "Invalid datafile header id."},
        {"Kor Graphic Scaling File\nx1.00\n", "Version identifier not found."},
        {"Kor Graphic Scaling File\nvx\n", "Unable to read datafile version number."},
        {"Kor Graphic Scaling File\n", "Unable to read version identifier."},
        {"", "Unable to read from file."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        std::istringstream in(c.text);
        float version = 0;
        // The header reader is called alone first, so that its own error is the newest message;
        // after read() the same error lies at the bottom of three.
        bool ok = KaReadScalingFileHeader(in, &version);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error)
            EXPECT_EQ(Top(), c.error) << c.text;
        else
            EXPECT_EQ(version, 1.0f);
        // read() adds its own two messages on top of the header's.
        gMessageList.clear();
        KaBodyScalingSet set = readText(c.text);
        if (c.error) {
            EXPECT_EQ(MessageTexts(),
                (std::vector<std::string> {"Invalid datafile.", "Unable to validate datafile header.", c.error}));
        } else {
            EXPECT_FALSE(gMessageList.hasMessages());
            // A header with nothing after it is a valid, empty set.
            EXPECT_EQ(set.scalings.count(), 0);
        }
    }
}

TEST_F(BodyScalingTest, HostileRecordsAreRefusedWithoutGrowingTables)
{
    // A record without its opening id line: the other body id 7, three rotation rows, the scale,
    // and a child count of 0. The opening line, such as "0 0 5", carries the scaled body's id as
    // its third number, and a correction line, such as "0 5", carries it as its second.
    const std::string rec = "7\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n0\n";
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {"0 0 0\n" + rec, "Invalid body id 0 or number of bodies does not match number in mapping."},
        {"0 0 -3\n" + rec, "Invalid body id -3 or number of bodies does not match number in mapping."},
        {"0 0 2000000000\n" + rec, "Invalid body id 2000000000 or number of bodies does not match number in mapping."},
        {"0 0 5\n" + rec + "0 4\n1 2 3\n", "Unable to locate body id 4 for origin to origin correction vector."},
        {"0 0 5\n" + rec + "0 0\n1 2 3\n", "Unable to locate body id 0 for origin to origin correction vector."},
        {"0 0 5\n" + rec + "0 -2\n1 2 3\n", "Unable to locate body id -2 for origin to origin correction vector."},
        {"0 0 5\n" + rec + "0 0 6\n" + rec + "0 5\n1 2 3\n", "Unexpected end of file."},
        {"0 0 5\n" + rec + "0 5\n1 2\n", "Unable to read origin to origin correction vector."},
        {"0 0 5\n7\n1 0 0\n0 1\n", "Unable to read the second row of the rotation matrix for body 5"},
        {"0 0 5\n7\n1 0 0\n0 1 0\n0 0 1\n1 1\n", "Unable to read scaling vector for body 5."},
        {"0 0 5\n7\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n-4\n", "Unable to read number of child bodies for body 5."},
        {"0 0 5\n7\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n2000000000 3\n", "Unable to read child body id for scaling of body 5."},
        {"0 0 5\nx\n", "Could not read other body id."},
        {"5\n", "Unable to read the body ids of a body scaling."},
        {"0 0 5\n" + rec, "Unexpected end of file."},
        {"0 0 5\n" + rec + "0 5\n1 2 3\nEND: 1\n", "Unexpected key word END."},
        {"0 0 5\n" + rec + "0 5\n1 2 3\nINCLUDE {\n  BODY_ID_OFFSET: 2\n}\n", "Unable to read INCLUDE section."},
    };
    // Two records need two corrections, so the case with bodies 5 and 6 but a correction for 5
    // alone runs into the end of the file. The child count of 2000000000 must fail at the first
    // absent child id, not by reserving room for the count.
    for (const Case& c : cases) {
        gMessageList.clear();
        KaBodyScalingSet set = readText(kHeader + c.body);
        EXPECT_TRUE(gMessageList.errorPending()) << c.body;
        EXPECT_EQ(Top(), c.error) << c.body;
        // The message alone would not show that a table had been sized for id 2000000000 before
        // the refusal. The bound of 100 leaves ample room for ids 5 and 6.
        EXPECT_LE(set.scalings.count(), 100) << c.body;
    }
}

TEST_F(BodyScalingTest, EveryTruncationOfTheFixtureFails)
{
    std::string text = ReadWholeFile(kFixture);
    std::vector<size_t> lineEnds;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            lineEnds.push_back(i + 1);
    // Cuts after the third line up to before the last one.
    for (size_t k = 2; k + 1 < lineEnds.size(); ++k) {
        gMessageList.clear();
        readText(text.substr(0, lineEnds[k]));
        EXPECT_TRUE(gMessageList.errorPending()) << "cut after line " << k + 1;
    }
}

// A row of "0 0 0" was divided by its zero length: a NaN matrix with only a
// warning, and every point of the body NaN.
TEST_F(BodyScalingTest, RotationRowOfZeroLengthIsRefused)
{
    // Opens body 3 with a good first row; the loop supplies rows two and three, so the bad row is
    // the second in one pass and the third in the other.
    std::string record = std::string(kHeader) + "0 0 3\n7\n1 0 0\n";
    // In float, 1e-30 squared underflows to 0, so the last row has no usable length although it is
    // not all zeros.
    for (const char* rows : {"0 0 0\n0 0 1\n", "0 1 0\n1e-30 0 0\n"}) {
        SCOPED_TRACE(rows);
        gMessageList.clear();
        KaBodyScalingSet set = readText(record + rows + "1 1 1\n0\n0 0\n");
        EXPECT_TRUE(gMessageList.errorPending());
        std::vector<std::string> texts = MessageTexts();
        ASSERT_FALSE(texts.empty());
        // back() is the first message pushed, which names the cause. The ordinal between "The "
        // and "row" differs between the two passes, so only the text around it is compared.
        EXPECT_EQ(texts.back().substr(0, 4), "The ");
        EXPECT_NE(texts.back().find("row of the rotation matrix for body 3 has no length."), std::string::npos);
        // The && keeps get(3) from being dereferenced when the refused body was not stored.
        EXPECT_FALSE(set.has(3) && std::isnan(set.get(3)->rotation.m[3]));
    }
}

// An infinite value was written as "inf", which no reader takes.
TEST_F(BodyScalingTest, WriterRefusesValuesThatAreNotFinite)
{
    KaBodyScalingSet set = readText(ReadWholeFile(kFixture));
    // Drops the row warning that reading the fixture leaves behind.
    gMessageList.clear();
    set.get(3)->scale.y = std::numeric_limits<float>::infinity();
    std::ostringstream out;
    set.write(out);
    EXPECT_EQ(Top(), "The scaling of body 3 holds a value that is not a finite number.");
    // Not even the header may reach the stream, so the values have to be checked before the first
    // line is written.
    EXPECT_EQ(out.str(), "");
    // Body 3 is made finite again, otherwise it would be reported instead of body 7.
    set.get(3)->scale.y = 1;
    set.get(7)->originCorrection.x = std::numeric_limits<float>::quiet_NaN();
    gMessageList.clear();
    set.write(out);
    EXPECT_EQ(Top(), "The scaling of body 7 holds a value that is not a finite number.");
    set.clear();
}

TEST_F(BodyScalingTest, ScalingMatrixScalesAlongTheRotationRows)
{
    struct Case {
        KtMatrix3 rotation;
        KtPoint in, out;
    } cases[] = {
        {KtMatrix3(1.0f), {1, 2, 3}, {2, 2, 3}},
        {[] {
             KtMatrix3 m(0.0f);
             m.m[1] = m.m[3] = m.m[8] = 1;
             return m;
         }(),
            {1, 2, 3}, {1, 4, 3}},
    };
    for (const Case& c : cases) {
        KaBodyScaling s;
        s.setRotation(c.rotation);
        s.scale = KtPoint(2, 1, 1);
        KtCoordSystem m;
        s.getScalingMatrix(m);
        KtPoint p = c.in;
        p.transform(m);
        EXPECT_EQ(p, c.out);
        // The origin stays where it is: the matrix holds no offset.
        EXPECT_EQ(m.translation(), KtPoint(0, 0, 0));
    }
}

TEST_F(BodyScalingTest, WriteThenReadKeepsEverythingButChildIds)
{
    ScratchDir dir;
    KaBodyScalingSet set;
    // Both file reads pass false, so the include added below is kept as an entry and its path is
    // not opened.
    set.readFile(kFixture.c_str(), false);
    set.addInclude("/somewhere/other.scl", 20);
    // The fixture's row warning must go, so that the check after writeFile() speaks for the write
    // alone.
    gMessageList.clear();
    std::string path = dir.file("out.scl");
    set.writeFile(path.c_str());
    ASSERT_FALSE(gMessageList.hasMessages());
    KaBodyScalingSet back;
    back.readFile(path.c_str(), false);
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_FALSE(back == set);
    // Child ids are not written, so the sets differ until the original's list is emptied; equality
    // after that shows nothing else was lost.
    set.get(7)->childBodies->clear();
    EXPECT_TRUE(back == set);

    // A set without scalings is written as the header and its includes.
    KaBodyScalingSet only;
    only.addInclude("a.scl", 3);
    std::ostringstream out;
    only.write(out);
    EXPECT_EQ(out.str(), std::string(kHeader) + "INCLUDE {\n  FILE_NAME: a.scl\n  BODY_ID_OFFSET: 3\n}\n");
    KaBodyScalingSet onlyBack = readText(out.str().substr(0, out.str().size()));
    // Loading the include fails (no such file), but the record part is empty.
    gMessageList.clear();
    std::istringstream in(out.str());
    // Reads into the set that already went through the failed pass, so anything left over from it
    // would break the equality below.
    onlyBack.read(in, false);
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_TRUE(onlyBack == only);
}

TEST_F(BodyScalingTest, CombineFollowsTheHighestIdOfTheFirst)
{
    KaBodyScalingSet first, second, both;
    for (int id = 1; id <= 4; ++id) {
        KaBodyScaling s;
        s.bodyId = id;
        first.add(s);
    }
    for (int id = 1; id <= 2; ++id) {
        KaBodyScaling s;
        s.bodyId = id;
        s.scale = KtPoint(float(id), 1, 1);
        second.add(s);
    }
    first.scalingCount = 4;
    // An offset of -1 places the second set after the highest id of the first: ids 1 and 2 move up
    // by 4 to 5 and 6.
    both.combine(first, second, -1);
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(both.scalingCount, 6);
    EXPECT_EQ(both.highestBodyId(), 6);
    // Body 2 of the second set, the one with x scale 2, arrives as body 6.
    EXPECT_EQ(both.get(6)->scale.x, 2.0f);
    // With offset 3 the second set's body 1 lands on 4, which the first set already holds.
    both.combine(first, second, 3);
    EXPECT_EQ(Top(), "Combining would result in two scalings for body 4");
    gMessageList.clear();
    // Body 2 moves to KaMaxBodyId + 1, one past the limit; the message shows that to be 100000.
    both.combine(first, second, KaMaxBodyId - 1);
    EXPECT_EQ(Top(), "Combining would result in the invalid body id 100000.");
}

TEST_F(BodyScalingTest, IncludesAreMergedWithTheirOffsets)
{
    ScratchDir dir;
    // The correction for body 1 uses the id local to this text. It must follow its record through
    // the offset: 1 + 10 gives body 11.
    std::string sub = std::string(kHeader) + "0 0 1\n0\n1 0 0\n0 1 0\n0 0 1\n3 3 3\n0\n0 1\n9 9 9\n";
    dir.write("sub.scl", sub);
    KaBodyScalingSet set = readText(
        ReadWholeFile(kFixture) + "INCLUDE {\n  file_name: " + dir.file("sub.scl") + "\n  BODY_ID_OFFSET: 10\n}\n");
    // Only errors are ruled out, because the fixture's row warning is still in the list. The lower
    // case file_name key is accepted too.
    EXPECT_FALSE(gMessageList.errorPending()) << Top();
    EXPECT_EQ(set.includes.count(), 0);
    ASSERT_TRUE(set.has(11));
    EXPECT_EQ(set.get(11)->originCorrection, KtPoint(9, 9, 9));
    EXPECT_EQ(set.scalingCount, 3);
    EXPECT_TRUE(set.has(3) && set.has(7));
}

TEST_F(BodyScalingTest, IncludeChainsThatComeBackAreRefused)
{
    ScratchDir dir;
    // dir.file() is used for the path alone, so a.scl can name b.scl before that is written.
    auto includeOf = [&](const char* name) {
        return std::string(kHeader) + "INCLUDE {\n  FILE_NAME: " + dir.file(name) + "\n}\n";
    };
    dir.write("self.scl", includeOf("self.scl"));
    dir.write("a.scl", includeOf("b.scl"));
    dir.write("b.scl", includeOf("a.scl"));
    // One file names itself directly and the other comes back through b.scl; without the refusal
    // either would be loaded without end.
    for (const char* name : {"self.scl", "a.scl"}) {
        gMessageList.clear();
        KaBodyScalingSet set;
        set.readFile(dir.file(name).c_str(), true);
        EXPECT_TRUE(gMessageList.errorPending()) << name;
        std::vector<std::string> texts = MessageTexts();
        bool refused = false;
        // All messages are searched, since the refusal need not be the newest once the outer
        // levels have added theirs.
        for (const std::string& t : texts)
            refused = refused || t.find("includes itself") != std::string::npos;
        EXPECT_TRUE(refused) << name;
    }
}

} // namespace

namespace {

TEST(BodyScalingDumpTest, NamesEveryField)
{
    KaBodyScaling s;
    s.bodyId = 4;
    s.weightedBodyId = 9;
    s.childBodies->append(5);
    s.childBodies->append(6);
    std::ostringstream out;
    out << s;
    std::string text = out.str();
    // rfind with position 0 can only match at the start, so this is a prefix test that does not
    // search the rest.
    EXPECT_EQ(text.rfind(">--- body scaling for body id = 4\n  weighted body id = 9\n  rotation matrix  = ", 0), 0u);
    EXPECT_NE(text.find("\n  scaling vector   = "), std::string::npos);
    EXPECT_NE(text.find("\n  oto correction   = "), std::string::npos);
    EXPECT_NE(text.find("\n  child bodies     = [  5  6  ]\n<---"), std::string::npos);
    // The dump ends without a line break, which is left to the caller.
    EXPECT_EQ(text.substr(text.size() - 4), "<---");
}

} // namespace

/*
 * Feeds muscle records to KaMuscle from the point after their letter and checks the fields read,
 * the messages left behind and the text written back. Bodies and Messages turn the body ids and
 * the message list into vectors, so a whole result is compared at once. The list is shared by the
 * program, which is why the table loop clears it before a row is read.
 */
#include "model/muscle.h"

#include "record_helpers.h"

namespace {

class MuscleTest : public RecordTest { };

std::vector<int> Bodies(const KaMuscle& m)
{
    std::vector<int> out;
    for (int& id : KtListRange<int>(m.bodyIds))
        out.push_back(id);
    return out;
}

TEST_F(MuscleTest, FixtureWritesBackUnchanged)
{
    std::string text = Fixture("muscle.txt");
    RecordStream rs(text);
    KaMuscle m;
    m.read(rs.in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m.materialId, 3);
    EXPECT_STREQ(m.name.c_str(), "biceps");
    EXPECT_EQ(Bodies(m), (std::vector<int> {4, 7}));
    EXPECT_EQ(WriteText(m), text);
    KaMuscle copy(m);
    EXPECT_EQ(WriteText(copy), text);
}

struct ReadCase {
    const char* text; // after the letter m
    const char* name;
    std::vector<int> bodies;
    std::vector<std::string> messages;
};

TEST_F(MuscleTest, ReadsRecords)
{
    // The 79 characters include the blank after the 3, so 78 letters are kept. Of 100 letters the
    // other 22 fall within the skipped 80; of 200, 42 are left over and fail as a body id.
    const std::string longName(100, 'n');
    const std::string longRecord = " 3 " + longName + "\n 1\n";
    // 79 characters are the name and 80 more are skipped; what is left of
    // the line is read as body ids.
    const std::string overlong = " 3 " + std::string(200, 'n') + "\n 1\n";
    const ReadCase cases[] = {
        {" 3 empty\n\n", "empty", {}, {}},
        {" 3  spaced name  \r\n 4 4\n", "spaced name", {4, 4}, {}},
        {" 3 tab\n 4\t\n 7\n", "tab", {4, 7}, {}},
        {" 3\n 4\n", "", {}, {"E:Unable to read name for muscle data."}},
        {" x", "", {}, {"E:Unable to read material id for muscle data."}},
        {" 3 a\n 4 x\n", "a", {4}, {"E:Error reading body id for muscle."}},
        {" 3 a\n 4", "a", {4}, {"E:Error reading muscle data."}},
        {longRecord.c_str(), nullptr, {1}, {}},
        {overlong.c_str(), nullptr, {}, {"E:Error reading body id for muscle."}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        std::istringstream in(c.text);
        KaMuscle m;
        m.read(in);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Bodies(m), c.bodies);
        // A null name marks the long-name rows.
        if (c.name)
            EXPECT_STREQ(m.name.c_str(), c.name);
        else
            EXPECT_EQ(std::string(m.name.c_str()), longName.substr(0, 78));
    }
}

TEST_F(MuscleTest, RenamesBodies)
{
    std::istringstream in(" 1 m\n 4 7 4\n");
    KaMuscle m;
    m.read(in);
    // Both 4s change, since a body may be listed more than once.
    m.replaceBodyId(4, 9);
    EXPECT_EQ(Bodies(m), (std::vector<int> {9, 7, 9}));
    EXPECT_FALSE(m.usesBody(4));
    EXPECT_TRUE(m.usesBody(7));
    KaMuscle empty;
    EXPECT_EQ(WriteText(empty), "m -1 \n\n");
}

} // namespace

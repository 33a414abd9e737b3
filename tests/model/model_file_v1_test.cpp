/*
 * Tests reading and writing of the version 1 text format, through streams and through plain and
 * gzipped files. Most tests join a common header with hand-written records, read the text into one
 * shared model, and judge the outcome by the global message list and the state of the model. A
 * failed read has to leave that model empty, whatever it held before. Round-trip tests write a
 * model, read the text back and compare a second writing with the first. The message list, the
 * version 2 hooks and the cancel function are global, so loops over failing cases clear the list
 * and the teardown resets the hooks.
 */
#include "model/model_file_v1.h"

#include "edit_helpers.h"
#include "model/material.h"
#include "model/model.h"
#include "model/muscle.h"
#include "model/polygon.h"
#include "model/record_io.h"
#include "record_helpers.h"
#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// This has to equal the writer's own header byte for byte, since the last test compares it with
// the whole output of an empty model.
const std::string kHead = "Kor Graphic Model File\nv1.30\n";

// One body record: name, id, parent name, parent id, then an identity matrix with zero
// translation. The parent name is the fixed word "parent" whatever the parent is really called,
// which works because the reader links bodies by id.
std::string BodyRecord(int id, const char* name, int parentId)
{
    std::ostringstream s;
    s << "   X\n " << name << "\n " << id << "\n parent\n " << parentId << "\n"
      << "  1.0  0.0  0.0\n  0.0  1.0  0.0\n  0.0  0.0  1.0\n  0.0  0.0  0.0\n";
    return s.str();
}

const char* kMaterial1 = "M   1  skin\n3   0.8   0.6   0.5\n0\n";

class ModelFileTest : public RecordTest {
protected:
    void TearDown() override
    {
        // Both hooks outlive a test. One left installed would change how later tests read version
        // 2 files or call a function that belongs to a finished test.
        KaInstallModelV2Format(nullptr, nullptr);
        gCancelFunc = nullptr;
        RecordTest::TearDown();
    }

    // Reads the text; true when the read pushed no error.
    bool Read(const std::string& text)
    {
        std::istringstream in(text);
        // The mark is set right before the read, so errors already on the list do not turn a good
        // read into a failure.
        KaMessageMark mark;
        // The second argument is the directory handed on to a version 2 reader; the test of that
        // reader expects to see this dot.
        model.read(in, ".");
        return !mark.errorPushed();
    }
    std::string Written() const
    {
        std::ostringstream out;
        model.writeV1(out);
        return out.str();
    }
    // The top is the message pushed last, the same one that Messages() puts at index 0. An empty
    // list gives an empty text.
    std::string TopText() const { return gMessageList.top() ? gMessageList.top()->text().c_str() : ""; }

    KaModel model;
};

std::string Golden() { return Fixture("every_record.mdl"); }

std::string GoldenPath() { return std::string(PIXREEL_TEST_DATA) + "/model/every_record.mdl"; }

} // namespace

TEST_F(ModelFileTest, EveryRecordKindReadsAndWritesBackByteForByte)
{
    model.readFile(GoldenPath().c_str());
    // The part after << is evaluated when the check fails, so Messages()[0] is not touched while
    // the list is empty.
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    EXPECT_FLOAT_EQ(model.version, 1.3f);
    // The array has four slots while three bodies are counted, so these two calls are not
    // interchangeable.
    EXPECT_EQ(model.bodies.count(), 4);
    EXPECT_EQ(model.countBodies(), 3);
    EXPECT_EQ(model.body(2)->parent(), model.body(1));
    EXPECT_EQ(model.materials.count(), 2);
    EXPECT_EQ(model.lightingModels.count(), 1);
    EXPECT_EQ(model.lights.count(), 1);
    EXPECT_EQ(model.bones.size(), 1u);
    EXPECT_EQ(model.tmeshes.size(), 1u);
    EXPECT_EQ(model.texturedTMeshes.size(), 1u);
    ASSERT_EQ(model.polygons.size(), 2u);
    EXPECT_FALSE(model.polygons[0]->smooth);
    EXPECT_TRUE(model.polygons[1]->smooth);
    EXPECT_EQ(model.texturedPolygons.size(), 1u);
    EXPECT_EQ(model.flexiblePolygons.size(), 1u);
    EXPECT_EQ(model.muscles.size(), 1u);
    EXPECT_EQ(model.body(1)->polygons().count(), 1);
    EXPECT_EQ(model.body(1)->polygons().slotCount(), 1);
    EXPECT_EQ(model.body(2)->bones().count(), 1);
    // Because the comparison is exact, the fixture file must keep the writer's own record order,
    // spacing and number format.
    EXPECT_EQ(Written(), Golden());
}

TEST_F(ModelFileTest, WrittenFilesReadBackPlainAndCompressed)
{
    model.readFile(GoldenPath().c_str());
    ScratchDir dir;
    // The two rounds differ just in the file name, so the .gz ending is what makes the writer
    // compress.
    for (const char* name : {"copy.mdl", "copy.mdl.gz"}) {
        std::string path = dir.file(name);
        model.writeV1File(path.c_str());
        ASSERT_TRUE(Messages().empty()) << name;
        KaModel back;
        back.readFile(path.c_str());
        ASSERT_TRUE(Messages().empty()) << name << ": " << Messages()[0];
        std::ostringstream out;
        back.writeV1(out);
        EXPECT_EQ(out.str(), Golden()) << name;
    }
    // The compressed copy is a real gzip file, found also by its plain name.
    std::string unzipped = dir.file("unzipped.mdl");
    // An outside gunzip does the unpacking, so the check does not depend on the model's own reader
    // understanding its own output.
    ASSERT_EQ(std::system(("gunzip -c " + dir.file("copy.mdl.gz") + " >" + unzipped).c_str()), 0);
    std::ifstream in(unzipped);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), Golden());
    // With the plain copy deleted, copy.mdl.gz is the one left. Reading copy.mdl can succeed only
    // by falling back to the name with .gz added.
    ASSERT_EQ(std::remove(dir.file("copy.mdl").c_str()), 0);
    KaModel byPlainName;
    byPlainName.readFile(dir.file("copy.mdl").c_str());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(byPlainName.countBodies(), 3);
}

TEST_F(ModelFileTest, HeaderCheck)
{
    // The first line may be any leading part of the full title, even empty, but nothing may follow
    // the title: "Kor Graphic" passes and a trailing "!" does not. A line of 79 characters is
    // still read and refused for its content, while one of 80 no longer fits and counts as a read
    // error. The row with an embedded NUL passes its length explicitly, because a string built
    // from the bare literal would end after "Kor Graphic".
    struct Case {
        std::string text;
        const char* error; // null: accepted
        float version;
    } cases[] = {
        {"\nv1.30", nullptr, 1.3f},
        {"Kor Graphic\nv1.0", nullptr, 1.0f},
        {"Kor Graphic Model File\n  \n v1.99", nullptr, 1.99f},
        {"Kor Graphic Model File\nv2.0", nullptr, 2.0f},
        {"Kor Graphic Model File!\nv1.30", "Invalid datafile type.", 0},
        {"Kor Graphic Mobile File\nv1.30", "Invalid datafile type.", 0},
        {"", "Unable to read from file.", 0},
        {std::string(79, 'K') + "\nv1.30", "Invalid datafile type.", 0},
        {std::string(80, 'K') + "\nv1.30", "Unable to read from file.", 0},
        {std::string(80, 'K'), "Unable to read from file.", 0},
        {"Kor Graphic Model", "Unable to read version identifier.", 0},
        {std::string("Kor Graphic\0 Model File\nv1.30", 30), "Invalid datafile type.", 0},
        {"Kor Graphic Model File\n", "Unable to read version identifier.", 0},
        {"Kor Graphic Model File\nV1.30", "Version identifier not found.", 0},
        {"Kor Graphic Model File\nvx", "Unable to read datafile version number.", 0},
        {"Kor Graphic Model File\nv0.99",
            "Unsupported datafile version 0.99. Application supports versions 1.00 through 2.00.", 0},
        {"Kor Graphic Model File\nv2.01",
            "Unsupported datafile version 2.01. Application supports versions 1.00 through 2.00.", 0},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        std::istringstream in(c.text);
        // Starting from -1 makes sure that a version reported for an accepted case was really
        // stored by this call.
        float version = -1.0f;
        bool ok = KaReadModelFileHeader(in, &version);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error) {
            // The whole list is compared, so a refused header must push one message and no more.
            // The "E:" in front marks an error.
            EXPECT_EQ(Messages(), std::vector<std::string> {std::string("E:") + c.error}) << c.text;
        } else {
            EXPECT_FLOAT_EQ(version, c.version) << c.text;
        }
    }
}

namespace {

// A first line that never ends; counts the characters handed out and gives
// up after ten million of them.
class EndlessLine : public std::streambuf {
public:
    long served = 0;

protected:
    int_type underflow() override
    {
        // The cap turns a reader without a limit into a failed check instead of a test that hangs.
        if (served >= 10000000)
            return traits_type::eof();
        ++served;
        // The buffer holds a single character, so the stream has to come back here for the next
        // one. That makes the count exact instead of rounded up to a buffer size.
        setg(&mChar, &mChar, &mChar + 1);
        return traits_type::to_int_type(mChar);
    }

private:
    char mChar = 'K';
};

} // namespace

TEST_F(ModelFileTest, EndlessFirstLineIsReadOnlyToItsLimit)
{
    EndlessLine line;
    std::istream in(&line);
    EXPECT_FALSE(KaReadModelFileHeader(in, nullptr));
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:Unable to read from file."});
    // This is the same limit as in the header cases: 79 characters fit, and the 80th is enough to
    // know that the line is too long.
    EXPECT_LE(line.served, 80);
}

TEST_F(ModelFileTest, HeaderOfAFileOnDisk)
{
    ScratchDir dir;
    const std::string packed = dir.file("packed.mdl.gz");
    ASSERT_EQ(std::system(("gzip -c " + GoldenPath() + " >" + packed).c_str()), 0);
    // The header is found the same way in the plain file and in its gzipped twin.
    for (const std::string& path : {GoldenPath(), packed}) {
        float version = 0;
        EXPECT_TRUE(KaModel::readFileHeader(path.c_str(), &version)) << path;
        EXPECT_FLOAT_EQ(version, 1.3f);
        EXPECT_TRUE(Messages().empty()) << path;
    }
    EXPECT_FALSE(KaReadModelFileHeader(dir.file("none.mdl").c_str(), nullptr));
    EXPECT_TRUE(gMessageList.errorPending());
}

TEST_F(ModelFileTest, FailedReadLeavesAnEmptyModel)
{
    // A full model is loaded first. Otherwise the later check for emptiness would pass even if the
    // failed read had cleared nothing.
    model.readFile(GoldenPath().c_str());
    ASSERT_FALSE(model.isEmpty());
    EXPECT_FALSE(Read("Kor Graphic Model File\nv3.0\n"));
    EXPECT_EQ(TopText(), "File is not a valid Kor Graphic Model File.");
    EXPECT_TRUE(model.isEmpty());

    // The first half emptied the model, so it is filled again. This time the failure comes from a
    // missing file, before there is a header to look at.
    model.readFile(GoldenPath().c_str());
    gMessageList.clear();
    ScratchDir dir;
    model.readFile(dir.file("missing.mdl").c_str());
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_TRUE(model.isEmpty());
}

TEST_F(ModelFileTest, VersionTwoGoesToTheInstalledReader)
{
    // No reader is installed yet, so a version 2 header alone is not enough and the read fails.
    EXPECT_FALSE(Read("Kor Graphic Model File\nv2.00\nBODY\n"));
    EXPECT_TRUE(model.isEmpty());

    // The variable is static so that the lambda below can use it without a capture.
    static std::string seenDirectory;
    KaInstallModelV2Format(
        [](KaModel& m, std::istream& in, const KtStr& directory, const KtStr&) {
            // The stream arrives positioned behind the version line: the first word the reader
            // sees is BODY.
            std::string word;
            in >> word;
            if (word == "BODY")
                m.addReferenceBody();
            seenDirectory = directory.c_str();
        },
        nullptr);
    gMessageList.clear();
    EXPECT_TRUE(Read("Kor Graphic Model File\nv2.00\nBODY\n"));
    EXPECT_FLOAT_EQ(model.version, 2.0f);
    EXPECT_NE(model.findBody("ReferenceSystemZero"), nullptr);
    EXPECT_EQ(seenDirectory, ".");

    // Just the reader was installed and the writer is null, so writing version 2 has to end in an
    // error.
    model.writeV2File("/nowhere/model.mdl");
    EXPECT_TRUE(gMessageList.errorPending());
}

TEST_F(ModelFileTest, VersionGates)
{
    const std::string polygon = "P 0 1 3\n0 0 0 0 0 -1\n0 0 1 0 0 -1\n0 0 0 1 0 -1\n";
    const std::string mesh = "T 0 1 1\n0 0 0 0 -1\n";
    const std::string textured = "t 0 1 1\n0 0 0 0 0 0 -1\n";
    // Textured polygons need at least version 1.10, and both kinds of triangle mesh need 1.20. The
    // version is read as a number, not as two parts: "1.1" means 1.10, as the expected message
    // prints it, and "1.2" passes the gate of 1.20.
    struct Case {
        const char* version;
        std::string record;
        const char* error;
    } cases[] = {
        {"1.05", polygon,
            "The datafile version (1.05) does not supporttextured polygons.  Support for textured polygons beganwith "
            "version 1.10."},
        {"1.10", polygon, nullptr},
        {"1.19", mesh,
            "The datafile version (1.19) does not supporttriangle meshes.  Support for triangle meshes beganwith "
            "version 1.20."},
        {"1.20", mesh, nullptr},
        {"1.1", textured,
            "The datafile version (1.10) does not supporttextured triangle meshes.  Support for triangle meshes "
            "beganwith version 1.20."},
        {"1.2", textured, nullptr},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        bool ok = Read(std::string("Kor Graphic Model File\nv") + c.version + "\n" + kMaterial1 + c.record);
        EXPECT_EQ(ok, c.error == nullptr) << c.version << " " << c.record;
        if (c.error) {
            // The material before the refused record was read well, so a report of that last good
            // object follows the error. Cutting at the first line break leaves the error itself.
            EXPECT_EQ(TopText().substr(0, TopText().find('\n')), c.error);
        }
    }
}

TEST_F(ModelFileTest, BodiesLinkAfterReading)
{
    ASSERT_TRUE(Read(kHead + "# only comments\n#\n"));
    // A file without a body record still gets body 0, so the model is usable and not empty.
    EXPECT_EQ(model.bodies.count(), 1);
    EXPECT_EQ(*model.body(0)->name(), "ReferenceSystemZero");

    ASSERT_TRUE(Read(kHead + BodyRecord(5, "  left arm  ", 0) + BodyRecord(2, "b", 0)));
    // Slots go by id: the highest id, 5, makes six slots although just ids 0, 2 and 5 are in use.
    EXPECT_EQ(model.bodies.count(), 6);
    ASSERT_EQ(model.body(0)->numChildren(), 2);
    // Body 5 comes first in the file, yet body 2 is the first child. Children are linked in the
    // order of their ids once the records are in.
    EXPECT_EQ(model.body(0)->child(0), model.body(2));
    EXPECT_EQ(model.body(0)->child(1), model.body(5));
    // Blanks at both ends are dropped and the blank inside becomes an underscore.
    EXPECT_EQ(*model.body(5)->name(), "left_arm");
    EXPECT_EQ(model.body(3), nullptr);
}

TEST_F(ModelFileTest, SmoothPrefixAndIgnoredLetters)
{
    const std::string triangle = " 0 1 3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n";
    // An S makes the next polygon smooth even across a blank, and a second S takes that back. In
    // the last row V is skipped and the S is used up by the material record, so the F after it is
    // flat again.
    struct Case {
        std::string records;
        int smooth;
    } cases[] = {
        {"F" + triangle, 0},
        {"S F" + triangle, 1},
        {"SSF" + triangle, 0},
        {"V SM 2 other\n0\nF" + triangle, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Read(kHead + kMaterial1 + c.records)) << c.records;
        // The same model is read into four times and holds one polygon each time, so a read
        // replaces the old content instead of adding to it.
        ASSERT_EQ(model.polygons.size(), 1u);
        EXPECT_EQ(model.polygons[0]->smooth, c.smooth) << c.records;
    }
    // This belongs to the last case, which defines material 2 beside material 1. A new row behind
    // it would change the count.
    EXPECT_EQ(model.materials.count(), 2);
}

TEST_F(ModelFileTest, NamesWithBlanksComeBackJoined)
{
    KaModel built;
    built.addReferenceBody();
    built.addBody(1, 0, "upper arm", KtCoordSystem());
    std::ostringstream out;
    built.writeV1(out);
    ASSERT_TRUE(Read(out.str()));
    EXPECT_EQ(*model.body(1)->name(), "upper_arm");
    // The built model was given no version here; the value comes from the header that the writer
    // put in front.
    EXPECT_FLOAT_EQ(model.version, 1.3f);
}

TEST_F(ModelFileTest, RecordsAreRefused)
{
    // Body 0 exists before the first record is read, which is why a record for it is a duplicate.
    // Materials must come before their users: the second row defines material 3 right after the
    // polygon that needs it and is still refused. The remaining rows give one bad body, material
    // or effect reference per kind of element, then a repeated material and an unknown letter.
    struct Case {
        std::string records;
        const char* error;
    } cases[] = {
        {BodyRecord(0, "again", -1), "Duplicate body id 0."},
        {std::string("F 0 3 3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n") + "M 3 late\n0\n",
            "Polygon has an undefined material id (3)."},
        {std::string(kMaterial1) + "F 4 1 3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n", "Polygon has an undefined body id (4)."},
        {std::string(kMaterial1) + "F -4 1 3\n0 0 0 -1\n1 0 0 -1\n0 1 0 -1\n",
            "Polygon has an undefined body id (-4)."},
        {std::string(kMaterial1) + "F 0 1 3\n0 0 0 3 0.5 9 -1\n1 0 0 -1\n0 1 0 -1\n",
            "Polygon has a flex2 vertex effect that references an undefined body. (9)"},
        {std::string(kMaterial1) + "P 4 1 3\n0 0 0 0 0 -1\n1 0 1 0 0 -1\n0.5 1 0.5 1 0 -1\n",
            "Textured Polygon has an undefined body id (4)."},
        {std::string(kMaterial1) + "P 0 3 3\n0 0 0 0 0 -1\n1 0 1 0 0 -1\n0.5 1 0.5 1 0 -1\n",
            "Textured Polygon has an undefined material id (3)."},
        {std::string(kMaterial1) + "f 4 1 1 0\n 3\n0 0 0 -1\n", "Flexible Polygon has an undefined body id (4)."},
        {std::string(kMaterial1) + "f 0 3 1 0\n 3\n0 0 0 -1\n", "Flexible Polygon has an undefined material id (3)."},
        {std::string(kMaterial1) + "T 4 1 3\n0 0 0 0 -1\n1 1 0 0 -1\n0 0 1 0 -1\n",
            "Triangle mesh has an undefined body id (4)."},
        {std::string(kMaterial1) + "T 0 3 3\n0 0 0 0 -1\n1 1 0 0 -1\n0 0 1 0 -1\n",
            "Triangle mesh has an undefined material id (3)."},
        {std::string(kMaterial1) + "t 4 1 1\n0.25 0.75 0 1 2 3 -1\n",
            "Textured triangle mesh has an undefined body id (4)."},
        {std::string(kMaterial1) + "t 0 3 1\n0.25 0.75 0 1 2 3 -1\n",
            "Textured triangle mesh has an undefined material id (3)."},
        {std::string(kMaterial1) + "B -1 1 0 0 0 1 1 1\n", "Bone has an unspecified body id (-1)."},
        {std::string(kMaterial1) + "B 0 2 0 0 0 1 1 1\n", "Bone of body id (0) uses an unspecified material id (2)."},
        {std::string(kMaterial1) + kMaterial1, "Duplicate material id 1."},
        {std::string(kMaterial1) + "Q", "Unknown object type 'Q'."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        EXPECT_FALSE(Read(kHead + c.records)) << c.records;
        std::vector<std::string> m = Messages();
        ASSERT_FALSE(m.empty());
        // The rejected record's message is on top, or right below the
        // first-record report.
        std::string own = TopText() == "Unable to read first object from file." ? m.at(1) : m.at(0);
        // Where an object was read before the bad record, its report follows on further lines, so
        // just the first line is compared.
        EXPECT_EQ(own.substr(0, own.find('\n')), std::string("E:") + c.error) << c.records;
        EXPECT_TRUE(model.isEmpty());
    }
}

TEST_F(ModelFileTest, ErrorReportShowsTheLastGoodObjectCutToFiveLines)
{
    std::string text = kHead;
    // A chain: each body's parent is the one before it, so the last good object is body 11 with
    // parent 10.
    for (int id = 1; id <= 11; ++id)
        text += BodyRecord(id, ("body" + std::to_string(id)).c_str(), id - 1);
    text += "Q\n";
    EXPECT_FALSE(Read(text));
    // The report stops after five lines of the body record and says so. The parent's name is still
    // a placeholder, because names are filled in when bodies are linked, and the error comes
    // before that.
    EXPECT_EQ(Messages(),
        std::vector<std::string> {"E:Unknown object type 'Q'.\n"
                                  "The last successfully read object was:\n"
                                  "   X\n"
                                  " body11\n"
                                  " 11\n"
                                  " <NOT_YET_ASSIGNED>\n"
                                  " 10\n"
                                  "(subsequent lines omitted)\n"});
    EXPECT_TRUE(model.isEmpty());

    // A short object is shown whole.
    const std::string muscle = "m 0 short\n 0\n";
    // The muscle is read successfully first, so that the expected report can be taken from the
    // writer's own text for it, spacing included.
    ASSERT_TRUE(Read(kHead + muscle));
    const std::string shown = WriteText(*model.muscles.back());
    EXPECT_FALSE(Read(kHead + muscle + "Q"));
    EXPECT_EQ(TopText(), "Unknown object type 'Q'.\nThe last successfully read object was:\n" + shown);
}

TEST_F(ModelFileTest, ErrorInTheFirstRecord)
{
    EXPECT_FALSE(Read(kHead + "Q"));
    // With no good object to show, a second message takes the place of the report. It is pushed
    // last and therefore comes first.
    EXPECT_EQ(Messages(),
        (std::vector<std::string> {"E:Unable to read first object from file.", "E:Unknown object type 'Q'."}));
}

TEST_F(ModelFileTest, CancelIsAskedEveryFortyRecords)
{
    // Both are static because the lambda below has no captures.
    static int calls;
    static bool cancel;
    gCancelFunc = [](void*) {
        ++calls;
        return cancel;
    };
    std::string comments;
    // Comment lines count as records. These 39 stay just under the limit, and one more makes the
    // fortieth, which triggers the first question.
    for (int i = 0; i < 39; ++i)
        comments += "#\n";
    calls = 0;
    cancel = false;
    EXPECT_TRUE(Read(kHead + comments));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Read(kHead + comments + "#\n"));
    EXPECT_EQ(calls, 1);
    cancel = true;
    // One body and 39 comments make forty records, so the cancel strikes when a body has already
    // been read. The model must still end up empty.
    EXPECT_FALSE(Read(kHead + BodyRecord(1, "a", 0) + comments));
    EXPECT_EQ(TopText(), "Canceled.");
    EXPECT_TRUE(model.isEmpty());
}

TEST_F(ModelFileTest, HostileFilesFailCleanly)
{
    // The loop row runs 1 to 2 to 3 and back to 1. The id 99999999999 is too large for a 32-bit
    // int and fails while being read, whereas 2147483647 is read and then fails the range check.
    // In the last row, the lines before the matrix take 22 characters and its first row 16, so a
    // cut at 40 ends just inside the second row.
    struct Case {
        const char* what;
        std::string records;
        const char* error;
    } cases[] = {
        {"own parent", BodyRecord(1, "a", 1), "Body 1 is its own parent."},
        {"parent loop", BodyRecord(1, "a", 2) + BodyRecord(2, "b", 3) + BodyRecord(3, "c", 1),
            "The parents of body 1 form a loop."},
        {"missing parent", BodyRecord(1, "a", 7), "Could not find parent body 7 for child body 1."},
        {"negative id", BodyRecord(-1, "a", 0), "Body id -1 is out of range (0 to 99999)."},
        {"huge id", BodyRecord(2147483647, "a", 0), "Body id 2147483647 is out of range (0 to 99999)."},
        {"id past int", "   X\n a\n 99999999999\n p\n 0\n", "Unable to read id."},
        {"truncated body", std::string("   X\n hips\n 1\n"), "Unable to read parent id."},
        {"truncated matrix", BodyRecord(1, "a", 0).substr(0, 40), "Unable to read matrix."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        EXPECT_FALSE(Read(kHead + c.records)) << c.what;
        bool found = false;
        // The expected text may sit in any of the messages and be followed by a report, so the
        // list is searched for a partial match.
        for (const std::string& m : Messages())
            found = found || m.find(c.error) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << (Messages().empty() ? "" : Messages()[0]);
        EXPECT_TRUE(model.isEmpty()) << c.what;
    }
}

TEST_F(ModelFileTest, NumbersBeyondTheFloatRangeAreRefused)
{
    // The record announces three vertices and gives two. The cases that use it supply the third,
    // with the number that is too large.
    const std::string polygon = "F 0 1 3\n0 0 0 -1\n1 0 0 -1\n";
    std::string hugeMatrix = BodyRecord(1, "a", 0);
    // The first "1.0" in the record is the first matrix element, as neither the id nor the parent
    // id is written with a decimal point.
    hugeMatrix.replace(hugeMatrix.find("1.0"), 3, "1e39");
    struct Case {
        const char* what;
        std::string records;
        // The number as the message prints it, not as the file spells it: 1e39 becomes 1e+39. A
        // float ends near 3.4e38, so -3.5e38 is already too far.
        const char* number;
    } cases[] = {
        {"body matrix", hugeMatrix, "1e+39"},
        {"vertex", std::string(kMaterial1) + polygon + "0 -3.5e38 0 -1\n", "-3.5e+38"},
        {"material colour", "M   1  skin\n3   0.8   1e300   0.5\n0\n", "1e+300"},
        {"flex weight", std::string(kMaterial1) + polygon + "0 1 0 2 4e38 -1\n", "4e+38"},
    };
    ScratchDir dir;
    const std::string path = dir.file("huge.mdl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gMessageList.clear();
        // The temporary stream is destroyed at the end of this statement, which closes the file.
        // The read on the next line therefore sees the complete text.
        std::ofstream(path) << kHead << c.records;
        model.readFile(path.c_str());
        EXPECT_TRUE(model.isEmpty());
        std::vector<std::string> m = Messages();
        ASSERT_FALSE(m.empty());
        // The message about the file is pushed last and so comes first; the cause lies somewhere
        // below it.
        EXPECT_EQ(m.front(), "E:Unable to read '" + path + "'.");
        const std::string own = std::string("E:The number ") + c.number + " is beyond the range of a float.";
        EXPECT_NE(std::find(m.begin(), m.end(), own), m.end()) << m.front();
    }
}

// Each model is written; the file either reads back to the same model, or
// the writer refuses it with an error.
TEST_F(ModelFileTest, WrittenFilesReadBackOrTheWriterRefuses)
{
    const std::vector<KtPoint> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float inf = std::numeric_limits<float>::infinity();
    // Body 1 gets the long name and a child, because the name is then written a second time as the
    // child's parent name.
    auto named = [](const std::string& name) {
        return [name](KaModel& m) {
            m.body(1)->setName(name.c_str());
            m.addBody(2, 1, "child", KtCoordSystem());
        };
    };
    // For a muscle the length of the name decides: 78 characters are written and 79 are refused,
    // while a body name of 300 goes through.
    auto muscle = [](int length) {
        return [length](KaModel& m) {
            KaMuscle* e = new KaMuscle;
            e->materialId = 1;
            e->name = std::string(size_t(length), 'm').c_str();
            e->bodyIds.append(1);
            m.muscles.push_back(e);
        };
    };
    auto polygon = [&](int bodyId, int materialId, std::function<void(KaPolygon&)> edit) {
        // The returned function runs after this call has ended, so it holds copies of the ids, the
        // corners and the edit.
        return [=](KaModel& m) {
            KaPolygon p = MakePolygon(bodyId, materialId, triangle);
            edit(p);
            // The polygon goes straight into the model's vector, so a case can plant one whose
            // body does not exist. A body that does exist gets the pointer in its list too.
            m.polygons.push_back(new KaPolygon(p));
            if (KaBody* b = m.body(bodyId))
                b->addPolygon(m.polygons.back());
        };
    };
    auto same = [](KaPolygon&) {};
    // written tells whether the text must read back or the writer must report an error. Material 0
    // counts as no material and is accepted without a definition, but an undefined 5 is not.
    struct Case {
        const char* what;
        std::function<void(KaModel&)> build;
        bool written;
    } cases[] = {
        {"parent name of 79 characters", named(std::string(79, 'p')), true},
        // The name ends in digits, which the parent id was read from.
        {"parent name of 80 characters", named(std::string(78, 'p') + "12"), true},
        {"parent name of 300 characters", named(std::string(297, 'p') + "123"), true},
        {"muscle name of 78 characters", muscle(78), true},
        {"muscle name of 79 characters", muscle(79), false},
        {"muscle name of 200 characters", muscle(200), false},
        {"no material", polygon(1, 0, same), true},
        {"undefined material", polygon(1, 5, same), false},
        {"body under a gap", [](KaModel& m) { m.addBody(3, 7, "orphan", KtCoordSystem()); }, false},
        {"element of a body under a gap",
            [&](KaModel& m) {
                // The body has to be there before the polygon is made, or the polygon would not be
                // entered in its list.
                m.addBody(3, 7, "orphan", KtCoordSystem());
                polygon(3, 1, same)(m);
            },
            false},
        {"element of no body", polygon(4, 1, same), false},
        {"flex2 toward no body", polygon(1, 1, [](KaPolygon& p) { AddFlex2(p.vertices[0], 6, 0.5f); }), false},
        {"duplicate material id", [](KaModel& m) { m.addMaterial(*m.findMaterial(1)); }, false},
        {"infinite vertex", polygon(1, 1, [&](KaPolygon& p) { p.vertices[1].x = inf; }), false},
        {"NaN vertex", polygon(1, 1, [](KaPolygon& p) { p.vertices[2].z = std::nanf(""); }), false},
        {"infinite flex weight", polygon(1, 1, [&](KaPolygon& p) { AddFlex2(p.vertices[0], 0, inf); }), false},
        {"infinite transform", [&](KaModel& m) { m.body(1)->transform().m[12] = -inf; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gMessageList.clear();
        KaModel built;
        // This is the base that the cases build on: body 1 below body 0, and material 1. They
        // refer to these ids without checking them.
        built.addReferenceBody();
        built.addBody(1, 0, "arm", KtCoordSystem());
        KaMaterial skin;
        skin.id = 1;
        skin.name = "skin";
        built.addMaterial(skin);
        c.build(built);
        const std::string text = V1Text(built);
        if (!c.written) {
            // The list was cleared at the start of the case, so a pending error stems from this
            // case and not from an earlier one.
            EXPECT_TRUE(gMessageList.errorPending());
            continue;
        }
        EXPECT_TRUE(Messages().empty()) << Messages()[0];
        KaModel back;
        ASSERT_TRUE(ReadsBack(text, &back));
        // The models are compared through their text: writing the model that was read back must
        // give the same characters again.
        EXPECT_EQ(V1Text(back), text);
    }
}

TEST_F(ModelFileTest, EveryCutOfTheGoldenFileFailsCleanlyOrReads)
{
    const std::string golden = Golden();
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        // Cuts are tried at the very start and right behind a blank or line break, which is
        // between words. Cuts inside a word or number are skipped.
        if (cut > 0 && golden[cut - 1] != '\n' && golden[cut - 1] != ' ')
            continue;
        gMessageList.clear();
        bool ok = Read(golden.substr(0, cut));
        // A cut at the end of a record may leave a valid shorter file, so success is allowed. What
        // counts is that a failed read leaves nothing behind.
        if (!ok) {
            EXPECT_TRUE(model.isEmpty()) << cut;
        }
    }
}

TEST_F(ModelFileTest, WritingFailures)
{
    model.readFile(GoldenPath().c_str());
    model.writeV1File("/nonexistent-dir/model.mdl");
    EXPECT_TRUE(gMessageList.errorPending());
    // The message has to name the path, so that a user can tell which file could not be written.
    EXPECT_NE(TopText().find("/nonexistent-dir/model.mdl"), std::string::npos);

    gMessageList.clear();
    std::ostringstream out;
    // The stream is bad before the first write, so the failure shows up at the header and not in a
    // later record.
    out.setstate(std::ios::badbit);
    model.writeV1(out);
    EXPECT_EQ(TopText(), "Unable to write header id.");

    // A model without body 0 writes no body record.
    gMessageList.clear();
    KaModel empty;
    std::ostringstream none;
    empty.writeV1(none);
    EXPECT_EQ(none.str(), kHead);
}

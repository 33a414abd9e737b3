/*
 * Checks how KagViewpoint reads and writes its text format, on strings in memory and on files in a
 * temporary directory, and how it converts to and from a matrix. The tests learn of a failed read
 * or write from gMessageList, a list shared by the whole process, so they empty it before a step
 * and compare what it holds afterwards. Most texts are built from kPerspective, a complete file
 * that tests extend or cut short. The last tests cover the matrix order, the degree-of-freedom
 * tables and files that end early.
 */
#include "scene/viewpoint_file.h"

#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The pending messages, newest first; the list is emptied.
std::vector<std::string> takeMessages()
{
    // The texts are copied into strings first because the loop walks the list's own nodes, which
    // must stay in place until clear().
    std::vector<std::string> texts;
    for (KtMessage* m = gMessageList.top(); m; m = m->next())
        texts.push_back(m->text().c_str());
    gMessageList.clear();
    return texts;
}

// Messages left by an earlier step are dropped first, so the result holds only what this read
// pushed. The viewpoint is the caller's, which lets a test read several texts into the same one.
std::vector<std::string> readText(KagViewpoint& vp, const std::string& text)
{
    gMessageList.clear();
    std::istringstream in(text);
    vp.read(in);
    return takeMessages();
}

// The text ends in "}\n", so anything appended starts on a fresh line, and size() - 1 characters
// are the whole file without its last line end. The cut tests depend on both.
const std::string kPerspective
    = "Kor Viewpoint File\nv2.00\nPERSPECTIVE {\n  POSITION: 1 2 3\n  ORIENTATION: 90 0 0\n"
      "  ASPECT_RATIO: 1.5\n  FORMAT_SIZE: 43.2666\n  FOCAL_LENGTH: 50\n  IS_ATTACHED: yes\n}\n";

// A fresh directory for one test. The destructor removes it with whatever was written there, also
// when an ASSERT leaves the test early.
struct TempDir {
    TempDir()
    {
        // This has to be a writable array, since mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/viewpointXXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// Each expected list runs from the outermost context down to the cause. For "ROTATION_POINT: 1 2"
// the third number is missing, so "No value given." is pushed first, then "Invalid Z component",
// then the line naming the keyword, and the list shows them in reverse.
TEST(ViewpointFile, ErrorMessagesNewestFirst)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        V messages;
    };
    // A valid header and version, so that a case built on it can fail only through the lines it
    // adds.
    const std::string head = "Kor Viewpoint File\nv2.00\n";
    // The accepted cases mark the limits: a shortened header passes but an empty or longer one
    // does not, 2.50 passes while 1.99 and 3.00 do not, and keywords may be in lower case. The
    // missing-keyword cases each add one more line, which pins the order in which absences are
    // reported. An orthographic block is complete without format size and focal length, and
    // IS_ATTACHED may be left out of it.
    const Case cases[] = {
        {"complete", kPerspective, V {}},
        {"leading part of the header",
            "Kor Viewpoint\nv2.00\nORTHOGRAPHIC {\nPOSITION: 0 0 0\n"
            "ORIENTATION: 0 0 0\nASPECT_RATIO: 1\n}\n",
            V {}},
        {"version 2.50",
            "Kor Viewpoint File\nv2.50\nORTHOGRAPHIC {\nposition: 0 0 0\n"
            "orientation: 0 0 0\naspect_ratio: 1\n}\n",
            V {}},
        {"header with a further word", "Kor Viewpoint File extra\nv2.00\n",
            V {"File is not a valid Kor Viewpoint File.", "Invalid datafile header id."}},
        {"empty first line", "\nv2.00\n", V {"File is not a valid Kor Viewpoint File.", "Invalid datafile header id."}},
        {"version 3", "Kor Viewpoint File\nv3.00\n",
            V {"File is not a valid Kor Viewpoint File.",
                "Unsupported datafile version 3.00.  Application uses version 2.00."}},
        {"version 1.99", "Kor Viewpoint File\nv1.99\n",
            V {"File is not a valid Kor Viewpoint File.",
                "Unsupported datafile version 1.99.  Application uses version 2.00."}},
        {"no version number", "Kor Viewpoint File\nvx\n",
            V {"File is not a valid Kor Viewpoint File.", "Unable to read datafile version number."}},
        {"header only", "Kor Viewpoint File", V {"File is not a valid Kor Viewpoint File.", "Read Error."}},
        {"focal length in orthographic", head + "ORTHOGRAPHIC {\nFOCAL_LENGTH: 50\n}\n",
            V {"Unable to read \"ORTHOGRAPHIC\" object.", "Invalid keyword \"FOCAL_LENGTH\"."}},
        {"unknown top keyword", head + "CAMERA: 1\n", V {"Unexpected keyword \"CAMERA\"."}},
        {"bad rotation point", head + "ROTATION_POINT: 1 2\n",
            V {"Unable to read value for \"ROTATION_POINT\".", "Invalid Z component", "No value given."}},
        {"bad position", head + "PERSPECTIVE {\nPOSITION: 1 x 3\n}\n",
            V {"Unable to read \"PERSPECTIVE\" object.", "Unable to read value for position.", "Invalid Y component",
                "Invalid floating point value."}},
        {"bad orientation", head + "PERSPECTIVE {\nORIENTATION: \n}\n",
            V {"Unable to read \"PERSPECTIVE\" object.", "Unable to read value for orientation.", "Invalid X component",
                "No value given."}},
        {"bad aspect", head + "PERSPECTIVE {\nASPECT_RATIO: wide\n}\n",
            V {"Unable to read \"PERSPECTIVE\" object.", "Unable to read value for aspect ratio.",
                "Invalid floating point value."}},
        {"bad format size", head + "PERSPECTIVE {\nFORMAT_SIZE: -\n}\n",
            V {"Unable to read \"PERSPECTIVE\" object.", "Unable to read value for format size.",
                "Invalid floating point value."}},
        {"bad focal length", head + "PERSPECTIVE {\nFOCAL_LENGTH: f\n}\n",
            V {"Unable to read \"PERSPECTIVE\" object.", "Unable to read value for focal length.",
                "Invalid floating point value."}},
        {"bad attached", head + "ORTHOGRAPHIC {\nIS_ATTACHED: maybe\n}\n",
            V {"Unable to read \"ORTHOGRAPHIC\" object.", "Unable to read value for is attached.",
                "Invalid boolean value."}},
        {"no position", head + "ORTHOGRAPHIC {\n}\n", V {"Expected \"POSITION\" keyword."}},
        {"no orientation", head + "ORTHOGRAPHIC {\nPOSITION: 0 0 0\n}\n", V {"Expected \"ORIENTATION\" keyword."}},
        {"no aspect", head + "ORTHOGRAPHIC {\nPOSITION: 0 0 0\nORIENTATION: 0 0 0\n}\n",
            V {"Expected \"ASPECT_RATIO\" keyword."}},
        {"no format size", head + "PERSPECTIVE {\nPOSITION: 0 0 0\nORIENTATION: 0 0 0\nASPECT_RATIO: 1\n}\n",
            V {"Expected \"FORMAT_SIZE\" keyword."}},
        {"no focal length",
            head + "PERSPECTIVE {\nPOSITION: 0 0 0\nORIENTATION: 0 0 0\nASPECT_RATIO: 1\nFORMAT_SIZE: 2\n}\n",
            V {"Expected \"FOCAL_LENGTH\" keyword."}},
        {"block not closed", head + "PERSPECTIVE {\nPOSITION: 0 0 0\n",
            V {"Hit end of file without reading '}' for tag PERSPECTIVE"}},
    };
    for (const Case& c : cases) {
        // A new viewpoint for each case, so that no value carries over from the one before.
        KagViewpoint vp;
        EXPECT_EQ(readText(vp, c.text), c.messages) << c.name;
    }
}

TEST(ViewpointFile, ReadsValuesAndKeepsTheLaterBlock)
{
    KagViewpoint vp;
    ASSERT_EQ(readText(vp, kPerspective), std::vector<std::string> {});
    EXPECT_EQ(vp.perspective, 1);
    EXPECT_FLOAT_EQ(vp.position.value().y, 2);
    // The file holds degrees and the viewpoint radians: 90 becomes 1.5707963.
    EXPECT_NEAR(vp.orientation.value().x, 1.5707963f, 1e-6);
    EXPECT_FLOAT_EQ(vp.aspectRatio.value(), 1.5f);
    EXPECT_FLOAT_EQ(vp.focalLength.value(), 50);
    EXPECT_EQ(vp.isAttached, 1);
    EXPECT_TRUE(vp.rotationPoint.isNull());

    // A second block overrides what it names and sets the projection.
    ASSERT_EQ(readText(vp, kPerspective + "ORTHOGRAPHIC {\nPOSITION: 7 8 9\n}\n"), std::vector<std::string> {});
    // The second block names only a position, yet no keyword is reported missing, because the
    // first block supplied the rest. The focal length of 50 also survives the change to
    // orthographic.
    EXPECT_EQ(vp.perspective, 0);
    EXPECT_FLOAT_EQ(vp.position.value().x, 7);
    EXPECT_FLOAT_EQ(vp.focalLength.value(), 50);
}

TEST(ViewpointFile, LastLineWithoutLineEndIsRead)
{
    KagViewpoint vp;
    EXPECT_EQ(readText(vp, kPerspective + "ROTATION_POINT: 4 5 6"), std::vector<std::string> {});
    // An ASSERT, because the next line takes the value.
    ASSERT_FALSE(vp.rotationPoint.isNull());
    EXPECT_FLOAT_EQ(vp.rotationPoint.value().z, 6);

    std::string cut = kPerspective.substr(0, kPerspective.size() - 1); // "}" without line end
    EXPECT_EQ(readText(vp, cut), std::vector<std::string> {});
    EXPECT_FLOAT_EQ(vp.focalLength.value(), 50);
}

// The 18 characters of the header and 11 spaces fill the 29 that are compared, so the x's start
// just past them. In the refused case, back() picks the oldest message, which is the cause.
TEST(ViewpointFile, LongFirstLineReadsOnlyItsHead)
{
    KagViewpoint vp;
    // Only 29 characters take part in the check; the rest of the line is skipped.
    std::string text = "Kor Viewpoint File           " + std::string(60, 'x') + "\nv2.00\n"
        + kPerspective.substr(kPerspective.find("PERSPECTIVE"));
    EXPECT_EQ(readText(vp, text), std::vector<std::string> {});
    // A first line of thousands of characters is refused, not buffered.
    EXPECT_EQ(readText(vp, std::string(100000, 'K') + "\nv2.00\n").back(), "Invalid datafile header id.");
}

TEST(ViewpointFile, WriteThenReadGivesTheValues)
{
    TempDir dir;
    // Both projections go through the same path. The orthographic round comes second, and its null
    // checks would fail if the perspective text were still in the file.
    for (int perspective : {1, 0}) {
        KagViewpoint vp;
        vp.perspective = perspective;
        vp.position = KtPoint(1.5f, -2.25f, 300.125f);
        vp.orientation = KtPoint(0.5f, -1.25f, 3.0f);
        vp.aspectRatio = 1.33333f;
        vp.formatSize = 1.70331f;
        vp.focalLength = 1.9685f;
        vp.isAttached = perspective;
        // Set in one round only, so that a null rotation point is also shown to come back null.
        if (perspective)
            vp.rotationPoint = KtPoint(0, 10, -20);
        std::string path = dir.path + "/camera.vp";
        // Cleared before the write, so the check after readFile covers the errors of both calls.
        gMessageList.clear();
        vp.writeFile(path.c_str());
        KagViewpoint back;
        back.readFile(path.c_str());
        ASSERT_EQ(takeMessages(), std::vector<std::string> {});
        EXPECT_EQ(back.perspective, perspective);
        EXPECT_EQ(back.isAttached, perspective);
        EXPECT_NEAR(back.position.value().z, 300.125f, 1e-3);
        // Angles pass through degrees and decimal text, -1.25 being about -71.62 in the file, so
        // they are compared with a tolerance.
        EXPECT_NEAR(back.orientation.value().y, -1.25f, 1e-5);
        EXPECT_NEAR(back.orientation.value().z, 3.0f, 1e-5);
        EXPECT_FLOAT_EQ(back.aspectRatio.value(), 1.33333f);
        // The format size was set in both rounds, but an orthographic file does not carry it.
        EXPECT_EQ(back.formatSize.isNull(), !perspective);
        EXPECT_EQ(back.rotationPoint.isNull(), !perspective);
        if (perspective) {
            EXPECT_FLOAT_EQ(back.focalLength.value(), 1.9685f);
            EXPECT_FLOAT_EQ(back.rotationPoint.value().z, -20);
        }
    }
}

TEST(ViewpointFile, WriterLayout)
{
    KagViewpoint vp;
    vp.perspective = 1;
    vp.position = KtPoint(1, 2, 3);
    vp.orientation = KtPoint(1.5707963f, 0, 0);
    vp.aspectRatio = 1.5f;
    vp.formatSize = 43.2666f;
    vp.focalLength = 50;
    std::ostringstream out;
    vp.write(out);
    // The layout is compared character for character. An isAttached that was never set is written
    // as FALSE, and a null rotation point gets no line at all.
    EXPECT_EQ(out.str(),
        "Kor Viewpoint File\nv2.00\nPERSPECTIVE {\n  POSITION: 1 2 3\n  ORIENTATION: 90 0 0\n"
        "  ASPECT_RATIO: 1.5\n  FORMAT_SIZE: 43.2666\n  FOCAL_LENGTH: 50\n  IS_ATTACHED: FALSE\n}\n");
}

TEST(ViewpointFile, FileErrorsNameThePath)
{
    TempDir dir;
    std::string missing = dir.path + "/missing.vp";
    KagViewpoint vp;
    gMessageList.clear();
    vp.readFile(missing.c_str());
    EXPECT_EQ(takeMessages(), std::vector<std::string> {"Unable to open file \"" + missing + "\"."});

    std::string path = dir.path + "/ortho.vp";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before readFile opens it.
    std::ofstream(path) << "Kor Viewpoint File\nv2.00\nORTHOGRAPHIC {\nFOCAL_LENGTH: 50\n}\n";
    vp.readFile(path.c_str());
    EXPECT_EQ(takeMessages(),
        (std::vector<std::string> {"Unable to read '" + path + "'.", "Unable to read \"ORTHOGRAPHIC\" object.",
            "Invalid keyword \"FOCAL_LENGTH\"."}));

    // An older unrelated error does not make a good read look failed.
    std::ofstream(path) << kPerspective;
    // This message stays pending on purpose: readFile must neither remove it nor add its own
    // "Unable to read" line because of it.
    KtPushError("older");
    vp.readFile(path.c_str());
    EXPECT_EQ(takeMessages(), std::vector<std::string> {"older"});

    vp.writeFile((dir.path + "/no/such/dir.vp").c_str());
    EXPECT_EQ(takeMessages(), std::vector<std::string> {"Unable to open file \"" + dir.path + "/no/such/dir.vp\"."});
}

TEST(ViewpointFile, MatrixRoundTrip)
{
    KagViewpoint vp;
    vp.position = KtPoint(4, 5, 6);
    vp.orientation = KtPoint(0.3f, -0.7f, 1.1f);
    KtCoordSystem m;
    vp.toMatrix(m);
    // Rz·Rx·Ry: a point turns about y first.
    KtMatrix3 ry(1.0f), rx(1.0f), rz(1.0f), expect;
    ry.rotateY(-0.7f);
    rx.rotateX(0.3f);
    rz.rotateZ(1.1f);
    expect.setProduct(rx, ry);
    // The result is also the right-hand operand here, so this relies on setProduct allowing that.
    expect.setProduct(rz, expect);
    KtMatrix3 got;
    m.getRotation(got);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(got.m[i], expect.m[i], 1e-6) << i;
    // Element 13 is the y of the translation column, which holds the position as it is, not
    // rotated.
    EXPECT_FLOAT_EQ(m.m[13], 5);

    KagViewpoint back;
    // The same three angles can be expected back because the middle turn, 0.3 about x, lies within
    // a quarter turn either way, where the split into z, x and y turns is unique.
    back.setFromMatrix(m);
    EXPECT_NEAR(back.orientation.value().x, 0.3f, 1e-5);
    EXPECT_NEAR(back.orientation.value().y, -0.7f, 1e-5);
    EXPECT_NEAR(back.orientation.value().z, 1.1f, 1e-5);
    EXPECT_FLOAT_EQ(back.position.value().z, 6);
}

// The two halves are swapped: indexes 0 to 2 stand for 4 to 6, and 3 to 5 for 1 to 3. An index out
// of range gives -1, but an unknown degree of freedom gives 3, the same answer as for 1.
TEST(ViewpointFile, DofIndexTables)
{
    const int dofs[] = {4, 5, 6, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(KagViewpointDofFromIndex(i), dofs[i]);
        EXPECT_EQ(KagViewpointIndexFromDof(dofs[i]), i);
    }
    EXPECT_EQ(KagViewpointDofFromIndex(6), -1);
    EXPECT_EQ(KagViewpointDofFromIndex(-1), -1);
    EXPECT_EQ(KagViewpointIndexFromDof(0), 3);
    EXPECT_EQ(KagViewpointIndexFromDof(7), 3);
}

} // namespace

namespace {

// Every cut of a complete file reads without a crash, and a cut that drops
// a needed line is an error.
TEST(ViewpointFile, EveryCutReadsCleanly)
{
    const std::string full = kPerspective + "ROTATION_POINT: 4 5 6\n";
    // n is the number of characters kept, from none up to all but the final line end.
    for (size_t n = 0; n < full.size(); ++n) {
        KagViewpoint vp;
        std::vector<std::string> got = readText(vp, full.substr(0, n));
        // The brace sits at index size() - 2, so a cut keeps it only from n = size() - 1 on. Later
        // cuts, such as one inside the rotation point, merely have to return, and their messages
        // are not checked.
        bool cutsTheBlock = n < kPerspective.size() - 1; // before the closing brace
        if (cutsTheBlock) {
            EXPECT_FALSE(got.empty()) << n;
        }
    }
}

} // namespace

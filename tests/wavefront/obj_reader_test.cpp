/*
 * Reads OBJ text, and a few MTL texts, and checks the resulting records, the messages of failed
 * statements and the memory taken. Input comes by two routes: ReadObjText takes a string, readFile
 * a path, and some tests compare the two with SameObj. Statements are read in order, so the
 * current group list and material apply to the records after them, and negative indices count back
 * from the vertices read so far. Messages gather in the global gMessageList with the newest first,
 * so a test that compares message lists clears it between readings.
 */
#include "wavefront/obj_reader.h"

#include "tests/toolkit/heap_in_use.h"
#include "tests/wavefront/wavefront_helpers.h"

#include <algorithm>

namespace {

using Messages = std::vector<std::string>;

class ObjReaderTest : public WavefrontTest { };

// Returns the number of matching lines. grep -c prints 0 and exits with a failure status when
// nothing matches, so the status is ignored and the printed count used.
int GrepCount(const std::string& pattern, const std::string& path)
{
    std::string out;
    RunTool({"grep", "-c", pattern, path}, &out);
    return std::stoi(out);
}

// Counted with grep: files written by another program read completely.
TEST_F(ObjReaderTest, BlenderExportsReadWithTheirCounts)
{
    for (const char* name : {"blender_scene.obj", "blender_tris.obj"}) {
        SCOPED_TRACE(name);
        const std::string path = WavefrontFixture(name);
        KaWFModel model;
        model.readFile(path.c_str(), false);
        ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
        EXPECT_EQ(int(model.vertices.size()), GrepCount("^v ", path));
        EXPECT_EQ(int(model.textureVertices.size()), GrepCount("^vt ", path));
        EXPECT_EQ(int(model.normals.size()), GrepCount("^vn ", path));
        EXPECT_EQ(int(model.elements.size()), GrepCount("^f ", path));
        // Every distinct "g" name, and [ungrouped].
        std::string names;
        // The path goes in as $0, which keeps it out of the script text. Equal lines are counted
        // once, which gives the number of groups as long as a g line holds a single name.
        RunTool({"sh", "-c", "grep '^g ' \"$0\" | sort -u | wc -l", path}, &names);
        EXPECT_EQ(int(model.groups.size()), std::stoi(names) + 1);
        // Cutting three characters and adding mtl turns blender_scene.obj into blender_scene.mtl.
        // The two counts agree when the OBJ file uses each material of its library.
        EXPECT_EQ(int(model.materialNames.count()),
            GrepCount("^newmtl ", WavefrontFixture(std::string(name, std::strlen(name) - 3) + "mtl")));
        std::string library = std::string(name, std::strlen(name) - 3) + "mtl";
        EXPECT_EQ(std::string(model.mtllibName.c_str()), library);
        int indices = 0;
        for (const KaWFElement* e : model.elements) {
            EXPECT_EQ(std::string(e->kind.c_str()), "f");
            EXPECT_EQ(e->textureIndices.count(), e->count);
            indices += e->count;
        }
        std::string words;
        RunTool({"sh", "-c", "grep '^f ' \"$0\" | wc -w", path}, &words);
        // wc -w counts the leading f of each line too, so one word per element is taken off: a
        // quad line has five words and four indices.
        EXPECT_EQ(indices, std::stoi(words) - int(model.elements.size()));
    }
    KaWFModel scene;
    scene.readFile(WavefrontFixture("blender_scene.obj").c_str(), false);
    const KaWFElement& first = *scene.elements[0];
    EXPECT_EQ(Indices(first.vertexIndices), (std::vector<int> {1, 5, 7, 3}));
    EXPECT_EQ(Indices(first.textureIndices), (std::vector<int> {1, 5, 9, 3}));
    EXPECT_EQ(Indices(first.normalIndices), (std::vector<int> {1, 1, 1, 1}));
    EXPECT_EQ(GroupNames(first.groups), (std::vector<std::string> {"Cube_Cube"}));
    EXPECT_EQ(std::string(first.material.c_str()), "Material");
    EXPECT_EQ(GroupNames(scene.vertices.back()->groups), (std::vector<std::string> {"Post_Cylinder"}));
}

TEST_F(ObjReaderTest, HandMadeFeaturesInEveryLineEndForm)
{
    const std::string text = ReadWholeFile(WavefrontFixture("features.obj"));
    std::string crlf, cr = text;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::replace(cr.begin(), cr.end(), '\n', '\r'); // old Mac tools
    // Without its final newline the last statement has to be ended by the end of the input.
    std::string unterminated = text.substr(0, text.size() - 1);
    for (const std::string& form : {text, crlf, cr, unterminated}) {
        gMessageList.clear();
        KaWFModel model;
        ASSERT_TRUE(ReadObjText(model, form)) << testing::PrintToString(MessageTexts());
        EXPECT_FALSE(gMessageList.hasMessages());
        EXPECT_EQ(std::string(model.mtllibName.c_str()), "features.mtl");
        EXPECT_EQ(model.vertices.size(), 7u);
        EXPECT_EQ(model.textureVertices.size(), 4u);
        EXPECT_EQ(model.normals.size(), 1u);
        ASSERT_EQ(model.paramVertices.size(), 1u);
        EXPECT_EQ(model.paramVertices[0]->valueCount, 2);
        EXPECT_FLOAT_EQ(model.paramVertices[0]->y, 0.25f);
        EXPECT_EQ(GroupNames(model.groups), (std::vector<std::string> {"[ungrouped]", "body", "arm"}));
        EXPECT_EQ(GroupNames(model.vertices[0]->groups), (std::vector<std::string> {"[ungrouped]"}));
        EXPECT_EQ(GroupNames(model.vertices[4]->groups), (std::vector<std::string> {"body"}));
        ASSERT_EQ(model.materialNames.count(), 2);
        EXPECT_EQ(std::string(model.materialNames[0].c_str()), "Skin Light");
        ASSERT_EQ(model.elements.size(), 5u);
        const KaWFElement& quad = *model.elements[0];
        EXPECT_EQ(Indices(quad.normalIndices), (std::vector<int> {1, 1, 1, 1}));
        EXPECT_EQ(std::string(quad.material.c_str()), "Skin Light");
        const KaWFElement& continued = *model.elements[1];
        EXPECT_EQ(Indices(continued.vertexIndices), (std::vector<int> {5, 6, 7}));
        EXPECT_EQ(Indices(continued.textureIndices), (std::vector<int> {1, 2, 3}));
        EXPECT_TRUE(continued.normalIndices.count() == 0);
        EXPECT_EQ(GroupNames(continued.groups), (std::vector<std::string> {"body", "arm"}));
        const KaWFElement& relative = *model.elements[2];
        EXPECT_EQ(Indices(relative.vertexIndices), (std::vector<int> {7, 6, 5}));
        EXPECT_EQ(Indices(relative.normalIndices), (std::vector<int> {1, 1, 1}));
        EXPECT_EQ(std::string(model.elements[3]->kind.c_str()), "l");
        const KaWFElement& last = *model.elements[4];
        EXPECT_EQ(Indices(last.vertexIndices), (std::vector<int> {4, 3, 7}));
        EXPECT_EQ(GroupNames(last.groups), (std::vector<std::string> {"[ungrouped]"}));
        EXPECT_EQ(std::string(last.material.c_str()), "Skin Light");
    }
}

TEST_F(ObjReaderTest, CompressedFilesReadThroughTheirDecompressor)
{
    ScratchDir dir;
    const std::string plain = dir.write("scene.obj", ReadWholeFile(WavefrontFixture("blender_scene.obj")));
    ASSERT_EQ(RunTool({"gzip", "-k", plain}), 0);
    ASSERT_EQ(RunTool({"compress", "-c", plain}, nullptr), 0);
    std::string z;
    RunTool({"compress", "-c", plain}, &z);
    dir.write("other.obj.Z", z);
    KaWFModel expected;
    expected.readFile(plain.c_str(), false);
    // No file named other.obj was written, only other.obj.Z, so the last name checks that the
    // reader looks for the compressed file by itself.
    for (const std::string& name : {dir.file("scene.obj.gz"), dir.file("other.obj.Z"), dir.file("other.obj")}) {
        SCOPED_TRACE(name);
        KaWFModel model;
        model.readFile(name.c_str(), false);
        ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
        EXPECT_TRUE(SameObj(model, expected));
    }
    // A broken archive is a failed reading, not a short file.
    std::string broken = ReadWholeFile(dir.file("scene.obj.gz"));
    dir.write("broken.obj.gz", broken.substr(0, broken.size() / 2));
    KaWFModel model;
    model.readFile(dir.file("broken.obj.gz").c_str(), false);
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts()[0], "Unable to read '" + dir.file("broken.obj.gz") + "'.");
}

// The expected list is complete: an empty one means the text must read without a message.
struct ObjCase {
    std::string text;
    Messages messages; // newest first
};

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

void ExpectMessages(const std::vector<ObjCase>& cases)
{
    for (const ObjCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        KaWFModel model;
        ReadObjText(model, c.text);
        EXPECT_EQ(MessageTexts(), c.messages);
    }
}

TEST_F(ObjReaderTest, StatementFailures)
{
    // With three vertices, 0 and -4 are refused as invalid, while 4 is reported as a missing
    // coordinate, numbered from 0 as index 3 and with the names of the current groups. Comments
    // alone, or just mtllib and usemtl, count as a file without content, but a lone g is enough. A
    // # or a backslash that does not end the line is refused within an element. The last row lists
    // statements and unknown words that are passed over without a message.
    ExpectMessages({
        {"# only a comment\n", {"No supported OBJ format keywords encountered."}},
        {"mtllib a.mtl\nusemtl red\n", {"No supported OBJ format keywords encountered."}},
        {"g a\n", {}},
        {"v\n", {"Unable to read vertex.", "Unable to read vertex coordinates."}},
        {"vt x\n", {"Unable to read texture coordinate.", "Unable to read vertex coordinates."}},
        {"vp\n", {"Unable to read parameter space vertex.", "Unable to read vertex coordinates."}},
        {kTriangle + "f 0 1 2\n", {"Unable to read element.", "Invalid vertex index \"0\"."}},
        {kTriangle + "f 1 2 -4\n", {"Unable to read element.", "Invalid vertex index \"-4\"."}},
        {kTriangle + "f 1 2 4\n",
            {"Unable to read face element from group [ungrouped].",
                "Element references coordinate index 3, which does not exist."}},
        {kTriangle + "g a b\nf 1 2 99999999999\n",
            {"Unable to read element.", "Unable to read vertex index for element."}},
        {kTriangle + "g a b\nl 1 9\n",
            {"Unable to read line element from groups a b.",
                "Element references coordinate index 8, which does not exist."}},
        {kTriangle + "vt 0 0\nf 1/1 2/2 3/2\nf 1/2 2/1 3/1\n",
            {"Unable to read face element from group [ungrouped].",
                "Element references texture coordinate index 1, which does not exist."}},
        {kTriangle + "f 1//1 2//1 3//1\n",
            {"Unable to read face element from group [ungrouped].",
                "Element references normal index 0, which does not exist."}},
        {kTriangle + "f 1/x 2 3\n", {"Unable to read element.", "Error reading element"}},
        {kTriangle + "f 1/-5 2 3\n", {"Unable to read element.", "Invalid texture index \"-5\"."}},
        {kTriangle + "f 1// 2 3\n", {"Unable to read element.", "Unable to read normal coordinate index for element."}},
        {kTriangle + "f 1 2 3 # comment\n",
            {"Unable to read element.", "Illegal character '#' encountered in element entry."}},
        {kTriangle + "f 1 2 \\ 3\n",
            {"Unable to read element.", "Illegal character '\\' encountered in element entry."}},
        {kTriangle + "deg 3\n", {"Invalid keyword encountered."}},
        {kTriangle + "usemtl", {"Unable to read material name."}},

        {kTriangle + "v 1 2 3 4\nvt 0.5\ns 1\no x\np 1\nmg 1\nmaplib x\nusemap x\n  anything\n\tat all\n", {}},
    });
}

// Input that once made the statement loop stand still or write past its
// keyword buffer ends the reading with an error.
TEST_F(ObjReaderTest, FormFeedNulLongLinesAndBadValuesEndTheReading)
{
    // The NUL cases pass a length to std::string, since a plain literal would end at the NUL: f 1
    // 2, the NUL, a blank, 3 and the newline are 9 characters. 3e99 is too large for a float and
    // fails like a missing number. The last row succeeds: the keyword ends after its six letters
    // and the long rest of the line is taken as the material name.
    ExpectMessages({
        {"vn 1 x 2\n", {"Unable to read normal.", "Unable to read vertex coordinates."}},
        {"v 1 2 3e99\n", {"Unable to read vertex.", "Unable to read vertex coordinates."}},
        {"vp 1" + std::string(80, ' ') + "\n",
            {"Unable to read parameter space vertex.",
                "The parameter space vertex on line 1 holds more than 78 characters."}},
        {kTriangle + std::string("f 1 2\0 3\n", 9),
            {"Unable to read element.", "Illegal character 0x00 encountered in element entry."}},
        {kTriangle + "\f\n", {"Illegal character 0x0c encountered on line 4."}},
        {kTriangle + std::string("\0\n", 2), {"Illegal character 0x00 encountered on line 4."}},
        {kTriangle + "usemtlusemtl" + std::string(200, 'x') + "\nf 1 2 3\n", {}},
    });
}

TEST_F(ObjReaderTest, ValuesAndIndices)
{
    KaWFModel model;
    // Missing coordinates become 0 and a fourth value is dropped. With three vertices f -1 -2 -3
    // is stored as 3, 2, 1, so elements hold resolved 1-based indices.
    ASSERT_TRUE(ReadObjText(model,
        "v 1\nv 1 2 3 4\nv -1.5e-1 +2 .5\nvt 0.5 0.25\nvn 0 0 1\nf -1 -2 -3\nf 1/1 2 3/1\n"
        "f 1//1 2/1/1 3\n"));
    EXPECT_FLOAT_EQ(model.vertices[0]->x, 1);
    EXPECT_FLOAT_EQ(model.vertices[0]->y, 0);
    EXPECT_FLOAT_EQ(model.vertices[1]->z, 3);
    EXPECT_FLOAT_EQ(model.vertices[2]->x, -0.15f);
    EXPECT_FLOAT_EQ(model.vertices[2]->z, 0.5f);
    EXPECT_FLOAT_EQ(model.textureVertices[0]->y, 0.25f);
    EXPECT_FLOAT_EQ(model.textureVertices[0]->z, 0);
    EXPECT_EQ(Indices(model.elements[0]->vertexIndices), (std::vector<int> {3, 2, 1}));
    // Vertices that gave no texture or normal index hold 0.
    EXPECT_EQ(Indices(model.elements[1]->textureIndices), (std::vector<int> {1, 0, 1}));
    // No corner gave a normal, so the list stays empty and is not padded with 0.
    EXPECT_EQ(model.elements[1]->normalIndices.count(), 0);
    EXPECT_EQ(Indices(model.elements[2]->textureIndices), (std::vector<int> {0, 1, 0}));
    EXPECT_EQ(Indices(model.elements[2]->normalIndices), (std::vector<int> {1, 1, 0}));
    gMessageList.clear();
    KaWFModel normals;
    // The final true leaves normals out. The vn line then adds nothing, so -1 has no normal to
    // count back from and fails, whereas the positive index 1 further down is dropped quietly.
    EXPECT_FALSE(ReadObjText(normals, kTriangle + "vn 0 0 1\nf 1//-1 2//-1 3//-1\n", true));
    EXPECT_EQ(MessageTexts(), (Messages {"Unable to read element.", "Invalid normal index \"-1\"."}));
    gMessageList.clear();
    // Without normals, the normal indices of elements are dropped.
    ASSERT_TRUE(ReadObjText(normals, kTriangle + "vn 0 0 1\nf 1//1 2//1 3//1\n", true));
    EXPECT_EQ(normals.normals.size(), 0u);
    EXPECT_EQ(normals.elements[0]->normalIndices.count(), 0);
}

// The quick reading of plain decimals and the careful one of every other
// form give the same floats.
TEST_F(ObjReaderTest, EveryFormOfANumberReadsAlike)
{
    KaWFModel model;
    // The rows write the same values as plain decimals, with exponents, with more digits than a
    // float holds, with signs and leading zeros, and with a tab and CRLF. The last row ends at the
    // end of the text.
    ASSERT_TRUE(ReadObjText(model,
        "v 0.1 2.5 -3\nv 1e-1 25E-1 -3e0\nv 0.1000000000000000055511151231257827 "
        "+2.50000000000000000000 -0003.\nv 0.1\t2.5\r\n"
        "v 0.1 2.5 -3"));
    ASSERT_EQ(model.vertices.size(), 5u);
    for (const KaWFVertex* v : model.vertices) {
        // Exact equality, because both ways of reading must give the same bits.
        EXPECT_EQ(v->x, 0.1f);
        EXPECT_EQ(v->y, 2.5f);
    }
    // Row 3 gives two coordinates and no z, so it is left out here.
    for (int i : {0, 1, 2, 4})
        EXPECT_EQ(model.vertices[i]->z, -3.0f);
}

// Numbers and entries that straddle the blocks the reader takes from the
// stream read whole.
TEST_F(ObjReaderTest, LongFilesAcrossBlocks)
{
    std::string text;
    const int n = 30000;
    for (int i = 1; i <= n; ++i)
        text += "v " + std::to_string(i) + ".25 -" + std::to_string(i) + " 0.5\n";
    // The vertices are complete by now, so -1 is vertex 30000 in each face; the first face is 1,
    // 2, 30000.
    for (int i = 3; i <= n; ++i)
        text += "f " + std::to_string(i - 2) + " " + std::to_string(i - 1) + " -1\n";
    ScratchDir dir;
    const std::string path = dir.write("long.obj", text);
    KaWFModel fromFile, fromText;
    fromFile.readFile(path.c_str(), false);
    ASSERT_TRUE(ReadObjText(fromText, text));
    ASSERT_EQ(fromFile.vertices.size(), size_t(n));
    ASSERT_EQ(fromFile.elements.size(), size_t(n - 2));
    for (int i = 0; i < n; ++i) {
        // The values need at most 17 significant bits, 30000.25 included, so a float holds them
        // exactly and equality can be asked for.
        ASSERT_EQ(fromFile.vertices[i]->x, float(i + 1) + 0.25f) << i;
        ASSERT_EQ(fromFile.vertices[i]->y, -float(i + 1)) << i;
    }
    for (int i = 0; i < n - 2; ++i)
        ASSERT_EQ(Indices(fromFile.elements[i]->vertexIndices), (std::vector<int> {i + 1, i + 2, n})) << i;
    EXPECT_TRUE(SameObj(fromFile, fromText));
}

// A CR alone once ended no line: one vertex of three was kept, and no face.
TEST_F(ObjReaderTest, LoneCarriageReturnsEndLines)
{
    KaWFModel small;
    ASSERT_TRUE(ReadObjText(small, "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r")) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(small.vertices.size(), 3u);
    ASSERT_EQ(small.elements.size(), 1u);
    EXPECT_EQ(Indices(small.elements[0]->vertexIndices), (std::vector<int> {1, 2, 3}));
    // Long enough that CRs fall at the ends of the blocks read.
    std::string lf, cr;
    // Faces stand between the vertices here, so -3 -2 -1 names the last three read: for i = 3 it
    // is 1, 2, 3. They begin at the third vertex, which makes 20000 - 2 = 19998 faces.
    for (int i = 1; i <= 20000; ++i)
        lf += "v " + std::to_string(i) + " 0.5 -1\n" + (i > 2 ? "f -3 -2 -1\n" : "") + (i % 1000 == 0 ? "g a b\n" : "");
    cr = lf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    ScratchDir dir;
    const std::string path = dir.write("cr.obj", cr);
    KaWFModel fromLf, fromCr;
    ASSERT_TRUE(ReadObjText(fromLf, lf));
    fromCr.readFile(path.c_str(), false);
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(fromCr.elements.size(), 19998u);
    EXPECT_TRUE(SameObj(fromLf, fromCr));
    KaWFMaterialLibrary library;
    ASSERT_TRUE(ReadMtlText(library, "newmtl a\rKd 1 0 0\rnewmtl b\rNs 4\r"));
    ASSERT_EQ(library.materials.count(), 2);
    EXPECT_FLOAT_EQ(library.materials[1]->shininess.value(), 4.0f);
}

// A byte-order mark once read as a keyword: the first vertex was lost and
// every face pointed one vertex off; an MTL file read as no material.
TEST_F(ObjReaderTest, ByteOrderMarkAtTheStartIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    KaWFModel model;
    ASSERT_TRUE(ReadObjText(model, bom + "v 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n"))
        << testing::PrintToString(MessageTexts());
    ASSERT_EQ(model.vertices.size(), 3u);
    EXPECT_EQ(model.vertices[0]->x, 1.0f);
    EXPECT_EQ(model.elements.size(), 1u);
    KaWFMaterialLibrary library;
    ASSERT_TRUE(ReadMtlText(library, bom + "newmtl red\nKd 1 0 0\n"));
    ASSERT_EQ(library.materials.count(), 1);
    EXPECT_EQ(std::string(library.materials[0]->name.c_str()), "red");
}

// An empty "usemtl" once took the first word of the next line as its name.
TEST_F(ObjReaderTest, EmptyUsemtlIsAnEmptyName)
{
    KaWFModel model;
    // The second usemtl has just blanks and a CR after it and gives the same empty name, which
    // enters the list once.
    ASSERT_TRUE(ReadObjText(model, kTriangle + "usemtl\ns 1\nf 1 2 3\nusemtl \t\r\nf 1 2 3\nusemtl red\nf 1 2 3\n"));
    ASSERT_EQ(model.elements.size(), 3u);
    // An empty name is not a null one: null is what elements hold when no usemtl came before them.
    EXPECT_FALSE(model.elements[0]->material.isNull());
    EXPECT_EQ(std::string(model.elements[0]->material.c_str()), "");
    EXPECT_EQ(std::string(model.elements[1]->material.c_str()), "");
    ASSERT_EQ(model.materialNames.count(), 2);
    EXPECT_EQ(std::string(model.materialNames[0].c_str()), "");
    EXPECT_EQ(std::string(model.materialNames[1].c_str()), "red");
}

// Every vertex once copied the current group list: 25,000 names, then
// 25,000 vertices ended in bad_alloc. The records share one list.
TEST_F(ObjReaderTest, GroupListIsSharedNotCopiedPerVertex)
{
    const int n = 2000;
    std::string text = "g";
    for (int i = 0; i < n; ++i)
        text += " g" + std::to_string(i);
    text += "\n";
    for (int i = 0; i < n; ++i)
        text += "v 1 2 3\n";
    text += "f 1 2 3\n";
    KaWFModel model;
    const size_t before = HeapInUse();
    ASSERT_TRUE(ReadObjText(model, text));
    // Copied, the lists alone would take n * n pointers (32 MB).
    EXPECT_LT(HeapInUse() - before, size_t(4) << 20);
    EXPECT_EQ(model.groups.size(), size_t(n) + 1);
    ASSERT_EQ(model.vertices.size(), size_t(n));
    EXPECT_EQ(model.vertices[n - 1]->groups.size(), size_t(n));
    EXPECT_EQ(model.vertices[n - 1]->groups[7]->name, "g7");
    EXPECT_EQ(GroupNames(model.elements[0]->groups), GroupNames(model.vertices[0]->groups));
    // A copy of the model shares its lists the same way.
    const size_t copied = HeapInUse();
    KaWFModel copy(model);
    EXPECT_LT(HeapInUse() - copied, size_t(4) << 20);
    ASSERT_EQ(copy.vertices.size(), size_t(n));
    // The model's group 0 is [ungrouped], so entry i of a record's list is group i + 1. Comparing
    // with the copy's own groups also shows that the shared list was rebuilt for the copy.
    EXPECT_EQ(copy.vertices[n - 1]->groups[0], copy.groups[1]);
    EXPECT_EQ(copy.elements[0]->groups[n - 1], copy.groups[n]);
}

// A file of a million triangles with texture vertices and normals once
// took 4.8 times the memory of tinyobjloader: over 250 bytes a face.
TEST_F(ObjReaderTest, FacesTakeLittleMemory)
{
    const int side = 100;
    std::string text;
    // Each grid point writes one v, one vt and one vn, so a single number serves for all three
    // indices of a corner.
    for (int r = 0; r <= side; ++r)
        for (int c = 0; c <= side; ++c)
            text += "v " + std::to_string(c) + " " + std::to_string(r) + " 0\nvt 0.5 0.5\nvn 0 0 1\n";
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            // Corners of one cell, numbered from 1 along rows of side + 1 = 101 points: the cell r
            // = 0, c = 0 has a = 1, b = 2, d = 102 and e = 103. The faces a b e and a e d share
            // the diagonal.
            const std::string a = std::to_string(r * (side + 1) + c + 1), b = std::to_string(r * (side + 1) + c + 2),
                              d = std::to_string((r + 1) * (side + 1) + c + 1),
                              e = std::to_string((r + 1) * (side + 1) + c + 2);
            text += "f " + a + "/" + a + "/" + a + " " + b + "/" + b + "/" + b + " " + e + "/" + e + "/" + e + "\n";
            text += "f " + a + "/" + a + "/" + a + " " + e + "/" + e + "/" + e + " " + d + "/" + d + "/" + d + "\n";
        }
    KaWFModel model;
    const size_t before = HeapInUse();
    ASSERT_TRUE(ReadObjText(model, text));
    // There are 2 * 100 * 100 = 20000 faces. The 96 and 40 bytes named below make 136, so the
    // limit of 180 leaves 44 bytes a face to spare.
    const size_t faces = model.elements.size();
    ASSERT_EQ(faces, size_t(2 * side * side));
    // Each face, with its share of the vertex records: 96 bytes and 40.
    EXPECT_LT((HeapInUse() - before) / faces, 180u);
}

TEST_F(ObjReaderTest, GroupsAndMaterials)
{
    KaWFModel model;
    // A bare g returns to [ungrouped]. In usemtlX the keyword ends after six letters and X is the
    // name. The two blanks between a and b enclose an empty name, which becomes a group of its
    // own. The blanks around the mtllib names are trimmed, and the two names stay one string.
    ASSERT_TRUE(ReadObjText(model,
        kTriangle
            + "g a b\nf 1 2 3\ng a\nusemtl red\nf 1 2 3\ng\nusemtl blue\n"
              "f 1 2 3\nusemtlX\nf 1 2 3\ng a  b\nusemtl red\nf 1 2 3\n"
              "mtllib  one.mtl two.mtl \n"));
    EXPECT_EQ(GroupNames(model.groups), (std::vector<std::string> {"[ungrouped]", "a", "b", ""}));
    const auto& e = model.elements;
    EXPECT_EQ(GroupNames(e[0]->groups), (std::vector<std::string> {"a", "b"}));
    EXPECT_TRUE(e[0]->material.isNull());
    // The same group object: a name that was met before is looked up and not added again.
    EXPECT_EQ(e[1]->groups[0], e[0]->groups[0]);
    EXPECT_EQ(std::string(e[1]->material.c_str()), "red");
    EXPECT_EQ(GroupNames(e[2]->groups), (std::vector<std::string> {"[ungrouped]"}));
    EXPECT_EQ(std::string(e[2]->material.c_str()), "blue");
    EXPECT_EQ(std::string(e[3]->material.c_str()), "X");
    EXPECT_EQ(GroupNames(e[4]->groups), (std::vector<std::string> {"a", "", "b"}));
    std::vector<std::string> names;
    for (const KtStr& n : model.materialNames)
        names.push_back(n.c_str());
    EXPECT_EQ(names, (std::vector<std::string> {"red", "blue", "X"}));
    EXPECT_EQ(std::string(model.mtllibName.c_str()), "one.mtl two.mtl");
}

TEST_F(ObjReaderTest, LongLinesAreSkippedInPieces)
{
    // The blank and 79 dashes are the 80 characters, so the v behind them is read as a vertex
    // though it stands on the comment's line. Of the 99 x characters 19 are left over, and they do
    // not fail the reading.
    KaWFModel model;
    // After "#", 80 characters go; the next one starts a statement.
    ASSERT_TRUE(ReadObjText(model, "# " + std::string(79, '-') + "v 1 2 3\n#" + std::string(99, 'x') + "\n"));
    ASSERT_EQ(model.vertices.size(), 1u);
    EXPECT_FLOAT_EQ(model.vertices[0]->z, 3);
}

TEST_F(ObjReaderTest, ReadingAgainReplacesTheGeometry)
{
    KaWFModel model;
    ASSERT_TRUE(ReadObjText(model, kTriangle + "g a\nf 1 2 3\n"));
    // The first text's face and its group a must be gone afterwards, with just the default group
    // in place.
    ASSERT_TRUE(ReadObjText(model, "v 0 0 0\n"));
    EXPECT_EQ(model.vertices.size(), 1u);
    EXPECT_EQ(model.elements.size(), 0u);
    EXPECT_EQ(GroupNames(model.groups), (std::vector<std::string> {"[ungrouped]"}));
    // The same through readFile: 7 is the count of features.obj alone.
    model.readFile(WavefrontFixture("blender_tris.obj").c_str(), false);
    model.readFile(WavefrontFixture("features.obj").c_str(), false);
    EXPECT_EQ(model.vertices.size(), 7u);
}

TEST_F(ObjReaderTest, MissingFileFails)
{
    ScratchDir dir;
    KaWFModel model;
    model.readFile(dir.file("none.obj").c_str(), false);
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_EQ(MessageTexts()[0], "Unable to read '" + dir.file("none.obj") + "'.");
}

TEST_F(ObjReaderTest, KeywordsAndCoordinates)
{
    EXPECT_EQ(KaWFKeywordIndex("v"), 0);
    EXPECT_EQ(KaWFKeywordIndex("trim"), 21);
    // Case matters, and 99999 is returned for a word that is no keyword.
    EXPECT_EQ(KaWFKeywordIndex("V"), 99999);
    std::istringstream in("usemtlX rest");
    // Six letters and the terminating NUL. Reading stops at the sixth letter, so the X stays in
    // the stream for whatever reads the name.
    char keyword[7];
    ASSERT_TRUE(KaWFReadKeyword(in, keyword));
    EXPECT_STREQ(keyword, "usemtl");
    EXPECT_EQ(in.get(), 'X');
    std::istringstream coords("  1 2\nv");
    KaWFVertex v;
    // Takes the two numbers given and uses up the newline, so the next character is the start of
    // the following line.
    ASSERT_TRUE(KaWFReadCoords(v, coords));
    EXPECT_FLOAT_EQ(v.y, 2);
    EXPECT_EQ(coords.get(), 'v');
    std::istringstream param("0.5 x\n");
    KaWFParamVertex p;
    // Stops at the x and still succeeds, as one number is enough here; valueCount tells how many
    // were read.
    ASSERT_TRUE(KaWFReadParamCoords(p, param));
    EXPECT_EQ(p.valueCount, 1);
}

} // namespace

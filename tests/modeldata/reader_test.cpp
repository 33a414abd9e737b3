/*
 * These GoogleTest cases check how model data text is read into a KaModelData object, from the
 * two-line header through sections, index lists and number ranges to files cut short. Most run a
 * table: each row supplies text, the reader parses it, and the test compares the resulting data or
 * the messages left behind. Errors gather in the global gMessageList, which the loops clear before
 * each row so that one row's messages are not counted against the next. Small string builders
 * supply the valid parts around a faulty section, so the row shows just what is wrong.
 */
#include "tests/modeldata/model_data_helpers.h"

#include <sstream>

namespace {

using Messages = std::vector<std::string>;

// Adds nothing to the base fixture; its name is what groups the tests below as ReaderTest.
class ReaderTest : public ModelDataTest { };

TEST_F(ReaderTest, FullFixtureReadsEverySection)
{
    // Set before the read, because texture names are checked as complete paths as soon as readFile
    // has returned.
    ScopedEnv tex("PIXREEL_TEX", "/textures/");
    KaModelData data;
    std::string path = ModelDataFixture("full.mdl");
    data.readFile(path.c_str(), true);
    // This has to be an ASSERT: the checks below index into arrays, which a failed read may leave
    // empty. The message texts are printed so that a failure shows why the file was refused.
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());

    EXPECT_FALSE(data.combineVertexNormals);
    EXPECT_EQ(std::string(data.lengthUnits.c_str()), "meters");
    EXPECT_FLOAT_EQ(data.lengthScale, 0.0254f);
    EXPECT_EQ(std::string(data.angleUnits.c_str()), "RADIANS");

    // Counts are asserted before elements are indexed, while single values use EXPECT so that one
    // wrong value does not hide the rest.
    ASSERT_EQ(data.bodies.count(), 5);
    const KaMDBody& hips = *data.bodies[0];
    EXPECT_EQ(hips.id.value(), 5);
    // A body may lack an id, so id is nullable and has to be tested with isNull before value() is
    // used.
    EXPECT_TRUE(data.bodies[1]->id.isNull());
    EXPECT_EQ(data.bodies[1]->parentName, "hips");
    EXPECT_EQ(data.bodies[1]->coordinateSystem.translation, KtPoint(0, 2, 0));
    const KtArray<int>& order = data.bodies[1]->coordinateSystem.rotationOrder;
    // The three entries are copied into a vector so that one comparison covers the whole order and
    // a failure prints it. The order matters: {3, 2, 1} and {1, 2, 3} are different rotations.
    EXPECT_EQ((std::vector<int> {order[0], order[1], order[2]}), (std::vector<int> {3, 2, 1}));
    EXPECT_EQ(data.highestBodyId(), 20);

    ASSERT_EQ(data.materials.count(), 3);
    const KaMDMaterial& glass = *data.materials[1];
    EXPECT_FLOAT_EQ(glass.alpha.value(), 0.5f);
    EXPECT_TRUE(glass.shininess.isNull());
    ASSERT_EQ(glass.textures.count(), 2);
    // Expected image names are built from the test data directory, so the checks hold whatever
    // directory the tests are started from.
    std::string dir = std::string(PIXREEL_TEST_DATA) + "/modeldata";
    EXPECT_EQ(std::string(glass.textures[0].name.c_str()), dir + "/tex/glass.png");
    EXPECT_EQ(glass.textures[0].type, 1);
    EXPECT_EQ(glass.textures[0].unit, 2);
    EXPECT_EQ(std::string(glass.textures[1].name.c_str()), "/textures/abs.png");
    EXPECT_EQ(std::string(glass.textures[1].alphaOverrideImage.c_str()), dir + "/mask.png");
    EXPECT_EQ(glass.textures[1].unit, -1);

    ASSERT_EQ(data.sliderGroups.count(), 1);
    const KaMDSliderGroup& face = *data.sliderGroups[0];
    EXPECT_EQ(face.sliderNames[0], "frown");
    EXPECT_EQ(face.sliderNames[1], "smile");
    // The result is the zero-based position in sliderNames: "frown" is at 0 and "smile" at 1.
    EXPECT_EQ(KaFindSlider(face, "smile"), 1);

    ASSERT_EQ(data.vertices.count(), 2);
    const KaMDVertices& spine = *data.findVertices("spine_vertices");
    EXPECT_EQ(spine.coordinates.count(), 4);
    ASSERT_EQ(spine.effects.count(), 1);
    // The list gives an untyped pointer to the slot that holds the object's pointer, hence the
    // cast to a pointer to pointer and the two dereferences. The compiler cannot check this cast,
    // so the type named must be the one stored in that list. The material groups and blend effects
    // below follow the same pattern.
    const KaMDVEffects& effects = **static_cast<KaMDVEffects**>(spine.effects[0]);
    EXPECT_EQ(effects.flexEffects.count(), 2);
    EXPECT_EQ(effects.blendEffects.count(), 1);
    EXPECT_TRUE(data.vertices[1]->name.isNull());
    EXPECT_EQ(data.vertices[1]->coordinates.count(), 6);

    ASSERT_EQ(data.geometries.count(), 2);
    const KaMDGeometry& g = *data.geometries[0];
    EXPECT_EQ(g.textureCoordinates.count(), 4);
    ASSERT_EQ(g.materialGroups.count(), 2);
    const KaMDMaterialGroup& skin = **static_cast<KaMDMaterialGroup**>(g.materialGroups[0]);
    EXPECT_EQ(skin.polygons.indices.count(), 4);
    EXPECT_EQ(skin.triangleStrips.elementCount(), 1);
    const KaMDMaterialGroup& bones = **static_cast<KaMDMaterialGroup**>(data.geometries[1]->materialGroups[0]);
    ASSERT_EQ(bones.bones.count(), 1);
    EXPECT_EQ(bones.bones[0].end, KtPoint(0, -5, 0));
    EXPECT_EQ(bones.polygons.elementCount(), 2);
    // The total spans the kinds of element in the group: 1 bone and 2 polygons make 3.
    EXPECT_EQ(bones.countElements(), 3);
}

// The accepted rows show that the first line may stop early, at "Kor Graphic" or even at nothing,
// but may not go on past the expected text: a trailing "!" or a carriage return is refused. Blanks
// around the "v" are allowed. An empty first line followed by a version passes, whereas wholly
// empty text fails as unreadable.
TEST_F(ReaderTest, HeaderChecks)
{
    struct Case {
        const char* text;
        // This one pointer drives both checks in the loop: null means that the call must succeed
        // and give version 2.0, anything else is the single message expected.
        const char* error; // null: accepted
    } cases[] = {
        {"Kor Graphic Model File\nv2.00\n", nullptr},
        {"Kor Graphic\n  v 2.0", nullptr},
        {"\nv2.00\n", nullptr},
        {"Kor Graphic Model File\r\nv2.00\n", "Invalid datafile type."},
        {"Kor Graphic Model File!\nv2.00\n", "Invalid datafile type."},
        {"Kor Graphic Model File\nv2.5\n", "Unsupported datafile version 2.50. Application supports version 2.00."},
        {"Kor Graphic Model File\nv1.30\n", "Unsupported datafile version 1.30. Application supports version 2.00."},
        {"Kor Graphic Model File\nx2.00\n", "Version identifier not found."},
        {"Kor Graphic Model File\n", "Unable to read version identifier."},
        {"Kor Graphic Model File\nv\n", "Unable to read datafile version number."},
        {"", "Unable to read from file."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        KtISStream in(c.text);
        float version = 0.0f;
        bool ok = KaReadModelDataHeader(in, &version);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error)
            EXPECT_EQ(MessageTexts(), Messages {c.error}) << c.text;
        else
            EXPECT_FLOAT_EQ(version, 2.0f);
    }
    gMessageList.clear();
    float version = 0.0f;
    EXPECT_TRUE(KaReadModelDataFileHeader(ModelDataFixture("full.mdl").c_str(), &version));
    EXPECT_FLOAT_EQ(version, 2.0f);
    // Passing null for the version shows that a caller may ask just whether the header is
    // acceptable. The version still reaches the message, printed with two decimals.
    EXPECT_FALSE(
        KaReadModelDataFileHeader((std::string(PIXREEL_TEST_DATA) + "/model/every_record.mdl").c_str(), nullptr));
    EXPECT_EQ(MessageTexts(), Messages {"Unsupported datafile version 1.30. Application supports version 2.00."});

    // A first line of 100 characters is far longer than the 22 of "Kor Graphic Model File". Here
    // the refusal alone is checked, not its text.
    std::string longLine = std::string(100, 'K') + "\nv2.00\n";
    KtISStream in(longLine.c_str());
    EXPECT_FALSE(KaReadModelDataHeader(in, nullptr));
}

// The smallest complete body and material, named b and m. The geometry rows refer to them by these
// names, so renaming either one breaks those rows.
const char* const kBody = "BODY {\n NAME: b\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n"
                          " PARENT_NAME: GLOBAL\n}\n";
const char* const kMaterial = "MATERIAL {\n NAME: m\n}\n";

// The entries go in unchanged, so the caller must end each one with a line break, or the closing
// brace would land on the last entry's line.
std::string body(const std::string& entries) { return "BODY {\n" + entries + "}\n"; }

// The body and the material come first so that the names b and m are defined, and a row then fails
// for its own reason rather than for a missing name. The groups text may hold whatever belongs in
// a GEOMETRY section, including VERTICES and TEXTURE_COORDINATES.
std::string geometry(const std::string& vertices, const std::string& groups)
{
    return std::string(kBody) + kMaterial + vertices + "GEOMETRY {\n BODY: b\n" + groups + "}\n";
}

// Used by rows that need a valid coordinate system so that reading gets as far as the fault under
// test, such as a missing name, a repeated id or an undefined parent.
const char* const kCoordinates = " COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n";

// An error inside a section gives a chain, from the outermost section down to the cause: "Unable
// to read BODY section.", then the id message for body "a", then "Invalid integer value." Faults
// that depend on several sections, such as repeated ids or undefined parents, mostly give a single
// message. Several rows sit right on a limit: body ids 0 and 100000 lie just outside 1 to 99999,
// and with 8 vertices the polygon 1 8 9 fails on 9, not on 8.
TEST_F(ReaderTest, BadSectionsGiveTheirMessageChains)
{
    struct Case {
        // Names taken from the text must come out in messages unchanged, even when they look like
        // printf formats: a body called 100%s is reported as exactly that.
        std::string text;
        // The last entry is thus the root cause. The lists are compared whole, so an extra,
        // missing, reordered or reworded message fails the row. Where a row holds two unknown
        // sliders, x and y, just the first is reported.
        Messages messages; // newest first
    } cases[] = {
        {body(std::string(kCoordinates) + " PARENT_NAME: GLOBAL\n"),
            {"Unable to read BODY section.", "No NAME specified in BODY section."}},
        {body(" NAME: a\n ID: x\n"),
            {"Unable to read BODY section.", "Unable to read ID for body \"a\".", "Invalid integer value."}},
        {body(" NAME: a\n ID: 0\n"),
            {"Unable to read BODY section.", "Body id 0 is out of range (1 to 99999) for body \"a\"."}},
        {body(" NAME: a\n ID: 100000\n"),
            {"Unable to read BODY section.", "Body id 100000 is out of range (1 to 99999) for body \"a\"."}},
        {body(" NAME: a\n PARENT_NAME: left arm\n"),
            {"Unable to read BODY section.", "Invalid value for PARENT_NAME for body \"a\".",
                "Body names cannot contain spaces."}},
        {body(" NAME: a\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X X Z\n }\n"),
            {"Unable to read BODY section.", "Unable to read COORDINATE_SYSTEM section for body \"a\".",
                "The \"X\" component of the rotation order is specified more than once in the COORDINATE_SYSTEM "
                "section."}},
        {body(" NAME: a\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y W\n }\n"),
            {"Unable to read BODY section.", "Unable to read COORDINATE_SYSTEM section for body \"a\".",
                "The rotation order has not been fully specified."}},
        {body(" NAME: a\n COORDINATE_SYSTEM {\n  ROTATION: 0 0 0 X Y Z\n }\n"),
            {"Unable to read BODY section.", "Unable to read COORDINATE_SYSTEM section for body \"a\".",
                "No TRANSLATION specified in COORDINATE_SYSTEM section."}},
        {body(" NAME: a b\n"), {"Unable to read BODY section.", "Body name \"a b\" has invalid characters."}},
        {body(" NAME: 100%s\n WHAT: 1\n"),
            {"Unable to read BODY section.", "Unrecognized key word \"WHAT\" in BODY section for body \"100%s\"."}},
        {body(std::string(" NAME: a\n ID: 7\n") + kCoordinates + " PARENT_NAME: GLOBAL\n")
                + body(std::string(" NAME: c\n ID: 7\n") + kCoordinates + " PARENT_NAME: GLOBAL\n"),
            {"Multiple bodies have id 7."}},
        {body(std::string(" NAME: a\n") + kCoordinates + " PARENT_NAME: later\n"),
            {"Body \"a\" specifies an undefined parent body \"later\"."}},
        {body(std::string(" NAME: a\n") + kCoordinates), {"No parent specified for body a."}},
        {"MATERIAL {\n NAME: a b\n}\n",
            {"Unable to read MATERIAL section.", "Invalid value for NAME in MATERIAL section.",
                "Material names cannot contain spaces."}},
        {"MATERIAL {\n NAME: m\n DIFFUSE: 1 x 0\n}\n",
            {"Unable to read MATERIAL section.", "Unable to read value for DIFFUSE.", "Invalid Y component",
                "Invalid floating point value."}},
        {"MATERIAL {\n DIFFUSE: 1 1 0\n}\n",
            {"Unable to read MATERIAL section.", "No NAME specified in MATERIAL section."}},
        {std::string(kMaterial) + kMaterial, {"Multiple materials have name \"m\"."}},
        {"MATERIAL {\n NAME: m\n TEXTURE {\n  NAME: t.png\n  TYPE: 3D\n }\n}\n",
            {"Unable to read MATERIAL section.", "Unable to read TEXTURE section.",
                "Invalid value for TYPE in TEXTURE section."}},
        {"MATERIAL {\n NAME: m\n TEXTURE {\n  UNIT: 1\n }\n}\n",
            {"Unable to read MATERIAL section.", "Unable to read TEXTURE section.",
                "No NAME specified in TEXTURE section."}},
        {"MATERIAL {\n NAME: m\n TEXTURE {\n  NAME: t.png\n  UNIT: one\n }\n}\n",
            {"Unable to read MATERIAL section.", "Unable to read TEXTURE section.",
                "Unable to read value for UNIT in TEXTURE section.", "Invalid integer value."}},
        {"UNITS {\n LENGTH: 1 centimeters\n}\n",
            {"Unable to read UNITS section.", "Unsupported LENGTH units \"centimeters\"."}},
        {"UNITS {\n ANGLE: x DEGREES\n}\n",
            {"Unable to read UNITS section.", "Unable to read ANGLE scale factor.", "Invalid floating point value."}},
        {"UNITS {\n LENGTH: 2\n}\n",
            {"Unable to read UNITS section.", "Unable to read LENGTH units.", "Expecting identifier."}},
        {"BODIES: external\n", {"Invalid value for BODIES section."}},
        {"BODIES {\n EXTERNAL\n}\n", {"Invalid value for BODIES section."}},
        {"COMBINE_VERTEX_NORMALS: maybe\n", {"Invalid value for COMBINE_VERTEX_NORMALS.", "Invalid boolean value."}},
        {"FOO: 1\n", {"Unrecognized key word \"FOO\"."}},
        {"INCLUDE {\n FILE_NAME: x.mdl\n}\nmaterial {\n NAME: m\n}\n",
            {"material cannot occur after an INCLUDE section."}},
        {"INCLUDE {\n BODY_ID_OFFSET: 1\n}\n", {"Unable to read INCLUDE section.", "No FILE_NAME specified."}},
        {"SLIDER_GROUP {\n NAME: g\n SLIDERS {\n  a b\n }\n}\n",
            {"Unable to read SLIDER_GROUP section.", "Invalid value for slider name in SLIDERS section.",
                "Slider names cannot contain spaces."}},
        {"VERTICES {\n NAME: s\n COORDINATES {\n  1 2 3 4 5 6 7\n }\n}\n",
            {"Unable to read \"s\" VERTICES section.", "Unable to read values for COORDINATES.",
                "Error reading Y coordinate."}},
        {"VERTICES {\n EFFECTS {\n  FLEX {\n   BODY: b\n   WEIGHTS {\n    1 0\n   }\n  }\n }\n}\n",
            {"Unable to read VERTICES section.", "Unable to read EFFECTS section.", "Unable to read FLEX effect.",
                "Invalid vertex index (0) in WEIGHTS section."}},
        {"VERTICES {\n EFFECTS {\n  BLEND {\n   SLIDER_GROUP: g\n  }\n }\n}\n",
            {"Unable to read VERTICES section.", "Unable to read EFFECTS section.", "Unable to read BLEND effect.",
                "No SLIDER_NAME specified in BLEND section."}},
        {geometry("", " MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS {\n   0 1 2\n  }\n }\n"),
            {"Unable to read GEOMETRY section \"b\".", "Unable to read MATERIAL_GROUP section \"m\".",
                "Unable to read vertex indices for POLYGON section.", "Indices must be greater than zero."}},
        {geometry("", " MATERIAL_GROUP {\n  MATERIAL: x\n }\n"),
            {"Unable to read GEOMETRY section \"b\".", "Unable to read MATERIAL_GROUP section.",
                "Non-existant material 'x' specified in MATERIAL_GROUP section."}},
        {geometry("",
             " TEXTURE_COORDINATES {\n  0 0 1 0 1 1 0 1\n }\n MATERIAL_GROUP {\n  MATERIAL: m\n"
             "  TEXTURED_TRIANGLE_STRIPS {\n   1/1 2/2 3/5\n  }\n }\n"),
            {"Unable to read GEOMETRY section \"b\".", "Invalid texture coordinate index."}},
        {geometry("VERTICES {\n NAME: s\n COORDINATES {\n  0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 1 0 1 0 1 1 1 1 1\n }\n}\n",
             " VERTICES: s\n MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS {\n   1 8 9\n  }\n }\n"),
            {"Invlalid vertex in GEOMETRY for body b.", "A POLYGON references a vertex (9) that does not exist."}},
        {geometry("", " VERTICES: nope\n MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS {\n   1 2 3\n  }\n }\n"),
            {"GEOMETRY for body \"b\" specifies a VERTICES set (nope) that does not exist."}},
        // Safety: a geometry with faces whose unnamed set is missing, and
        // effects beyond their set, never reach the conversion.
        {geometry("", " MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS {\n   1 2 3\n  }\n }\n"),
            {"GEOMETRY for body \"b\" has faces but no VERTICES set to index."}},
        {geometry("VERTICES {\n COORDINATES {\n  0 0 0 1 0 0 0 1 0\n }\n EFFECTS {\n  FLEX {\n   BODY: b\n"
                  "   WEIGHTS {\n    1 4\n   }\n  }\n }\n}\n",
             ""),
            {"A FLEX weight references a vertex (4) that does not exist in VERTICES (unnamed)."}},
        {geometry(
             "SLIDER_GROUP {\n NAME: g\n SLIDERS {\n  s\n }\n}\nVERTICES {\n NAME: v\n COORDINATES {\n  0 0 0\n }\n"
             " EFFECTS {\n  BLEND {\n   SLIDER_GROUP: g\n   SLIDER_NAME: s\n   VECTORS {\n    1 1 1 2\n   }\n"
             "  }\n }\n}\n",
             ""),
            {"A BLEND vector references a vertex (2) that does not exist in VERTICES v."}},
        {"SLIDER_GROUP {\n NAME: g\n SLIDERS {\n  s\n }\n}\nVERTICES {\n EFFECTS {\n  BLEND {\n   SLIDER_GROUP: g\n"
         "   SLIDER_NAME: x\n  }\n  BLEND {\n   SLIDER_GROUP: g\n   SLIDER_NAME: y\n  }\n }\n}\n",
            {"Invalid slider name 'x' used in the blend effects."}},
        {"GEOMETRY {\n BODY: ghost\n}\n", {"A GEOMETRY section specifies an undefined body name (ghost)."}},
        {"BODY {\n NAME: a\n", {"Hit end of file without reading '}' for tag BODY"}},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        // A new object for each row, since names and ids left from an earlier row could cause
        // false duplicates or satisfy a reference that should fail.
        KaModelData data;
        EXPECT_FALSE(ReadModelText(data, c.text)) << c.text;
        EXPECT_EQ(MessageTexts(), c.messages) << c.text;
    }
}

TEST_F(ReaderTest, AcceptedVariants)
{
    KaModelData data;
    // Lower-case tags, GLOBAL in any case, END stopping before bad text,
    // external bodies and materials letting a geometry name anything.
    ASSERT_TRUE(ReadModelText(data,
        "BODIES: EXTERNAL\nMATERIALS: EXTERNAL\n"
        "body {\n name: a\n coordinate_system {\n  translation: 1 2 3\n"
        "  rotation: 0 0 0 x y z\n }\n parent_name: global\n}\n"
        "VERTICES {\n COORDINATES {\n  0 0 0 1 0 0 0 1 0\n }\n}\n"
        "GEOMETRY {\n BODY: elsewhere\n MATERIAL_GROUP {\n  MATERIAL: anything\n"
        "  POLYGONS {\n   1 2 3\n  }\n }\n}\n"
        "END: here\nTEXTURE_THING {\n"))
        << testing::PrintToString(MessageTexts());
    EXPECT_TRUE(data.bodiesExternal);
    EXPECT_TRUE(data.materialsExternal);
    // External references do not create entries: "elsewhere" is accepted as a body name, yet the
    // one body counted is a.
    EXPECT_EQ(data.bodies.count(), 1);
    EXPECT_EQ(data.geometries.count(), 1);

    KaModelData empty;
    EXPECT_TRUE(ReadModelText(empty, ""));
    EXPECT_TRUE(empty.isCompletelyEmpty());
    EXPECT_FALSE(gMessageList.hasMessages());
}

// Each text line is one polygon or strip. A bad line ends the read: the unfinished element is
// dropped, those before it stay and later lines are not read, so "1 2 3", "1 x 2", "4 5 6" leaves
// just 1 2 3. An index too large for an int, such as 99999999999, is refused as unreadable rather
// than wrapped.
TEST_F(ReaderTest, IndexLines)
{
    struct Case {
        const char* text;
        bool textured;
        // When closed, the last vertex also neighbours the first, so 1 2 3 1 shrinks to 1 2 3;
        // when open, the repeated 1 stays. In the closed rows, a line with fewer than three
        // vertices, even a blank one, is removed with a message.
        bool closed;
        std::vector<int> vertices;
        // Holds the start of each element and then the end of the last one, so n elements need n +
        // 1 offsets. Two triangles give 0, 3, 6, and an empty list still holds the single 0.
        std::vector<unsigned long> offsets;
        Messages messages;
    } cases[] = {
        {"1 2 2 3\n", false, true, {1, 2, 3}, {0, 3}, {"Duplicate vertex in polygon removed."}},
        {"1 2 3 1\n", false, true, {1, 2, 3}, {0, 3}, {"Duplicate vertex in polygon removed."}},
        {"1 2 3 1\n", false, false, {1, 2, 3, 1}, {0, 4}, {}},
        {"1 2\n\n4 5 6 7\n", false, true, {4, 5, 6, 7}, {0, 4},
            {"Degenerate polygon removed.", "Degenerate polygon removed."}},
        {"1 2 3\n1 x 2\n4 5 6\n", false, true, {1, 2, 3}, {0, 3}, {"Unable to read vertex index."}},
        {"1 / 1 2 / 2 3 / 3\n1/1 2/2 3/3", true, true, {1, 2, 3, 1, 2, 3}, {0, 3, 6}, {}},
        {"1/1 2/1 2/2 3/3\n", true, true, {1, 2, 3}, {0, 3}, {"Duplicate vertex in textured polygon removed."}},
        {"1/1 2/2 3\n", true, true, {}, {0}, {"Unable to read delimiter."}},
        {"1/1 2/2 3/\n", true, true, {}, {0}, {"Unable to read texture coordinate index."}},
        {"99999999999 2 3\n", false, true, {}, {0}, {"Unable to read vertex index."}},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        KtISStream in(c.text);
        std::vector<int> vertices;
        std::vector<unsigned long> offsets;
        if (c.textured) {
            KaMDTIndexList list;
            // The return value is not used; the row is judged by the contents of the list and by
            // the messages, because a failed read can still keep earlier elements.
            list.read(in, c.closed);
            for (const KaMDTVertexIndex& i : list.indices)
                vertices.push_back(i.vertexIndex);
            offsets.assign(list.offsets.begin(), list.offsets.end());
        } else {
            KaMDIndexList list;
            list.read(in, c.closed);
            vertices.assign(list.indices.begin(), list.indices.end());
            offsets.assign(list.offsets.begin(), list.offsets.end());
        }
        EXPECT_EQ(vertices, c.vertices) << c.text;
        EXPECT_EQ(offsets, c.offsets) << c.text;
        EXPECT_EQ(MessageTexts(), c.messages) << c.text;
    }
}

TEST_F(ReaderTest, NumberListsEndAsTheTextEnds)
{
    // Seven numbers without a line end: the seventh, an x alone, is dropped.
    KaModelData data;
    // The blend names a slider group that the text defines further down, so a reference may come
    // before its definition.
    ASSERT_TRUE(ReadModelText(data,
        "VERTICES {\n NAME: s\n COORDINATES: 1 2 3 4 5 6 7\n"
        " EFFECTS {\n  BLEND {\n   SLIDER_GROUP: g\n   SLIDER_NAME: a\n"
        "   VECTORS: 1 1 1 2 5 5\n  }\n }\n}\n"
        "SLIDER_GROUP {\n NAME: g\n SLIDERS: a\n}\n"))
        << testing::PrintToString(MessageTexts());
    ASSERT_EQ(data.vertices.count(), 1);
    // Seven numbers make two points of three. The same seven inside braces are an error in the bad
    // section rows, where the missing Y is reported.
    EXPECT_EQ(data.vertices[0]->coordinates.count(), 2);
    const KaMDVEffects& e = **static_cast<KaMDVEffects**>(data.vertices[0]->effects[0]);
    const KaMDBlendVEffects& blend = **static_cast<KaMDBlendVEffects**>(e.blendEffects[0]);
    // A vector takes four numbers, three components and a vertex index, so 1 1 1 2 is one entry
    // and the leftover 5 5 is dropped. The index keeps its one-based value from the text.
    ASSERT_EQ(blend.vectors.count(), 1);
    EXPECT_EQ(blend.vectors[0].vertexIndex, 2);
}

// A number beyond the float range became infinity, which the writer wrote
// as "inf" and no reader took back; it is refused on reading.
TEST_F(ReaderTest, NumbersBeyondTheFloatRangeAreRefused)
{
    struct Case {
        std::string text;
        const char* message; // the oldest one
    } cases[] = {
        {"VERTICES {\n COORDINATES: 0 1e39 0\n}\n", "The number 1e+39 is out of range."},
        {"VERTICES {\n COORDINATES: 0 0 -1e39\n}\n", "The number -1e+39 is out of range."},
        {"VERTICES {\n COORDINATES: 0 0 1e400\n}\n", "Error reading Z coordinate."},
        {"VERTICES {\n COORDINATES: 1 0 0\n EFFECTS {\n  FLEX {\n   BODY: a\n   WEIGHTS: 1e39 1\n  }\n }\n}\n",
            "The number 1e+39 is out of range."},
        {"MATERIAL {\n NAME: m\n DIFFUSE: 1 1e39 1\n}\n", "Invalid floating point value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        KaModelData data;
        EXPECT_FALSE(ReadModelText(data, c.text));
        std::vector<std::string> texts = MessageTexts();
        // Guards the call to back() below, which is undefined on an empty vector.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), c.message) << testing::PrintToString(texts);
    }
    // Just inside the range reads.
    gMessageList.clear();
    KaModelData data;
    // The largest float is about 3.4028e38, so 3.4e38 still fits. 1e-50 lies below the smallest
    // float above zero, but being too small is no reason to refuse a number.
    EXPECT_TRUE(ReadModelText(data, "VERTICES {\n COORDINATES: 3.4e38 -3.4e38 1e-50\n}\n"))
        << testing::PrintToString(MessageTexts());
}

// Every fixture cut after each of its lines reads without a crash, and a
// cut inside a block is an error.
TEST_F(ReaderTest, TruncatedFixturesFailCleanly)
{
    ScopedEnv tex("PIXREEL_TEX", "/textures");
    for (const char* name : {"full.mdl", "include_part.mdl", "include_main.mdl"}) {
        std::string text = ReadWholeFile(ModelDataFixture(name));
        // END stops the reader, so cuts beyond it would test nothing new, and braces after it
        // would upset the depth count.
        size_t end = text.find("END:");
        if (end != std::string::npos)
            text.resize(end);
        // Counts the blocks open at the current position. It runs over the whole text once instead
        // of being recounted for each cut, so both brace checks must come before the line-end
        // test.
        int depth = 0;
        for (size_t pos = 0; pos < text.size(); ++pos) {
            if (text[pos] == '{')
                ++depth;
            if (text[pos] == '}')
                --depth;
            if (text[pos] != '\n')
                continue;
            gMessageList.clear();
            // The cut keeps its line break, so the text ends after a whole line, not in the middle
            // of a word or number.
            std::string cut = text.substr(0, pos + 1);
            KtISStream in(cut.c_str());
            KaModelData data;
            data.read(in, KtStr(), false);
            // At depth 0 no result is demanded, since the shorter text may be valid or may lack
            // something that a later section defines; there it is enough that the read returns.
            if (depth > 0) {
                EXPECT_TRUE(gMessageList.errorPending()) << name << " cut at " << pos;
            }
        }
    }
}

} // namespace

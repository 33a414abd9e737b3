/*
 * Reads models from disk and checks what becomes of their INCLUDE sections, and how compression
 * and caching affect the result. A test takes a fixture or writes small models to a scratch
 * directory and reads them with readFile, whose second argument decides whether includes are
 * merged. It then looks at the records and at the program-wide gMessageList. A merge shifts
 * included body ids and extends body names, and the tests follow the new names into geometries,
 * vertex sets and effects. The cache tests install a local cache through a global pointer and
 * remove it before the object goes out of scope.
 */
#include "tests/modeldata/model_data_helpers.h"

#include "modeldata/model_data_cache.h"
#include "modeldata/vertex_set_lookup.h"

#include <utime.h>

namespace {

using Messages = std::vector<std::string>;

// Null gets a text of its own, so failure output tells a missing name from an empty one.
std::string Str(const KtStr& s) { return s.isNull() ? std::string("<null>") : std::string(s.c_str()); }

class FileTest : public ModelDataTest {
protected:
    // A member rather than a local, so the variable is set before SetUp runs and stays set through
    // the test body.
    ScopedEnv dataDir {"PIXREEL_MODELDATA", (std::string(PIXREEL_TEST_DATA) + "/modeldata").c_str()};
};

TEST_F(FileTest, IncludeMergesWithSuffixAndOffset)
{
    KaModelData data;
    data.readFile(ModelDataFixture("include_main.mdl").c_str(), true);
    ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
    // Merging uses up the INCLUDE records. One left here would mean that the merge did not run.
    EXPECT_EQ(data.includes.count(), 0);
    ASSERT_EQ(data.bodies.count(), 3);
    EXPECT_EQ(data.bodies[1]->name, "arm_L");
    // The part's body has id 1 and the fixture's offset is 100, so the merged id is 1 + 100 = 101.
    EXPECT_EQ(data.bodies[1]->id.value(), 101);
    EXPECT_EQ(data.bodies[2]->name, "hand_L");
    EXPECT_EQ(data.bodies[2]->parentName, "arm_L");
    // The offset applies to ids that exist. A body without one stays null and does not become 100.
    EXPECT_TRUE(data.bodies[2]->id.isNull());
    // The included skin differs from the including one: it takes the suffix.
    ASSERT_EQ(data.materials.count(), 3);
    EXPECT_EQ(data.materials[1]->name, "skin_L");
    // Unlike body names, material names take the suffix on a collision only. Nothing else is
    // called metal, so the name stays bare.
    EXPECT_EQ(data.materials[2]->name, "metal");
    ASSERT_EQ(data.geometries.count(), 2);
    EXPECT_EQ(data.geometries[0]->bodyName, "arm_L");
    EXPECT_EQ(data.geometries[0]->verticesName, "arm_L_vertices");
    EXPECT_EQ(ListAt(data.geometries[0]->materialGroups, 0)->materialName, "skin_L");
    // A set not named after its body keeps its name, and so does its user.
    EXPECT_EQ(data.geometries[1]->verticesName, "shared_set");
    EXPECT_NE(data.findVertices("shared_set"), nullptr);
    // The flex effect sits two lists deep and refers to a body by name, so the rename has to reach
    // it as well or the weights would point at a body that is gone.
    EXPECT_EQ(ListAt(ListAt(data.findVertices("arm_L_vertices")->effects, 0)->flexEffects, 0)->bodyName, "hand_L");
}

// Unnamed sets, and names not of the form <body>_vertices, were not renamed
// in the merge, and the first match was taken: the included body's polygon
// came out with the including file's coordinates.
TEST_F(FileTest, IncludedGeometryKeepsItsOwnVertexSet)
{
    auto body = [](const char* name) {
        return std::string("BODY {\n NAME: ") + name
            + "\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: GLOBAL\n}\n";
    };
    // A null set leaves the VERTICES line out, which makes the geometry depend on the unnamed set
    // of its own file.
    auto geometry = [](const char* bodyName, const char* set) {
        return std::string("GEOMETRY {\n BODY: ") + bodyName + "\n"
            + (set ? std::string(" VERTICES: ") + set + "\n" : "")
            + " MATERIAL_GROUP {\n  MATERIAL: m\n  POLYGONS: 1 2 3\n }\n}\n";
    };
    // Both files carry this same material, so it merges without a rename and leaves the vertex
    // sets as the colliding records.
    const std::string material = "MATERIAL {\n NAME: m\n}\n";
    ScratchDir dir;
    // Both files have an unnamed set and one called shared. Their first points differ, (7,0,0) and
    // (4,0,0) here against (1,0,0) and (0,1,0) in the main file, so a mix-up shows in the
    // coordinates.
    std::string part = dir.write("part.mdl",
        std::string(kModelHead) + material + body("p") + body("q")
            + "VERTICES {\n COORDINATES: 7 0 0 8 0 0 9 0 0\n}\n"
              "VERTICES {\n NAME: shared\n COORDINATES: 4 0 0 5 0 0 6 0 0\n}\n"
            + geometry("p", nullptr) + geometry("q", "shared"));
    std::string main = dir.write("main.mdl",
        std::string(kModelHead) + material + body("a") + body("b")
            + "VERTICES {\n COORDINATES: 1 0 0 2 0 0 3 0 0\n}\n"
              "VERTICES {\n NAME: shared\n COORDINATES: 0 1 0 0 2 0 0 3 0\n}\n"
            + geometry("a", nullptr) + geometry("b", "shared") + "INCLUDE {\n FILE_NAME: " + part
            + "\n BODY_ID_OFFSET: 10\n}\n");
    // The empty suffix is the harder case: p and q keep their names, so nothing derived from a
    // body name can keep the sets apart.
    for (const char* suffix : {"", "_R"}) {
        SCOPED_TRACE(std::string("suffix '") + suffix + "'");
        std::string withSuffix = ReadWholeFile(main);
        // For the empty suffix no BODY_NAME_SUFFIX line is written at all. Otherwise it goes in
        // just before BODY_ID_OFFSET, inside the INCLUDE block.
        if (*suffix)
            withSuffix.replace(
                withSuffix.find(" BODY_ID_OFFSET"), 0, std::string(" BODY_NAME_SUFFIX: ") + suffix + "\n");
        std::string path = dir.write("main_suffix.mdl", withSuffix);
        KaModelData data;
        data.readFile(path.c_str(), true);
        ASSERT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
        ASSERT_EQ(data.geometries.count(), 4);
        KaVertexSetLookup sets(data.vertices);
        // The first coordinate of the set each geometry names, in order a, b, p, q.
        std::vector<float> firsts;
        for (const KaMDGeometry* g : data.geometries) {
            const KaMDVertices* set = sets.find(g->verticesName);
            ASSERT_NE(set, nullptr) << Str(g->bodyName);
            // Folds x and y into one number per set: (1,0) gives 1, (0,1) gives 10, (7,0) gives 7
            // and (4,0) gives 4.
            firsts.push_back(set->coordinates[0].x + 10 * set->coordinates[0].y);
        }
        EXPECT_EQ(firsts, (std::vector<float> {1, 10, 7, 4}));
        gMessageList.clear();
    }
}

TEST_F(FileTest, IncludeRecordsStayWhenNotProcessed)
{
    KaModelData data;
    data.readFile(ModelDataFixture("include_main.mdl").c_str(), false);
    ASSERT_FALSE(gMessageList.errorPending());
    ASSERT_EQ(data.includes.count(), 1);
    // The record holds the full path of the part, so it can be processed later without knowing
    // which file it came from.
    EXPECT_EQ(std::string(data.includes[0]->fileName.c_str()), ModelDataFixture("include_part.mdl"));
    EXPECT_EQ(data.includes[0]->bodyIdOffset, 100);
    EXPECT_EQ(data.includes[0]->bodyNameSuffix, "_L");
    // Running the merge as a separate step gives the same three bodies as readFile with true.
    data.processIncludes();
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_EQ(data.bodies.count(), 3);
}

TEST_F(FileTest, IncludeFailures)
{
    ScratchDir dir;
    std::string self = ModelDataFixture("self_include.mdl");
    std::string missing = dir.write(
        "missing.mdl", std::string(kModelHead) + "INCLUDE {\n FILE_NAME: " + dir.path() + "/nothing.mdl\n}\n");
    // Neither INCLUDE has an offset or suffix, so the second copy brings body id 1 again and is
    // refused.
    std::string twice = dir.write("twice.mdl",
        std::string(kModelHead) + "INCLUDE {\n FILE_NAME: " + ModelDataFixture("include_part.mdl")
            + "\n}\nINCLUDE {\n FILE_NAME: " + ModelDataFixture("include_part.mdl") + "\n}\n");
    // Both paths are needed before either file is written, because each file names the other.
    std::string cycleA = dir.file("a.mdl"), cycleB = dir.file("b.mdl");
    dir.write("a.mdl", std::string(kModelHead) + "INCLUDE {\n FILE_NAME: " + cycleB + "\n}\n");
    dir.write("b.mdl", std::string(kModelHead) + "INCLUDE {\n FILE_NAME: " + cycleA + "\n}\n");
    // Messages are listed newest first, from the outermost read down to the cause. For the cycle
    // that is a.mdl, then b.mdl included by it, then a.mdl again, where the loop is noticed.
    struct Case {
        std::string path;
        Messages messages;
    } cases[] = {
        {self,
            {"Unable to read '" + self + "'.", "Unable to include sub-model.", "Unable to read '" + self + "'.",
                "The model file '" + self + "' includes itself."}},
        {cycleA,
            {"Unable to read '" + cycleA + "'.", "Unable to include sub-model.", "Unable to read '" + cycleB + "'.",
                "Unable to include sub-model.", "Unable to read '" + cycleA + "'.",
                "The model file '" + cycleA + "' includes itself."}},
        {missing,
            {"Unable to read '" + missing + "'.", "Unable to include sub-model.",
                "Unable to open \"" + dir.path() + "/nothing.mdl\".", "File does not exist."}},
        {twice,
            {"Unable to read '" + twice + "'.", "Unable to include file " + ModelDataFixture("include_part.mdl") + ".",
                "Duplicate body id 1."}},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        KaModelData data;
        data.readFile(c.path.c_str(), true);
        Messages got = MessageTexts();
        // Only the leading messages are compared. Without this check, resize would pad a short
        // list with empty strings and blur the failure.
        ASSERT_GE(got.size(), c.messages.size()) << testing::PrintToString(got);
        got.resize(c.messages.size());
        EXPECT_EQ(got, c.messages);
    }
}

// An included geometry without a VERTICES entry found the including file's
// unnamed set, which was too small for it; it keeps its own set now, and
// the merged data, checked again, holds.
TEST_F(FileTest, MergedDataIsCheckedAgain)
{
    ScratchDir dir;
    // The part's unnamed set has four points and its polygon uses 2 3 4. The main file's unnamed
    // set has one point, so index 4 would be out of range there.
    std::string part = dir.write("part.mdl",
        std::string(kModelHead)
            + "MATERIAL {\n NAME: m\n}\nBODY {\n NAME: p\n COORDINATE_SYSTEM {\n"
              "  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: GLOBAL\n}\n"
              "VERTICES {\n COORDINATES: 0 0 0 1 0 0 0 1 0 1 1 1\n}\n"
              "GEOMETRY {\n BODY: p\n MATERIAL_GROUP {\n  MATERIAL: m\n"
              "  POLYGONS: 2 3 4\n }\n}\n");
    std::string main = dir.write("main.mdl",
        std::string(kModelHead)
            + "VERTICES {\n COORDINATES: 0 0 0\n}\n"
              "INCLUDE {\n FILE_NAME: "
            + part + "\n BODY_NAME_SUFFIX: _x\n}\n");
    KaModelData data;
    data.readFile(main.c_str(), true);
    // Stricter than errorPending: the list must hold no messages of any kind.
    EXPECT_EQ(MessageTexts(), Messages {});
    ASSERT_EQ(data.geometries.count(), 1);
    const KaMDVertices* set = KaVertexSetLookup(data.vertices).find(data.geometries[0]->verticesName);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->coordinates.count(), 4);
}

// A file name from a model never reaches a shell: the name below is only a
// missing file, and nothing it spells out runs.
TEST_F(FileTest, IncludeNamesAreOnlyNames)
{
    ScratchDir dir;
    std::string marker = dir.file("ran");
    // A shell given this text would run touch and create the marker file. The marker's absence is
    // therefore the evidence that no shell saw the name.
    std::string name = dir.path() + "/x;touch " + marker + ";.gz";
    std::string main = dir.write("main.mdl", std::string(kModelHead) + "INCLUDE {\n FILE_NAME: " + name + "\n}\n");
    KaModelData data;
    data.readFile(main.c_str(), true);
    EXPECT_TRUE(gMessageList.errorPending());
    EXPECT_FALSE(PathExists(marker));
}

TEST_F(FileTest, CompressedModelReads)
{
    ScopedEnv tex("PIXREEL_TEX", "/textures");
    ScratchDir dir;
    std::string gz = dir.file("full.mdl.gz");
    std::string out;
    // With -c gzip writes to its output, so the fixture directory is left untouched and the packed
    // copy is made in the scratch directory.
    ASSERT_EQ(RunTool({"gzip", "-c", ModelDataFixture("full.mdl")}, &out), 0);
    dir.write("full.mdl.gz", out);
    // The second path does not exist on disk. Only full.mdl.gz was written, so reading the plain
    // name has to find the compressed file.
    for (const std::string& path : {gz, dir.file("full.mdl")}) {
        gMessageList.clear();
        KaModelData data;
        data.readFile(path.c_str(), true);
        ASSERT_FALSE(gMessageList.errorPending()) << path << testing::PrintToString(MessageTexts());
        EXPECT_EQ(data.bodies.count(), 5);
        EXPECT_EQ(data.geometries.count(), 2);
        // Texture names are joined to the directory the model was read from, here the scratch
        // directory and not that of the fixture.
        EXPECT_EQ(std::string(data.materials[1]->textures[0].name.c_str()), dir.path() + "/tex/glass.png");
    }
}

// Sets the access and modification times alike, so a test can rewrite a file and still make it
// look unchanged. A failed assertion leaves this helper only, not the calling test.
void setTime(const std::string& path, time_t t)
{
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST_F(FileTest, CacheServesUnchangedFiles)
{
    ScratchDir dir;
    auto model = [](const char* name) {
        return std::string(kModelHead) + "BODY {\n NAME: " + name
            + "\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: GLOBAL\n}\n";
    };
    std::string path = dir.write("m.mdl", model("first"));
    setTime(path, 1000000);
    // Uses EXPECT because an ASSERT cannot return from a lambda that yields a value. Anything but
    // exactly one body gives an empty string, which matches none of the expected names.
    auto readName = [&](const std::string& p) {
        KaModelData data;
        data.readFile(p.c_str(), true);
        EXPECT_FALSE(gMessageList.errorPending()) << testing::PrintToString(MessageTexts());
        return data.bodies.count() == 1 ? std::string(data.bodies[0]->name.c_str()) : std::string();
    };

    // Without a cache every read parses.
    EXPECT_EQ(readName(path), "first");
    dir.write("m.mdl", model("second"));
    setTime(path, 1000000);
    EXPECT_EQ(readName(path), "second");

    KaDefaultModelDataCache cache;
    // The global keeps a pointer to this local object, so it has to be reset before the test ends.
    KaSetModelDataCache(&cache);
    EXPECT_EQ(readName(path), "second");
    // Same time, other text: the cached copy is served.
    dir.write("m.mdl", model("third"));
    setTime(path, 1000000);
    EXPECT_EQ(readName(path), "second");
    // Another spelling of the path is another entry.
    EXPECT_EQ(readName(dir.path() + "/./m.mdl"), "third");
    EXPECT_EQ(cache.entries.size(), 2u);
    // A new time makes the file parse again and replaces the entry.
    setTime(path, 2000000);
    EXPECT_EQ(readName(path), "third");
    EXPECT_EQ(cache.entries.size(), 2u);

    testing::internal::CaptureStderr();
    // There is no file to take a time from, so nothing is stored. The notice goes to stderr and
    // the two entries stay.
    cache.store(dir.file("gone.mdl").c_str(), KaModelData());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Model " + dir.file("gone.mdl") + " is not on disk\n");
    EXPECT_EQ(cache.entries.size(), 2u);
    KaSetModelDataCache(nullptr);
}

TEST_F(FileTest, CachedFileMergesItsIncludesOnEveryRead)
{
    KaDefaultModelDataCache cache;
    KaSetModelDataCache(&cache);
    // The first pass parses and fills the cache, the second is served from it. Both have to merge
    // and reach three bodies.
    for (int i = 0; i < 2; ++i) {
        KaModelData data;
        data.readFile(ModelDataFixture("include_main.mdl").c_str(), true);
        EXPECT_FALSE(gMessageList.errorPending());
        EXPECT_EQ(data.bodies.count(), 3);
    }
    auto it = cache.entries.find(KtStr(ModelDataFixture("include_main.mdl").c_str()));
    ASSERT_NE(it, cache.entries.end());
    // The entry keeps the file as parsed, with one include and one body. Storing the merged data
    // would hide later changes in the included part.
    EXPECT_EQ(it->second.data.includes.count(), 1);
    EXPECT_EQ(it->second.data.bodies.count(), 1);
    KaSetModelDataCache(nullptr);
}

} // namespace

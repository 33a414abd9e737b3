/*
 * Exercises the in-memory records without going through model files: defaults, deep copies,
 * removal, slider lookup, renaming and merging. Data is either assembled by hand or parsed from
 * short texts by ReadModelText, which leaves includes alone, and mergeInclude is then called
 * directly. The merge tests look at the names and colours that result as well as at the messages
 * in gMessageList. Their material lists are written in a compact form that supplies both the model
 * text and the expected values.
 */
#include "tests/modeldata/model_data_helpers.h"

namespace {

class RecordsTest : public ModelDataTest { };

KaMDBody makeBody(const char* name, int id, const char* parent = "GLOBAL")
{
    KaMDBody b;
    b.name = name;
    // An id of 0 leaves the field null, which is how a body without an id is represented.
    if (id > 0)
        b.id = id;
    b.parentName = parent;
    return b;
}

TEST_F(RecordsTest, DefaultsAndEmptiness)
{
    KaModelData data;
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(data.isCompletelyEmpty());
    EXPECT_EQ(data.lengthUnits, "INCHES");
    EXPECT_EQ(data.angleUnits, "RADIANS");
    EXPECT_TRUE(data.combineVertexNormals);
    EXPECT_EQ(data.highestBodyId(), 0);

    KaMDInclude include;
    include.fileName = "other.mdl";
    data.addInclude(include);
    // The two questions differ on includes: isEmpty ignores them, isCompletelyEmpty counts them.
    EXPECT_TRUE(data.isEmpty());
    EXPECT_FALSE(data.isCompletelyEmpty());

    KaMDMaterialGroup group;
    EXPECT_EQ(group.countElements(), 0);
    EXPECT_FALSE(group.hasFaces());
    // A fresh index list already holds the leading offset 0, so offsets has one entry more than
    // there are elements. Two triangles give {0, 3, 6}.
    EXPECT_EQ(group.polygons.offsets.count(), 1);
    KaMDBody body;
    const KtArray<int>& order = body.coordinateSystem.rotationOrder;
    EXPECT_EQ((std::vector<int> {order[0], order[1], order[2]}), (std::vector<int> {3, 2, 1}));
}

TEST_F(RecordsTest, CopiesAreDeepAndKeepNullSlots)
{
    KaModelData data;
    data.addBody(makeBody("a", 3));
    // An empty slot in the middle of the data. Copying must keep its position, and highestBodyId
    // must step over it.
    data.bodies.append(nullptr);
    KaMDVertices set;
    set.name = "a_vertices";
    set.coordinates.append(KtPoint(1, 2, 3));
    KaMDVEffects effects;
    KaMDFlexVEffects flex;
    flex.bodyName = "a";
    flex.weights.append({0.5f, 1});
    effects.addFlexVEffects(flex);
    set.addEffects(effects);
    data.addVertices(set);

    KaModelData copy(data);
    ASSERT_EQ(copy.bodies.count(), 2);
    EXPECT_EQ(copy.bodies[1], nullptr);
    EXPECT_NE(copy.bodies[0], data.bodies[0]);
    data.bodies[0]->name = "changed";
    // Changes the original after the copy, two lists down. A copy that shared the inner records
    // would show the new name below.
    ListAt(ListAt(data.vertices[0]->effects, 0)->flexEffects, 0)->bodyName = "changed";
    EXPECT_EQ(copy.bodies[0]->name, "a");
    EXPECT_EQ(ListAt(ListAt(copy.vertices[0]->effects, 0)->flexEffects, 0)->bodyName, "a");
    EXPECT_EQ(copy.highestBodyId(), 3);
}

TEST_F(RecordsTest, RemovalCompactsAndDropsNullSlots)
{
    KaModelData data;
    for (const char* name : {"x", "keep1", "x", "keep2"}) {
        KaMDVertices v;
        v.name = name;
        data.addVertices(v);
    }
    data.vertices.append(nullptr);
    // Both sets called x go, and the null slot goes with them, leaving keep1 and keep2 in their
    // old order.
    data.removeVertices("x");
    ASSERT_EQ(data.vertices.count(), 2);
    EXPECT_EQ(data.vertices[0]->name, "keep1");
    EXPECT_EQ(data.vertices[1]->name, "keep2");
    EXPECT_EQ(data.findVertices(KtStr()), nullptr);

    KaMDVertices unnamed;
    data.addVertices(unnamed);
    // A null name finds nothing even when an unnamed set is present, so this lookup cannot be used
    // to reach unnamed sets.
    EXPECT_EQ(data.findVertices(KtStr()), nullptr);
}

TEST_F(RecordsTest, SliderSearchFollowsTheSortedIndex)
{
    KaMDSliderGroup group;
    EXPECT_EQ(KaFindSlider(group, "a"), -1);
    KtDArray<KtStr> names;
    for (const char* n : {"b", "a", "c"})
        names.append(n);
    KaSetSliderNames(group, names);
    // Entry i is the stored position of the i-th name in alphabetical order: a is stored at 1, b
    // at 0 and c at 2.
    EXPECT_EQ((std::vector<int>(group.sortedIndex.begin(), group.sortedIndex.end())), (std::vector<int> {1, 0, 2}));
    EXPECT_EQ(KaFindSlider(group, "c"), 2);
    EXPECT_EQ(KaFindSlider(group, "b"), 0);
    // The result is the position in the stored names, not the rank in the sorted order: a ranks
    // first but is stored at 1.
    EXPECT_EQ(KaFindSlider(group, "a"), 1);
    EXPECT_EQ(KaFindSlider(group, "d"), -1);
}

TEST_F(RecordsTest, RenameBodiesMapsOnlyNamesDerivedFromBodies)
{
    KaModelData data;
    data.addBody(makeBody("arm", 1));
    data.addBody(makeBody("hand", 0, "arm"));
    // Only the first name is a body name plus the ending. The others have no such ending, an empty
    // stem, or just the body's name.
    for (const char* name : {"arm_vertices", "shared", "_vertices", "arm"}) {
        KaMDVertices v;
        v.name = name;
        data.addVertices(v);
    }
    KaMDGeometry g;
    g.bodyName = "arm";
    g.verticesName = "arm_vertices";
    data.addGeometry(g);
    // The same record can be changed and added again because addGeometry stores a copy. The first
    // geometry keeps arm_vertices.
    g.bodyName = "hand";
    g.verticesName = "shared";
    data.addGeometry(g);

    std::map<KtStr, KtStr> names {{"arm", "arm_L"}, {"hand", "hand_L"}};
    data.renameBodies(names);
    EXPECT_EQ(data.bodies[0]->name, "arm_L");
    // Parent links are names too, so they are mapped together with the bodies they refer to.
    EXPECT_EQ(data.bodies[1]->parentName, "arm_L");
    EXPECT_EQ(data.vertices[0]->name, "arm_L_vertices");
    // Names that do not end in "_vertices" after a stem stay as they are.
    EXPECT_EQ(data.vertices[1]->name, "shared");
    EXPECT_EQ(data.vertices[2]->name, "_vertices");
    EXPECT_EQ(data.vertices[3]->name, "arm");
    EXPECT_EQ(data.geometries[0]->verticesName, "arm_L_vertices");
    EXPECT_EQ(data.geometries[1]->bodyName, "hand_L");
    EXPECT_EQ(data.geometries[1]->verticesName, "shared");
    EXPECT_EQ(KaMakeVerticesName("arm"), "arm_vertices");
}

TEST_F(RecordsTest, MergeRenamesCollidingMaterialsAndRefusesCollidingBodies)
{
    // Against the part below, skin has the same name but another colour, same is equal in both,
    // and body a collides in name and id.
    KaModelData target;
    ASSERT_TRUE(ReadModelText(target,
        "MATERIAL {\n NAME: skin\n DIFFUSE: 1 0 0\n}\n"
        "MATERIAL {\n NAME: same\n DIFFUSE: 0 0 1\n}\n"
        "BODY {\n NAME: a\n ID: 4\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n"
        "  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: GLOBAL\n}\n"));
    KaModelData part;
    ASSERT_TRUE(ReadModelText(part,
        "MATERIAL {\n NAME: skin\n DIFFUSE: 0 1 0\n}\n"
        "MATERIAL {\n NAME: same\n DIFFUSE: 0 0 1\n}\n"
        "BODY {\n NAME: a\n ID: 4\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n"
        "  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: GLOBAL\n}\n"
        "VERTICES {\n COORDINATES: 0 0 0 1 0 0 0 1 0\n}\n"
        "GEOMETRY {\n BODY: a\n MATERIAL_GROUP {\n  MATERIAL: skin\n"
        "  POLYGONS: 1 2 3\n }\n}\n"));

    // The id is 4 plus the offset. Offset 0 repeats id 4; offset 1 gives 5 but leaves the name a;
    // adding _L clears both collisions; 99999 gives 100003, above the limit. Without a suffix the
    // colliding material is numbered, hence skin_2.
    struct Case {
        int offset;
        const char* suffix;
        const char* error; // null: merged
        const char* skinName;
    } cases[] = {
        {0, "", "Duplicate body id 4.", "skin_2"},
        {1, "", "Duplicate body name a.", "skin_2"},
        {1, "_L", nullptr, "skin_L"},
        {99999, "_R", "Body id 100003 of an included body is out of range (1 to 99999).", "skin_R"},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        // Each case merges into its own copy, so records added by one case cannot cause collisions
        // in the next.
        KaModelData merged(target);
        merged.mergeInclude(part, c.offset, c.suffix);
        if (c.error) {
            EXPECT_EQ(MessageTexts(), std::vector<std::string> {c.error});
            // A refused merge leaves the target with its own body and adds none of the part's.
            EXPECT_EQ(merged.bodies.count(), 1);
        } else {
            EXPECT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
            ASSERT_EQ(merged.bodies.count(), 2);
            EXPECT_EQ(merged.bodies[1]->name, "a_L");
            EXPECT_EQ(merged.bodies[1]->id.value(), 5);
            const KaMDMaterialGroup& g = *ListAt(merged.geometries[0]->materialGroups, 0);
            EXPECT_EQ(g.materialName, c.skinName);
        }
        // An equal material under the same name is not added twice.
        ASSERT_EQ(merged.materials.count(), 3) << c.suffix;
        EXPECT_EQ(merged.materials[2]->name, c.skinName);
    }
}

// "name=r g b name=r g b": materials and their diffuse colours.
std::vector<std::pair<std::string, KtPoint>> Colours(const char* list)
{
    std::vector<std::pair<std::string, KtPoint>> out;
    std::istringstream in(list);
    std::string name;
    KtPoint c;
    // Skipping white space first keeps the blank between two entries out of the next name. The
    // loop ends when no further name can be read.
    while (std::getline(in >> std::ws, name, '=') && in >> c.x >> c.y >> c.z)
        out.push_back({name, c});
    return out;
}

std::string Materials(const char* list)
{
    std::ostringstream text;
    // Written from the same parsed list that the checks use, so text and expected colours cannot
    // drift apart.
    for (const auto& [name, c] : Colours(list))
        text << "MATERIAL {\n NAME: " << name << "\n DIFFUSE: " << c.x << " " << c.y << " " << c.z << "\n}\n";
    return text.str();
}

// Numbered names were checked only against the including data, and each
// rename renamed every record of that name in the include: two of its
// materials ended up as one, and one geometry took the other's colour.
TEST_F(RecordsTest, MergedMaterialsKeepTheirOwnNamesAndColours)
{
    // A new name has to be free on both sides. In the first case skin cannot become skin_2, which
    // the include uses itself, so it becomes skin_3. In the second, skin_2 is taken by the target
    // and skin_3 by the include, which leaves skin_4. In the third the suffixed skin_L is taken,
    // so a number follows it.
    struct Case {
        const char* target; // materials of the including data
        const char* part; // materials of the include, each used by a group
        const char* suffix;
        std::vector<std::string> groups; // the groups' names after the merge
    } cases[] = {
        {"skin=1 0 0", "skin=0 1 0 skin_2=0 0 1", "", {"skin_3", "skin_2"}},
        {"skin=1 0 0 skin_2=1 1 0", "skin=0 1 0 skin_3=0 0 1", "", {"skin_4", "skin_3"}},
        {"skin=1 0 0", "skin=0 1 0 skin_L=0 0 1", "_L", {"skin_L_2", "skin_L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        gMessageList.clear();
        KaModelData target;
        ASSERT_TRUE(ReadModelText(target, Materials(c.target)));
        KaModelData part;
        std::string geometry = "BODY {\n NAME: a\n COORDINATE_SYSTEM {\n  TRANSLATION: 0 0 0\n"
                               "  ROTATION: 0 0 0 X Y Z\n }\n PARENT_NAME: GLOBAL\n}\n"
                               "VERTICES {\n COORDINATES: 0 0 0 1 0 0 0 1 0\n}\nGEOMETRY {\n BODY: a\n";
        std::vector<std::pair<std::string, KtPoint>> included = Colours(c.part);
        // One group for each material in list order, so group i after the merge belongs to
        // included material i.
        for (const auto& m : included)
            geometry += " MATERIAL_GROUP {\n  MATERIAL: " + m.first + "\n  POLYGONS: 1 2 3\n }\n";
        ASSERT_TRUE(ReadModelText(part, Materials(c.part) + geometry + "}\n"));
        // Offset 0 is enough here, because the target has no bodies to collide with.
        target.mergeInclude(part, 0, c.suffix);
        EXPECT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
        ASSERT_EQ(target.geometries.count(), 1);
        const KaMDGeometry& g = *target.geometries[0];
        ASSERT_EQ(g.materialGroups.count(), int(included.size()));
        std::set<std::string> names;
        for (size_t i = 0; i < included.size(); ++i) {
            const KtStr name = ListAt(g.materialGroups, int(i))->materialName;
            EXPECT_EQ(std::string(name.c_str()), c.groups[i]);
            const KaMDMaterial* m = target.findMaterial(name);
            ASSERT_NE(m, nullptr);
            // Looking the material up by the group's new name and comparing colours shows that
            // group and material were renamed together.
            EXPECT_EQ(m->diffuse.value(), included[i].second) << name.c_str();
            names.insert(name.c_str());
        }
        // The set drops duplicates, so a smaller size would mean that two groups ended up on one
        // material.
        EXPECT_EQ(names.size(), included.size());
        // Every material of either side is there once, under its own name.
        EXPECT_EQ(target.materials.count(), int(Colours(c.target).size() + included.size()));
    }
}

} // namespace

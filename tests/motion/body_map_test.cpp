/*
 * Checks the ordered list of translations and rotations that a body map holds: how it is arranged,
 * searched, edited, copied, compared, applied to a matrix and printed. Maps are built from short
 * layout strings by MapOf() and turned back into strings by Layout(), so most expected results can
 * be read as text. Transforms are coded 1 to 3 for translation and 4 to 6 for rotation about x, y
 * and z. A system variable of 0 means that the transform is locked, and the other ids count from
 * 1, so variable 1 is the first value of a frame.
 */
#include "motion/body_map.h"

#include "motion/frame.h"
#include "toolkit/coord_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "rz:1 tx c:ry:2": simple transforms with their variable (none: 0), "c:"
// for a combination of that one variable.
void Fill(KaUnlockedTransformList& list, const std::string& layout)
{
    std::istringstream in(layout);
    std::string word;
    while (in >> word) {
        bool comb = word.compare(0, 2, "c:") == 0;
        if (comb)
            word = word.substr(2);
        int dof = KaDofFromName(word.substr(0, 2).c_str());
        // The id starts after the two-letter name and the colon: "rz:12" gives 12, while a bare
        // "rz" is too short and gives 0. The "c:" prefix must be cut off before this for the
        // positions to fit.
        int id = word.size() > 3 ? std::stoi(word.substr(3)) : 0;
        if (comb)
            list.appendComb(dof, KtArray<int>(1, id), KtArray<float>(1, 1.0f), 0);
        else
            list.appendSimple(dof, id);
    }
}

// Reverses Fill(): locked transforms are written without a number. For a combination only the
// first variable is shown, which is enough for the ones that Fill() makes.
std::string Layout(const KaUnlockedTransformList& list)
{
    std::string s;
    for (const KaUnlockedTransform* t : list) {
        if (!s.empty())
            s += ' ';
        if (t->isCombination())
            s += "c:";
        s += KaDofName(t->getDofCode()).c_str();
        int id = t->isCombination() ? t->getSysVarComb()->ids[0] : t->sysVar();
        if (id)
            s += ":" + std::to_string(id);
    }
    return s;
}

KaUnlockedBodyMap MapOf(const std::string& layout, int bodyId = 1)
{
    KaUnlockedBodyMap map;
    map.bodyId = bodyId;
    Fill(map, layout);
    return map;
}

// Bound transforms keep their order and the locked ones are sorted around them after the pattern
// tx ty tz rz ry rx. In the third case tz goes behind ty:4, rz behind tz, and rx behind ry:6. A
// combination counts as bound, and a second locked tx is dropped.
TEST(BodyMapTest, PlaceLockedDofs)
{
    const std::pair<const char*, const char*> cases[] = {
        {"rz:1 rx:2 ry:3 tx ty tz", "tx ty tz rz:1 rx:2 ry:3"},
        {"tx ty tz rx ry rz", "tx ty tz rz ry rx"},
        {"ty:4 rx tz tx:5 ry:6 rz", "ty:4 tz rz tx:5 ry:6 rx"},
        {"c:rx:2 tx ty tz ry rz", "tx ty tz rz ry c:rx:2"},
        {"tx ty tz rx ry rz tx", "tx ty tz rz ry rx"},
    };
    for (const auto& c : cases) {
        KaUnlockedBodyMap map = MapOf(c.first);
        map.placeLockedDofs();
        EXPECT_EQ(Layout(map), c.second) << c.first;
    }
    KaUnlockedBodyMap ry = MapOf("ry:7");
    ry.addMissingDofs();
    EXPECT_EQ(Layout(ry), "tx ty tz rz ry:7 rx");
    // The combination already counts as tz, so only the four absent transforms are added, all of
    // them locked.
    KaUnlockedBodyMap full = MapOf("c:tz:1 rx:2");
    full.addMissingDofs();
    EXPECT_EQ(Layout(full), "tx ty c:tz:1 rz ry rx:2");
}

TEST(BodyMapTest, ListsPlacePointsOuterTransformFirst)
{
    KaFrame f(1, 2);
    f.values[0].value = float(M_PI / 2);
    f.values[1].value = 3.0f;
    struct Case {
        const char* layout;
        KtPoint point, placed;
    } cases[] = {
        // The body's own x axis turned to y, then the body moved 3 along it.
        {"rz:1 tx:2", KtPoint(0, 0, 0), KtPoint(0, 3, 0)},
        {"rz:1 tx:2", KtPoint(1, 0, 0), KtPoint(0, 4, 0)},
        // Moved 3 along the parent's z, turned about x inside.
        {"tz:2 rx:1", KtPoint(0, 0, 0), KtPoint(0, 0, 3)},
        {"tz:2 rx:1", KtPoint(0, 1, 0), KtPoint(0, 0, 4)},
    };
    // The last transform in the list acts on the point first. For "rz:1 tx:2" the point (1,0,0)
    // moves to (4,0,0) and is then turned to (0,4,0). For "tz:2 rx:1" the point (0,1,0) is turned
    // to (0,0,1) and then lifted to (0,0,4). The tolerance is needed because the float quarter
    // turn is not exact.
    for (const Case& c : cases) {
        KaUnlockedBodyMap map = MapOf(c.layout);
        KtCoordSystem m;
        map.applyAll(m, f);
        KtPoint p;
        m.transformPoint(p, c.point);
        EXPECT_NEAR(p.x, c.placed.x, 1e-5) << c.layout;
        EXPECT_NEAR(p.y, c.placed.y, 1e-5) << c.layout;
        EXPECT_NEAR(p.z, c.placed.z, 1e-5) << c.layout;
    }
}

TEST(BodyMapTest, Queries)
{
    KaUnlockedBodyMap empty;
    EXPECT_EQ(empty.findTx(), nullptr);
    EXPECT_EQ(empty.findDof(4), nullptr);
    EXPECT_FALSE(empty.hasBoundRotation() || empty.hasBoundTranslation());
    EXPECT_EQ(empty.dofCodeAt(0), -1);
    KtList<int> order;
    empty.dofOrder(order);
    ASSERT_EQ(order.count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(*static_cast<int*>(order[i]), -1);

    KaUnlockedBodyMap map = MapOf("c:rx:3 tx:1 rx:2 ty rz:4 ry");
    // Searching by code finds the combination at the front, whereas findRx() and rxSysVar() pass
    // over it to the simple rx:2.
    EXPECT_EQ(map.findDof(4), map[0]);
    EXPECT_EQ(map.findRx(), map[2]);
    EXPECT_EQ(map.rxSysVar(), 2);
    EXPECT_EQ(map.tzSysVar(), 0);
    EXPECT_TRUE(map.hasBoundTx());
    EXPECT_FALSE(map.hasBoundTy());
    EXPECT_FALSE(map.hasBoundRy());
    EXPECT_TRUE(map.hasBoundRz());
    // The index counts rotations alone, from 0: c:rx, rx:2, then rz:4, which is entry 4 of the
    // whole list.
    EXPECT_EQ(map.findByRotationFirstIndex(2), map[4]);
    KtArray<int> axes(4, 0);
    map.rotationOrder(axes);
    EXPECT_EQ(std::vector<int>(axes.begin(), axes.end()), (std::vector<int> {1, 1, 3, 2}));
    KtArray<int> ids;
    map.appendSysVarIds(ids);
    // The ids come in list order, those of combinations included, and locked transforms add
    // nothing.
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int> {3, 1, 2, 4}));
    KtArray<int> rotations;
    map.appendRotationSysVarIds(rotations);
    EXPECT_EQ(std::vector<int>(rotations.begin(), rotations.end()), (std::vector<int> {3, 2, 4}));
    KtList<KaUnlockedTransform*> using3;
    map.collectUsing(using3, 3);
    EXPECT_EQ(using3.count(), 1);
    EXPECT_TRUE(map.usesSysVar(4));
    // ty and ry hold 0, but that marks them as locked and is not a variable in use.
    EXPECT_FALSE(map.usesSysVar(0));

    KaUnlockedBodyMap three = MapOf("rz:1 ry rx:2");
    KtArray<int> bound;
    three.boundRotationAxes(bound);
    EXPECT_EQ(std::vector<int>(bound.begin(), bound.end()), (std::vector<int> {3, 1}));

    // Entry n - 1 holds the new number for variable n, so 1 becomes 10 and 3 becomes 30. Variable
    // 4 lies beyond the table and keeps its number.
    KtArray<int> table(3, 0);
    table[0] = 10;
    table[1] = 20;
    table[2] = 30;
    map.renumberSysVars(table);
    EXPECT_EQ(Layout(map), "c:rx:30 tx:10 rx:20 ty rz:4 ry");
}

TEST(BodyMapTest, EditingOperations)
{
    KaUnlockedBodyMap map = MapOf("tx ty tz rx ry rz");
    // Position 7 is past the end of six entries, so the transform is appended.
    map.insertSimple(7, 6, 9);
    EXPECT_EQ(Layout(map), "tx ty tz rx ry rz rz:9");
    map.insertSimple(0, 4, 8);
    EXPECT_EQ(Layout(map), "rx:8 tx ty tz rx ry rz rz:9");
    KaRotation replacement(YAxis, 5);
    map.replaceWithCopy(1, replacement);
    // There are eight entries, so index 8 is out of range and the call changes nothing.
    map.replaceWithCopy(8, replacement);
    EXPECT_EQ(Layout(map), "rx:8 ry:5 ty tz rx ry rz rz:9");
    // The map takes over the inserted object, which is why it is made with new and not deleted
    // here. The refused one below sits on the stack, so a failed insert must leave it with the
    // caller.
    KaTranslation* extra = new KaTranslation(ZAxis, 2);
    EXPECT_TRUE(map.insertAfter(4, extra));
    EXPECT_EQ(Layout(map), "rx:8 ry:5 ty tz:2 tz rx ry rz rz:9");
    KaTranslation stray(XAxis, 1);
    EXPECT_FALSE(map.insertAfter(3, &stray)) << "no tx left";

    KaUnlockedBodyMap copy(map);
    EXPECT_TRUE(copy.equals(map));
    // The copy has transforms of its own, so the two maps can be changed and destroyed
    // independently.
    EXPECT_NE(copy[0], map[0]);
}

TEST(BodyMapTest, CopiesComparisonAndAttributes)
{
    KtList<int> dofs, vars;
    for (int d : {6, 5, 4, 1, 2, 3})
        dofs.append(d);
    for (int v : {1, 2, 3, 4, 5, 6})
        vars.append(v);
    // The variables are looked up by transform code, not by position: rz has code 6 and takes the
    // sixth variable although it comes first in the list.
    KaUnlockedBodyMap map(12, dofs, vars);
    EXPECT_EQ(Layout(map), "rz:6 ry:5 rx:4 tx:1 ty:2 tz:3");

    KaUnlockedBodyMap other(map);
    other.xScaleSysVar = 7;
    EXPECT_TRUE(map.equals(other)) << "scale variables are not compared";
    other.bodyId = 13;
    EXPECT_FALSE(map.equals(other));
    EXPECT_TRUE(map.equalsIgnoringId(other));

    KaBodyMapAttribute weight;
    weight.name = "weight";
    map.attributes.append(weight);
    KaBodyMapAttribute upper = weight;
    upper.name = "WEIGHT";
    other.attributes.append(upper);
    // Starts at a value that neither call should store, so both the 0 and the -1 prove that the
    // index was written. The search ignores case, unlike the comparison of maps.
    int index = -2;
    EXPECT_EQ(map.findAttribute("WEIGHT", &index), &map.attributes[0]);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(map.findAttribute("height", &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(map.equalsIgnoringId(other)) << "names compare exactly";
    EXPECT_TRUE(map.hasNumericAttribute());

    KaUnlockedBodyMap assigned;
    assigned.yScaleSysVar = 4;
    assigned = other;
    EXPECT_EQ(assigned.yScaleSysVar, 4) << "assignment keeps the scale variables";
    EXPECT_EQ(assigned.xScaleSysVar, 0);
    EXPECT_TRUE(assigned.equals(other));

    KaBodyMapAttribute foot;
    foot.name = "foot";
    EXPECT_STREQ(foot.getTagName(12).c_str(), "body12.foot");
    KaFrame f(1, 2);
    f.values[1].value = 2.5f;
    double value = 0;
    EXPECT_FALSE(foot.getValue(value, 12, f));
    const std::pair<const char*, bool> texts[] = {{"1.25", true}, {"", false}, {"3x", false}, {"nan", false}};
    // Without a variable the value comes from the frame's tag, whose text must be one complete
    // finite number. Trailing letters, an empty text and nan are refused.
    for (const auto& t : texts) {
        f.tags.set("body12.foot", t.first);
        EXPECT_EQ(foot.getValue(value, 12, f), t.second) << t.first;
    }
    f.tags.set("body12.foot", "1.25");
    EXPECT_TRUE(foot.getValue(value, 12, f));
    EXPECT_EQ(value, 1.25);
    // A variable takes precedence over the tag, which still says 1.25. When the variable lies
    // outside the two values of the frame, the call fails and does not fall back to the tag.
    foot.sysVar = 2;
    EXPECT_TRUE(foot.getValue(value, 12, f));
    EXPECT_EQ(value, 2.5);
    foot.sysVar = 3;
    EXPECT_FALSE(foot.getValue(value, 12, f));

    std::ostringstream out;
    out << MapOf("rz:6 tx", 3);
    EXPECT_EQ(out.str(), "3  Rotation  ZAxis  6\nTranslation  XAxis  0");
}

} // namespace

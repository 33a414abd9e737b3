/*
 * Checks when two models with their mappings count as the same moving tree. A Rig turns a list of
 * BodySpec entries into a model and a mapping, With makes a changed copy of such a list, and Match
 * hands two rigs to KaMatchModels. Most tests compare the five-body kLegs rig with a variant that
 * differs in one respect, so a result can be put down to that change. The last test looks at the
 * helpers that find moving bodies.
 */
#include "motion/body_tree_match.h"

#include "model/model.h"
#include "motion/mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int TX = 1, RX = 4, RY = 5;

// Parent 0 is the reference body that Rig adds first. The lists name a parent before its children,
// as addBody() takes the parent by id.
struct BodySpec {
    int id, parent;
    std::string name;
    float x, y, z;
    std::vector<int> dofs; // each bound to the variable of its code
};

// Hips with two legs of two bodies each; hips translate and turn, the legs
// turn.
const std::vector<BodySpec> kLegs = {
    {1, 0, "hips", 0, 0, 1, {TX, RX}},
    {2, 1, "lthigh", -1, 0, 0, {RX}},
    {3, 1, "rthigh", 1, 0, 0, {RX}},
    {4, 2, "lshin", 0, 0, -1, {RX}},
    {5, 3, "rshin", 0, 0, -1, {RX}},
};

struct Rig {
    explicit Rig(const std::vector<BodySpec>& specs, const std::string& prefix = "")
    {
        model.addReferenceBody();
        for (const BodySpec& s : specs) {
            KtCoordSystem t;
            t.setTranslation(KtPoint(s.x, s.y, s.z));
            model.addBody(s.id, s.parent, (prefix + s.name).c_str(), t);
            // A body without dofs gets no body map at all, which is how the tests make a body that
            // does not move.
            if (s.dofs.empty())
                continue;
            KaUnlockedBodyMap map;
            map.bodyId = s.id;
            for (int dof : s.dofs)
                map.appendSimple(dof, dof);
            mapping.addBodyMap(map);
        }
    }

    KaModel model;
    KaLockableMapping mapping;
};

bool Match(const Rig& a, const Rig& b, bool freedom = false, std::map<KtStr, KtStr>* names = nullptr)
{
    return KaMatchModels(a.model, a.mapping, b.model, b.mapping, names, freedom);
}

// Takes the list by value, so the shared kLegs stays as it is. The change is a plain function
// pointer, so its lambdas cannot capture.
std::vector<BodySpec> With(std::vector<BodySpec> specs, int id, void (*change)(BodySpec&))
{
    for (BodySpec& s : specs)
        if (s.id == id)
            change(s);
    return specs;
}

TEST(BodyTreeMatchTest, CopiesWithOtherNamesMatchAndPairTheNames)
{
    Rig a(kLegs);
    // Other names and the legs' ids swapped: the structure decides.
    auto swapped = kLegs;
    // The left thigh becomes 3 and the right one 2. The shins' parents are swapped along with
    // them, so the left shin still hangs below the left thigh.
    std::swap(swapped[1].id, swapped[2].id);
    std::swap(swapped[3].parent, swapped[4].parent);
    Rig b(swapped, "b_");
    std::map<KtStr, KtStr> names;
    ASSERT_TRUE(Match(a, b, false, &names));
    // The pairs follow place and not id: body 2 is "lthigh" in the first rig but "b_rthigh" in the
    // second. The reference body is paired as well.
    std::map<KtStr, KtStr> want = {{"ReferenceSystemZero", "ReferenceSystemZero"}, {"hips", "b_hips"},
        {"lthigh", "b_lthigh"}, {"rthigh", "b_rthigh"}, {"lshin", "b_lshin"}, {"rshin", "b_rshin"}};
    EXPECT_EQ(names, want);

    // A given map is only replaced on success.
    std::map<KtStr, KtStr> kept = {{"x", "y"}};
    Rig other(With(kLegs, 3, [](BodySpec& s) { s.dofs = {RY}; }));
    EXPECT_FALSE(Match(a, other, false, &kept));
    EXPECT_EQ(kept.size(), 1u);
}

TEST(BodyTreeMatchTest, DifferencesThatBreakTheMatch)
{
    struct Case {
        const char* name;
        std::vector<BodySpec> second;
        bool freedom;
        bool match;
    } cases[] = {
        {"other body map", With(kLegs, 4, [](BodySpec& s) { s.dofs = {RY}; }), false, false},
        {"body map missing", With(kLegs, 4, [](BodySpec& s) { s.dofs = {}; }), false, false},
        {"translation 0.0009 off", With(kLegs, 4, [](BodySpec& s) { s.y = 0.0009f; }), false, true},
        {"translation 0.0011 off", With(kLegs, 4, [](BodySpec& s) { s.y = 0.0011f; }), false, false},
        {"hips elsewhere", With(kLegs, 1, [](BodySpec& s) { s.x = 5; }), false, false},
        // The hips' body map binds a translation.
        {"hips elsewhere, free", With(kLegs, 1, [](BodySpec& s) { s.x = 5; }), true, true},
        {"thigh elsewhere, free", With(kLegs, 2, [](BodySpec& s) { s.x = 5; }), true, false},
        {"one child more",
            [] {
                auto s = kLegs;
                // The tail has no body map, yet it counts: below a moving body the number of
                // children has to agree, including those that stand still.
                s.push_back({6, 1, "tail", 0, 1, 0, {}});
                return s;
            }(),
            false, false},
    };
    Rig a(kLegs);
    for (const Case& c : cases) {
        Rig b(c.second);
        EXPECT_EQ(Match(a, b, c.freedom), c.match) << c.name;
    }
}

TEST(BodyTreeMatchTest, RotationTolerance)
{
    Rig a(kLegs);
    for (float off : {0.0009f, 0.0011f}) {
        Rig b(kLegs);
        // Only one entry of a leaf body's matrix is changed, so neither translation nor a body
        // further down can affect the result. A new rig per pass keeps the offsets from adding up.
        b.model.body(5)->transform().m[1] += off;
        EXPECT_EQ(Match(a, b), off < 0.001f) << off;
    }
}

TEST(BodyTreeMatchTest, AlikeChildrenNeedTheirNames)
{
    // Two legs at one place with equal body maps: only names tell them apart.
    const std::vector<BodySpec> twins = {
        {1, 0, "hips", 0, 0, 1, {RX}},
        {2, 1, "l", 0, 0, 0, {RX}},
        {3, 1, "r", 0, 0, 0, {RX}},
    };
    auto renamed = [&](const char* n2, const char* n3) {
        auto s = twins;
        s[1].name = n2;
        s[2].name = n3;
        return s;
    };
    struct Case {
        const char* name;
        std::vector<BodySpec> second;
        bool match;
    } cases[] = {
        {"same names", twins, true},
        {"swapped names", renamed("r", "l"), true},
        {"other names", renamed("x", "y"), false},
        {"both named l", renamed("l", "l"), false},
    };
    Rig a(twins);
    for (const Case& c : cases) {
        std::map<KtStr, KtStr> names;
        EXPECT_EQ(Match(a, Rig(c.second), false, &names), c.match) << c.name;
        if (c.match) {
            // operator[] adds an empty entry for an unknown key, so an unpaired "l" fails the
            // comparison rather than crashing.
            EXPECT_EQ(names[KtStr("l")], "l") << c.name;
        }
    }
}

TEST(BodyTreeMatchTest, NothingMovesMatchesAnyTree)
{
    auto still = kLegs;
    for (BodySpec& s : still)
        s.dofs.clear();
    Rig a(still);
    // One body against five, at another place: with no body map on either side there is no moving
    // part left to compare.
    Rig b({{1, 0, "pole", 7, 7, 7, {}}});
    EXPECT_TRUE(Match(a, b));
}

TEST(BodyTreeMatchTest, CollectMovingBodiesGivesTheTopmost)
{
    auto specs = kLegs;
    specs[0].dofs.clear();
    specs[1].dofs.clear();
    Rig rig(specs);
    KtList<const KaBody*> found;
    KaCollectMovingBodies(found, rig.model, rig.mapping);
    std::vector<int> ids;
    for (const KaBody* b : KtListRange<const KaBody*>(found))
        ids.push_back(b->id());
    // Depth first: the left shin below the still left thigh, then the right
    // thigh (its shin is below a moving body).
    EXPECT_EQ(ids, (std::vector<int> {4, 3}));
    EXPECT_TRUE(KaHasMovingDescendant(*rig.model.body(2), rig.mapping));
    // A body is not its own descendant: the left shin moves, but has nothing below it.
    EXPECT_FALSE(KaHasMovingDescendant(*rig.model.body(4), rig.mapping));
}

} // namespace

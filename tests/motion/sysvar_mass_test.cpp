/*
 * Checks how body masses are credited to the system variables that move the bodies. One test
 * passes a hand-written mass table and a single body map to KaComputeSysVarMasses; the other has
 * KaComputeModelSysVarMasses work from a chain of bodies. Both compare the whole output array, so
 * its length counts as well as its values.
 */
#include "motion/sysvar_mass.h"

#include "model/model.h"
#include "motion/mapping.h"

#include <gtest/gtest.h>

namespace {

std::vector<float> Floats(const KtArray<float>& a) { return std::vector<float>(a.begin(), a.end()); }

TEST(SysVarMassTest, VariablesCollectTheMassesTheyMove)
{
    struct Case {
        std::vector<std::pair<int, int>> simple; // dof, variable
        std::vector<std::pair<int, float>> comb; // rz terms
        int bodyId;
        std::vector<float> start;
        // Entry i belongs to variable i + 1, and variable 0 gets none. A comb term adds mass times
        // the coefficient's magnitude: 4 * |-0.5| = 2. Start values are added to, 1 + 8 = 9, and
        // entries past the last variable are dropped.
        std::vector<float> result;
    } cases[] = {
        {{{1, 1}, {4, 2}}, {}, 3, {}, {8, 8}},
        {{{1, 0}}, {{1, -0.5f}, {2, 2.0f}}, 4, {}, {2, 8}},
        {{{1, 1}, {4, 2}}, {}, 9, {}, {0, 0}},
        {{{1, 1}, {4, 2}}, {}, 3, {1, 2}, {9, 10}},
        {{{1, 1}, {4, 2}}, {}, 3, {1, 2, 3}, {9, 10}},
        {{{1, 0}}, {}, 3, {5}, {}},
    };
    KtArray<KaBodyMass> masses;
    masses.append(KaBodyMass {3, 8.0f});
    masses.append(KaBodyMass {4, 4.0f});
    for (const Case& c : cases) {
        KaUnlockedBodyMap map;
        map.bodyId = c.bodyId;
        for (auto [dof, var] : c.simple)
            map.appendSimple(dof, var);
        if (!c.comb.empty()) {
            KtArray<int> ids;
            KtArray<float> coefficients;
            for (auto [id, k] : c.comb) {
                ids.append(id);
                coefficients.append(k);
            }
            map.appendComb(6, ids, coefficients, 0.0f);
        }
        KaMapping mapping;
        mapping.addBodyMap(map);
        KtArray<float> out;
        for (float f : c.start)
            out.append(f);
        KaComputeSysVarMasses(out, masses, mapping);
        EXPECT_EQ(Floats(out), c.result);
    }
}

TEST(SysVarMassTest, BodiesWithoutGeometryWeighOneAndSubtreesAdd)
{
    KaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "a", KtCoordSystem());
    model.addBody(2, 1, "b", KtCoordSystem());
    model.addBody(3, 2, "c", KtCoordSystem());
    KaMapping mapping;
    for (int id = 1; id <= 3; ++id) {
        KaUnlockedBodyMap map;
        map.bodyId = id;
        map.appendSimple(4, id);
        mapping.addBodyMap(map);
    }
    KtArray<float> out;
    // Each body hangs from the one before, so variable 1 carries three bodies and variable 3 only
    // one.
    KaComputeModelSysVarMasses(out, model, mapping);
    EXPECT_EQ(Floats(out), (std::vector<float> {3, 2, 1}));
}

} // namespace

// KaModel::findBody answers from an index beside the body table: after
// every way the table or a body's name can change, it must answer as a walk
// of the table would (the first body, by id, of exactly that name).
#include "model/model.h"

#include "record_helpers.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using FindBodyTest = RecordTest;

// The reference answer: the table is walked in slot order, empty slots are skipped and the first
// exact match wins. It must not use the index, or the comparison would prove nothing.
KaBody* Walked(const KaModel& model, const char* name)
{
    for (KaBody* b : model.bodies)
        if (b && *b->name() == name)
            return b;
    return nullptr;
}

// Every name asked for, found as the walk finds it.
void ExpectFound(const KaModel& model, const std::string& step)
{
    // Besides names in use, the list has ones that differ only in case, ones that appear only in
    // later steps, the empty name and null. Where no body matches, both sides must give null.
    for (const char* name : {"ReferenceSystemZero", "arm", "Arm", "leg", "hand", "foot", "twin", "", "new", "hips",
             "chest", "Arm_m", "foot_m", static_cast<const char*>(nullptr)})
        EXPECT_EQ(model.findBody(name), Walked(model, name)) << step << ": " << (name ? name : "(null)");
}

// Gaps between the ids leave room for bodies added later at lower ids, and two bodies are called
// "twin" so that the lower id has to win from the start.
void Build(KaModel& model)
{
    model.clear();
    model.addReferenceBody();
    model.addBody(3, 0, "arm", KtCoordSystem());
    model.addBody(4, 3, "hand", KtCoordSystem());
    model.addBody(6, 0, "twin", KtCoordSystem());
    model.addBody(7, 6, "twin", KtCoordSystem());
    model.addBody(9, 0, "leg", KtCoordSystem());
}

TEST_F(FindBodyTest, AnswersAsTheWalkAfterEveryChange)
{
    KaModel other;
    other.addReferenceBody();
    other.addBody(15, 0, "foot", KtCoordSystem());
    // The steps run in order on one model, each on the result of the one before, so moving or
    // dropping one changes what the later ones test. For example, body 2 arrives as "twin", is
    // renamed "hand" and so hides the other "hand", which the swap puts at id 7; once body 2 is
    // removed, that one must be found again.
    const struct {
        const char* step;
        std::function<void(KaModel&)> change;
    } steps[] = {
        {"built", [](KaModel&) {}},
        {"a lower id of a taken name", [](KaModel& m) { m.addBody(2, 0, "twin", KtCoordSystem()); }},
        {"a body without a name",
            [](KaModel& m) {
                // Its name is never set and stays null, which is a different case from the empty
                // name of the next step.
                KaBody unnamed;
                unnamed.setId(11);
                unnamed.setParentId(0);
                m.addBody(unnamed);
            }},
        {"an empty name", [](KaModel& m) { m.addBody(12, 0, "", KtCoordSystem()); }},
        {"renamed", [](KaModel& m) { m.body(9)->setName("Arm"); }},
        {"renamed to a name of a later body", [](KaModel& m) { m.body(2)->setName("hand"); }},
        {"renamed to no name", [](KaModel& m) { m.body(3)->setName(KtStr()); }},
        {"id changed", [](KaModel& m) { m.changeBodyId(3, 1); }},
        {"ids swapped", [](KaModel& m) { m.swapBodyIds(4, 7); }},
        {"removed", [](KaModel& m) { m.removeBody(m.body(2)); }},
        {"moved away", [&other](KaModel& m) { m.moveBodyTo(other, 9, false); }},
        {"moved here", [&other](KaModel& m) { other.moveBodyTo(m, 15, false); }},
        {"merged", [&other](KaModel& m) { m.merge(other, 20, "_m"); }},
        {"assigned",
            [](KaModel& m) {
                // Looking up "new" in m just before the assignment gives the index a chance to
                // settle on the old table, where no body has that name. After the assignment the
                // same question must find body 4.
                KaModel copy(m);
                copy.body(4)->setName("new");
                m.findBody("new");
                m = copy;
            }},
        {"copied", [](KaModel& m) { m = KaModel(m); }},
        {"a copy renamed", [](KaModel& m) { KaModel(m).body(4)->setName("hand"); }},
        {"read", [](KaModel& m) { m.readFile((std::string(PIXREEL_TEST_DATA) + "/model/every_record.mdl").c_str()); }},
        {"cleared", [](KaModel& m) { m.clear(); }},
        {"built again", [](KaModel& m) { Build(m); }},
    };
    KaModel model;
    Build(model);
    for (const auto& s : steps) {
        s.change(model);
        // A step that failed might change nothing and still pass the comparison, so errors are
        // ruled out first.
        EXPECT_FALSE(gMessageList.errorPending()) << s.step;
        ExpectFound(model, s.step);
        // Moves and merges involve the second model too, and its index must hold up just as well.
        ExpectFound(other, std::string(s.step) + ", the other model");
    }
}

} // namespace

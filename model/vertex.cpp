/*
 * Holds a vertex's position together with the effects it owns, and moves both to and from the
 * version-1 text form. Reading takes the position first, then effects by file code until -1,
 * merging flex weights where it can; writing runs the same path backwards. The effect list is an
 * array of owned pointers, so copying clones, and removal and deletion are separate steps. The
 * remaining methods edit or query the flex2 effects, which refer to other bodies by id.
 */
#include "model/vertex.h"

#include "model/record_io.h"
#include "toolkit/coord_system.h"
#include "toolkit/message_list.h"
#include "toolkit/polygon_geometry.h"

#include <iostream>
#include <vector>

// The base array starts empty instead of being copied, as copied pointers would leave two vertices
// deleting the same effects.
KaVertexEffects::KaVertexEffects(const KaVertexEffects& other)
    : KtDArray<Ka_VertexEffect*>()
{
    resize(other.count());
    for (int i = 0; i < other.count(); ++i)
        (*this)[i] = other[i]->clone();
}

KaVertexEffects& KaVertexEffects::operator=(const KaVertexEffects& other)
{
    // Without this test a self-assignment would delete the effects it is about to clone.
    if (this == &other)
        return *this;
    deleteAll();
    resize(other.count());
    for (int i = 0; i < other.count(); ++i)
        (*this)[i] = other[i]->clone();
    return *this;
}

void KaVertexEffects::deleteAll()
{
    for (int i = 0; i < count(); ++i)
        delete (*this)[i];
    // The pointers dangle after the deletes, so the array is emptied at once; a second call then
    // finds nothing to delete.
    clear();
}

KaVertex& KaVertex::operator=(const KaVertex& other)
{
    if (this != &other) {
        KtPoint::operator=(other);
        effects = other.effects;
    }
    return *this;
}

KaVertex::~KaVertex() { effects.deleteAll(); }

namespace {

// Version-1 file codes of the effects, by in-memory kind; blend has none.
int fileCode(int kind)
{
    // File codes and kinds are not interchangeable: BULGE is 1 in memory but 0 in the file, and
    // MORPH is the reverse. This table and newEffect must stay inverse to each other.
    switch (kind) {
    case Ka_VertexEffect::MORPH: return 1;
    case Ka_VertexEffect::BULGE: return 0;
    case Ka_VertexEffect::FLEX: return 2;
    case Ka_VertexEffect::FLEX2: return 3;
    default: return -1;
    }
}

// A new effect for a version-1 file code, with the message for a failed
// read; null for an unknown code.
Ka_VertexEffect* newEffect(int code, const char** failure)
{
    switch (code) {
    case 0: *failure = "Unable to read bulge effect."; return new KaVertexBulgeEffect;
    case 1: *failure = "Unable to read morph effect."; return new KaVertexMorphL1V2Effect;
    case 2: *failure = "Unable to read flex effect."; return new KaVertexFlexEffect;
    case 3: *failure = "Unable to read flex2 effect."; return new KaVertexFlex2Effect;
    default: return nullptr;
    }
}

// A flex effect merges into the vertex's flex effect, a flex2 effect into
// its flex2 effect of the same body; the weights add up.
bool mergeWeight(KaVertexEffects& effects, const Ka_VertexEffect& e)
{
    // Morph and bulge effects match neither case and so are never merged. A flex2 effect of
    // another body does not end the search. For example, weights 0.25 and 0.5 for body 7 become
    // one effect of 0.75. On true the caller still owns e and has to delete it.
    for (Ka_VertexEffect* held : effects) {
        if (held->kind() != e.kind())
            continue;
        if (e.kind() == Ka_VertexEffect::FLEX) {
            static_cast<KaVertexFlexEffect*>(held)->weight += static_cast<const KaVertexFlexEffect&>(e).weight;
            return true;
        }
        if (e.kind() == Ka_VertexEffect::FLEX2) {
            auto* f2 = static_cast<KaVertexFlex2Effect*>(held);
            auto& e2 = static_cast<const KaVertexFlex2Effect&>(e);
            if (f2->bodyId == e2.bodyId) {
                f2->weight += e2.weight;
                return true;
            }
        }
    }
    return false;
}

} // namespace

void KaVertex::read(std::istream& in, int* mergeCount)
{
    // Read into a local point, so a failure leaves the vertex where it was. Effects already held
    // are not cleared; the ones read are merged into them or added after them.
    KtPoint p;
    if (!KaReadPoint(in, p)) {
        KtPushError("Unable to read x,y and z.");
        return;
    }
    setPosition(p);
    for (;;) {
        int code = 0;
        if (!(in >> code)) {
            KtPushError("Unable to read effect type.");
            return;
        }
        // -1 is the regular end of the list; running out of text before it is an error.
        if (code == -1)
            return;
        const char* failure = nullptr;
        Ka_VertexEffect* e = newEffect(code, &failure);
        if (!e) {
            KtPushError("Unknown vertex effect type - %d.", code);
            return;
        }
        // An older error on the list does not count against the effect.
        KaMessageMark mark;
        e->read(in);
        if (mark.errorPushed()) {
            KtPushError("%s", failure);
            delete e;
            return;
        }
        // A merged effect has handed over its weight and is deleted; otherwise the vertex takes it
        // over and must not lose it to a delete here.
        if (mergeWeight(effects, *e)) {
            delete e;
            if (mergeCount)
                ++*mergeCount;
        } else {
            addEffect(e);
        }
    }
}

void KaVertex::write(std::ostream& out) const
{
    out << KaFiniteNumber(x) << "   " << KaFiniteNumber(y) << "   " << KaFiniteNumber(z) << "   ";
    if (!out) {
        KtPushError("Unable to write x,y and z.");
        return;
    }
    for (int i = 0; i < effects.count(); ++i) {
        const Ka_VertexEffect* e = effects[i];
        int code = fileCode(e->kind());
        if (code < 0) {
            // The version-1 file cannot hold it; writing anything in its
            // place would break the effect list when read back.
            std::cout << "Unknown effect type" << std::endl;
            continue;
        }
        KaMessageMark mark;
        out << code << ' ';
        e->write(out);
        out << ' ';
        // The flex and flex2 writers push no message of their own, so the stream has to be tested
        // as well.
        if (mark.errorPushed() || !out) {
            KtPushError("Unable to write effect.");
            return;
        }
    }
    // The terminator that read() waits for; it is written even when the vertex has no effects.
    out << "-1" << std::endl;
    if (!out)
        KtPushError("Unable to write end of vertex.");
}

void KaVertex::setPosition(const KtPoint& p)
{
    x = p.x;
    y = p.y;
    z = p.z;
}

void KaVertex::transform(const KtCoordSystem& c)
{
    const float* m = c.m;
    // All three results are computed before any is stored, since each needs the old x, y and z.
    // The translation sits in m[12] to m[14], so the point (1, 0, 0) gets x = m[0] + m[12].
    float nx = x * m[0] + y * m[4] + z * m[8] + m[12];
    float ny = x * m[1] + y * m[5] + z * m[9] + m[13];
    float nz = x * m[2] + y * m[6] + z * m[10] + m[14];
    x = nx;
    y = ny;
    z = nz;
}

void KaVertex::addEffect(Ka_VertexEffect* effect) { effects.append(effect); }

void KaVertex::removeEffect(Ka_VertexEffect* effect)
{
    int n = effects.count();
    for (int i = 0; i < n; ++i) {
        if (effects[i] == effect) {
            // The last effect fills the gap, so the order is not kept. A loop that removes while
            // it walks should go from the end, as removeFlex2EffectsIf does; the effect moved into
            // the gap has then already been looked at.
            effects[i] = effects[n - 1];
            effects.setSize(n - 1);
            return;
        }
    }
}

void KaVertex::clear()
{
    x = y = z = 0.0f;
    effects.deleteAll();
}

// Effects are not merged here: when another flex2 effect already names newId, two for the same
// body remain, which hasDistinctFlex2Bodies() reports.
void KaVertex::renameFlex2Body(int oldId, int newId)
{
    for (int i = 0; i < effects.count(); ++i)
        if (effects[i]->kind() == Ka_VertexEffect::FLEX2) {
            auto* f = static_cast<KaVertexFlex2Effect*>(effects[i]);
            if (f->bodyId == oldId)
                f->bodyId = newId;
        }
}

void KaVertex::collectFlex2BodyIds(KtList<int>& ids) const
{
    for (int i = 0; i < effects.count(); ++i) {
        if (effects[i]->kind() != Ka_VertexEffect::FLEX2)
            continue;
        int id = static_cast<const KaVertexFlex2Effect*>(effects[i])->bodyId;
        bool known = false;
        // Ids the caller's list already holds count as known, so one list can gather the bodies of
        // many vertices without duplicates.
        for (const int& held : KtListRange<int>(ids))
            known = known || held == id;
        if (!known)
            ids.append(id);
    }
}

void KaVertex::normalizeFlex2Weights()
{
    float sum = 0.0f;
    for (int i = 0; i < effects.count(); ++i)
        if (effects[i] && effects[i]->kind() == Ka_VertexEffect::FLEX2)
            sum += static_cast<KaVertexFlex2Effect*>(effects[i])->weight;
    // Weights are only scaled down, never up; a sum below 1 stays as it is. For example, 1.0 and
    // 1.0 add up to 2, the scale is 0.5 and each becomes 0.5.
    if (sum <= 1.0f)
        return;
    float scale = 1.0f / sum;
    for (int i = 0; i < effects.count(); ++i)
        if (effects[i] && effects[i]->kind() == Ka_VertexEffect::FLEX2)
            static_cast<KaVertexFlex2Effect*>(effects[i])->weight *= scale;
}

void KaVertex::removeFlex2Effects(int bodyId)
{
    removeFlex2EffectsIf([bodyId](int id) { return id == bodyId; });
}

bool KaVertex::hasDistinctFlex2Bodies() const
{
    // Compares each flex2 effect with the later ones only, which covers every pair once; a vertex
    // with no flex2 effect or just one gives true.
    for (int i = 0; i < effects.count(); ++i) {
        if (effects[i]->kind() != Ka_VertexEffect::FLEX2)
            continue;
        int id = static_cast<const KaVertexFlex2Effect*>(effects[i])->bodyId;
        for (int j = i + 1; j < effects.count(); ++j)
            if (effects[j]->kind() == Ka_VertexEffect::FLEX2
                && static_cast<const KaVertexFlex2Effect*>(effects[j])->bodyId == id)
                return false;
    }
    return true;
}

KtPoint KaVertexArrayNormal(const KtArray<KaVertex>& vertices)
{
    // The positions are copied out because the polygon routine works on plain points, not on
    // vertices with effects.
    KtArray<KtPoint> points(vertices.count());
    for (int i = 0; i < vertices.count(); ++i)
        points[i] = vertices[i];
    KtPoint normal;
    KtPolygonNormal(normal, points);
    return normal;
}

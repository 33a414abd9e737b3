/*
 * Converts body-model vertices into drawable ones, reads them from text records, edits their flex
 * weights and exports them again. A vertex owns a list of effects; conversion and reading fill it,
 * and the destructor deletes what is left. Flex weights are stored for the other bodies only: the
 * own body's share is implied as 1 minus their sum, and collecting, setting and exporting all
 * depend on that. Weight edits go through a map by body id, collected from the effects and written
 * back as new ones. A plain flex effect carries no body id, so callers have to supply the id of
 * the flex body.
 */
#include "bodydraw/drawable_vertex.h"

#include "bodydraw/record_line.h"
#include "bodydraw/slider_group.h"
#include "model/flexible_polygon.h"
#include "model/vertex.h"
#include "toolkit/coord_system.h"
#include "toolkit/message_list.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {
// A line of three floats into p; false at the end of the stream.
bool readPointLine(FILE* f, KtPoint& p)
{
    std::string line;
    // Returns before p is touched, so a missing line leaves the point as it was.
    if (!KagReadRecordLine(f, line))
        return false;
    KagRecordFields fields(line.c_str());
    p.x = fields.scanFloat();
    p.y = fields.scanFloat();
    p.z = fields.scanFloat();
    return true;
}
} // namespace

KagVertexBulgeEffect::KagVertexBulgeEffect(const KaVertexBulgeEffect& s)
    : Kag_VertexEffect(BULGE)
    , bo(s.bo)
    , bc(s.bc)
    , br(s.br)
    , vn(s.vn)
    , fv(s.fv)
{
}

int KagVertexMorphL1V2Effect::read(FILE* f)
{
    if (!readPointLine(f, op))
        return 0;
    std::string line;
    // A missing second line leaves op already overwritten. KagVertex::read() deletes the effect on
    // a 0, so a half-filled one does not reach a vertex.
    if (!KagReadRecordLine(f, line))
        return 0;
    KagRecordFields fields(line.c_str());
    vn = fields.scanInt();
    lv = fields.scanFloat();
    uv = fields.scanFloat();
    return 1;
}

int KagVertexBulgeEffect::read(FILE* f)
{
    if (!readPointLine(f, bo) || !readPointLine(f, bc))
        return 0;
    std::string line;
    if (!KagReadRecordLine(f, line))
        return 0;
    KagRecordFields fields(line.c_str());
    br = fields.scanFloat();
    vn = fields.scanInt();
    fv = fields.scanFloat();
    return 1;
}

int KagVertexFlexEffect::read(FILE* f) { return KagScanFloat(f, weight) ? 1 : 0; }

int KagVertexFlex2Effect::read(FILE* f) { return KagScanFloat(f, weight) ? 1 : 0; }

void KagVertexFlexEffect::apply(KagVertex& v, const KtCoordSystem& mat)
{
    // Elements 12 to 14 are the translation. With no rotation, a translation of (4, 0, 0), weight
    // 0.25 and x = 10, the pulled x is 10 - 4 = 6 and the result is 0.25 * 6 + 0.75 * 10 = 9.
    const float* m = mat.m;
    float w = weight;
    float dx = v.x - m[12], dy = v.y - m[13], dz = v.z - m[14];
    float x = w * (m[0] * dx + m[1] * dy + m[2] * dz) + (1 - w) * v.x;
    float y = w * (m[4] * dx + m[5] * dy + m[6] * dz) + (1 - w) * v.y;
    float z = w * (m[8] * dx + m[9] * dy + m[10] * dz) + (1 - w) * v.z;
    v.x = x;
    v.y = y;
    v.z = z;
}

KagVertexBlendEffect::KagVertexBlendEffect(const KaVertexBlendEffect& source, const KtArray<KagSliderGroup*>& groups)
    : Kag_VertexEffect(BLEND)
    , offset(source.vector)
{
    for (KagSliderGroup* g : groups) {
        if (g && g->name == source.sliderGroup) {
            sliderGroup = g;
            // The index can be unusable even though the group was found, so toKaVertex() tests its
            // range before it looks up the slider.
            sliderIndex = g->findSlider(source.slider);
            break;
        }
    }
}

KagVertex::KagVertex(const KaVertex& source, const KtArray<KagSliderGroup*>& groups)
    : KtPoint(source)
{
    addConvertedEffects(source, groups);
}

KagVertex::KagVertex(const KaFlexibleVertex& source, const KtArray<KagSliderGroup*>& groups)
    : KtPoint(source)
{
    addConvertedEffects(source, groups);
}

// Makes new effects in the source's order and leaves the source's own alone, so the two vertices
// share no effect.
void KagVertex::addConvertedEffects(const KaVertex& source, const KtArray<KagSliderGroup*>& groups)
{
    for (const Ka_VertexEffect* e : source.effects) {
        switch (e->kind()) {
        case Ka_VertexEffect::MORPH: {
            auto* s = static_cast<const KaVertexMorphL1V2Effect*>(e);
            auto* m = new KagVertexMorphL1V2Effect;
            m->op = s->op;
            m->vn = s->vn;
            m->lv = s->lv;
            m->uv = s->uv;
            addEffect(m);
            break;
        }
        case Ka_VertexEffect::BULGE:
            addEffect(new KagVertexBulgeEffect(*static_cast<const KaVertexBulgeEffect*>(e)));
            break;
        case Ka_VertexEffect::FLEX: {
            float w = static_cast<const KaVertexFlexEffect*>(e)->weight;
            // A zero weight pulls nowhere. Dropping it also lets hasEffects() stay false for a
            // vertex that has nothing else.
            if (w != 0.0f)
                addEffect(new KagVertexFlexEffect(w));
            break;
        }
        case Ka_VertexEffect::FLEX2: {
            auto* s = static_cast<const KaVertexFlex2Effect*>(e);
            if (s->weight != 0.0f)
                addEffect(new KagVertexFlex2Effect(s->weight, s->bodyId));
            break;
        }
        case Ka_VertexEffect::BLEND:
            addEffect(new KagVertexBlendEffect(*static_cast<const KaVertexBlendEffect*>(e), groups));
            break;
        default:
            // The effect is skipped after the message, and the remaining ones are still converted.
            std::fputs("Unknown vertex effect\n", stdout);
            std::fflush(stdout);
            break;
        }
    }
}

KagVertex::~KagVertex()
{
    for (Kag_VertexEffect* e : effects)
        delete e;
    mTag = 0;
}

// The pointer must not be in the list already: the destructor would delete it twice.
// hasDuplicateEffects() finds that state.
void KagVertex::addEffect(Kag_VertexEffect* e) { effects.append(e); }

// Fills the gap with the last effect instead of shifting: removing index 1 from a, b, c, d leaves
// a, d, c. The index must be valid. If it is the last one, the deleted pointer is copied onto
// itself and then cut off.
void KagVertex::removeEffectAt(int i)
{
    int last = effects.count() - 1;
    delete effects[i];
    effects[i] = effects[last];
    effects.setSize(last);
}

// Matches by address. An effect that is not in the list is not deleted and stays with the caller.
void KagVertex::removeEffect(Kag_VertexEffect* e)
{
    for (int i = 0; i < effects.count(); ++i) {
        if (effects[i] == e) {
            removeEffectAt(i);
            return;
        }
    }
}

bool KagVertex::holdsEffect(const Kag_VertexEffect* e) const
{
    for (const Kag_VertexEffect* held : effects)
        if (held == e)
            return true;
    return false;
}

// Compares addresses, not contents: two separate flex effects of equal weight are no duplicates.
bool KagVertex::hasDuplicateEffects() const
{
    for (int i = 0; i < effects.count(); ++i)
        for (int j = i + 1; j < effects.count(); ++j)
            if (effects[i] == effects[j])
                return true;
    return false;
}

bool KagVertex::effectsValid() const
{
    for (const Kag_VertexEffect* e : effects)
        if (!e->isValid())
            return false;
    return true;
}

void KagVertex::setPosition(const KtPoint& p, const KtCoordSystem& m)
{
    x = p.x;
    y = p.y;
    z = p.z;
    // Each effect starts from the position the one before it left, and all get the same matrix. Of
    // the effect classes here only the plain flex moves the point in apply(); flex2 and blend
    // effects leave it to the body's own deformation.
    for (Kag_VertexEffect* e : effects)
        e->apply(*this, m);
}

// Leaves bodyId and weight untouched when it returns false.
bool KagFlexPull(const Kag_VertexEffect& effect, int parentId, int& bodyId, float& weight)
{
    if (effect.kind() == Ka_VertexEffect::FLEX) {
        bodyId = parentId;
        weight = static_cast<const KagVertexFlexEffect&>(effect).weight;
        return true;
    }
    if (effect.kind() == Ka_VertexEffect::FLEX2) {
        const auto& flex2 = static_cast<const KagVertexFlex2Effect&>(effect);
        bodyId = flex2.bodyId;
        weight = flex2.weight;
        return true;
    }
    return false;
}

// Adds the weights as stored, without a limit of 1. A flex2 effect that names the own body counts
// here, while collectFlexWeights() passes it over.
float KagVertex::totalFlexWeight() const
{
    float sum = 0.0f;
    for (const Kag_VertexEffect* e : effects) {
        if (e->kind() == Ka_VertexEffect::FLEX)
            sum += static_cast<const KagVertexFlexEffect*>(e)->weight;
        else if (e->kind() == Ka_VertexEffect::FLEX2)
            sum += static_cast<const KagVertexFlex2Effect*>(e)->weight;
    }
    return sum;
}

// A plain flex needs no change, since it holds no id. If the vertex already has an effect for the
// new id, both stay as separate effects and their weights add up when collected.
void KagVertex::renameFlex2Body(int oldId, int newId)
{
    for (Kag_VertexEffect* e : effects) {
        if (e->kind() == Ka_VertexEffect::FLEX2) {
            auto* f2 = static_cast<KagVertexFlex2Effect*>(e);
            if (f2->bodyId == oldId)
                f2->bodyId = newId;
        }
    }
}

void KagVertex::removeFlexEffects()
{
    // Collecting the survivors keeps their order, which removal through removeEffectAt() would
    // not.
    KtDArray<Kag_VertexEffect*> kept;
    for (Kag_VertexEffect* e : effects) {
        if (e->kind() == Ka_VertexEffect::FLEX || e->kind() == Ka_VertexEffect::FLEX2)
            delete e;
        else
            kept.append(e);
    }
    effects = kept;
}

void KagVertex::removeFlexEffectsOfBody(int bodyId, int flexBodyId)
{
    int i = 0;
    while (i < effects.count()) {
        const Kag_VertexEffect* e = effects[i];
        bool drop
            = (e->kind() == Ka_VertexEffect::FLEX2 && static_cast<const KagVertexFlex2Effect*>(e)->bodyId == bodyId)
            || (e->kind() == Ka_VertexEffect::FLEX && bodyId == flexBodyId);
        if (drop)
            removeEffectAt(i); // the last effect now stands here: look again
        else
            ++i;
    }
}

// Adds to the map, so it should come in empty. With own body 3, flex body 2, a flex of 0.25 and a
// flex2 of 0.25 towards body 7, the result is 0.25 for 2, 0.25 for 7 and 0.5 for 3.
void KagVertex::collectFlexWeights(std::map<int, float>& weights, int ownBodyId, int flexBodyId) const
{
    for (const Kag_VertexEffect* e : effects) {
        if (e->kind() == Ka_VertexEffect::FLEX) {
            weights[flexBodyId] += static_cast<const KagVertexFlexEffect*>(e)->weight;
        } else if (e->kind() == Ka_VertexEffect::FLEX2) {
            auto* f2 = static_cast<const KagVertexFlex2Effect*>(e);
            // The own share is worked out below from the others; counting this weight as well
            // would contradict it.
            if (f2->bodyId != ownBodyId)
                weights[f2->bodyId] += f2->weight;
        }
    }
    // Without flex weights the own body holds the vertex entirely. Others that exceed 1 make the
    // rest negative: 0.7 and 0.6 leave -0.3.
    float rest = 1.0f;
    if (!weights.empty()) {
        float others = 0.0f;
        for (const auto& [id, w] : weights)
            if (id != ownBodyId)
                others += w;
        rest = 1.0f - others;
        // The own share is not written then, so a caller must not expect to find the own body in
        // the map.
        if (rest == 0.0f)
            return;
    }
    weights[ownBodyId] = rest;
}

// Rebuilds the flex effects from the map, one for each body other than the own one, so several
// effects of one body come back merged. The own entry is skipped because its share follows from
// the others. Blend, morph and bulge effects survive.
void KagVertex::setFlexWeights(const std::map<int, float>& weights, int ownBodyId, int flexBodyId)
{
    removeFlexEffects();
    for (const auto& [id, w] : weights) {
        if (id == ownBodyId)
            continue;
        if (id == flexBodyId)
            addEffect(new KagVertexFlexEffect(w));
        else
            addEffect(new KagVertexFlex2Effect(w, id));
    }
}

// With 0.25 for body 2, 0.5 for own body 3 and 0.25 for body 7, moving 7 to 2 leaves 0.5 and 0.5.
// Moving 3 to 2 gives 0.75 for 2, and nothing remains for the own body.
void KagVertex::moveFlexWeight(int from, int to, int ownBodyId, int flexBodyId, int newFlexBodyId)
{
    std::map<int, float> weights;
    collectFlexWeights(weights, ownBodyId, flexBodyId);
    auto it = weights.find(from);
    if (from != to && it != weights.end()) {
        // Read before the erase, which invalidates the iterator.
        float moved = it->second;
        weights.erase(it);
        weights[to] += moved;
    }
    // Runs even when nothing moved: the weights were read with the old flex body and are written
    // with the new one, which can turn a plain flex into a flex2 and the reverse.
    setFlexWeights(weights, ownBodyId, newFlexBodyId);
}

// Works in two numberings. The own body and the flex body are compared by index, while skipId and
// flexBodyId are compared with ids after the mapping.
void KagVertex::toKaVertex(KaVertex& out, int ownIndex, int skipId, int flexIndex, int flexBodyId,
    const KtArray<int>* idMap, KtArray<KagSliderGroup*>& groups) const
{
    auto target = [idMap](int b) {
        if (!idMap)
            return b;
        // An index outside the map becomes -1 instead of reading past its end.
        return b >= 0 && b < idMap->count() ? (*idMap)[b] : -1;
    };
    out.setPosition(*this);
    float others = 0.0f;
    for (const Kag_VertexEffect* e : effects) {
        int b;
        float w;
        switch (e->kind()) {
        case Ka_VertexEffect::BLEND: {
            auto* be = static_cast<const KagVertexBlendEffect*>(e);
            KagSliderGroup* g = be->sliderGroup;
            // Without a group or a slider there is no name to write.
            if (!g || be->sliderIndex < 0 || be->sliderIndex >= g->sliders.count())
                continue;
            auto* ke = new KaVertexBlendEffect;
            ke->vector = be->offset;
            ke->sliderGroup = g->name;
            ke->slider = g->sliders[be->sliderIndex].name;
            // Several blend effects, and several vertices sharing the list, can use one group; it
            // is listed once.
            bool known = false;
            for (KagSliderGroup* held : groups)
                known = known || held == g;
            if (!known)
                groups.append(g);
            out.addEffect(ke);
            continue;
        }
        case Ka_VertexEffect::FLEX:
            b = flexIndex;
            w = static_cast<const KagVertexFlexEffect*>(e)->weight;
            break;
        case Ka_VertexEffect::FLEX2:
            b = static_cast<const KagVertexFlex2Effect*>(e)->bodyId;
            w = static_cast<const KagVertexFlex2Effect*>(e)->weight;
            break;
        default: continue; // morph and bulge stay on this side
        }
        // Counted before the skip test, so a left-out target does not enlarge the own share: 0.25
        // towards a skipped body still leaves 0.75 for the own one.
        if (b != ownIndex)
            others += w;
        int t = target(b);
        if (t != skipId)
            out.addEffect(KagMakeKaFlexEffect(t, flexBodyId, w));
    }
    // The exported form states the own share, which the drawable vertex only implies. It is left
    // out when the own body is the skipped one or the others take exactly 1.
    int t = target(ownIndex);
    if (t != skipId && 1.0f - others != 0.0f)
        out.addEffect(KagMakeKaFlexEffect(t, flexBodyId, 1.0f - others));
}

// The position is stored before the effect code is examined, so a vertex whose read failed may
// already have new coordinates.
int KagVertex::read(FILE* f)
{
    std::string line;
    if (!KagReadRecordLine(f, line)) {
        KtPushError("Unexpected end of file.");
        return 0;
    }
    KagRecordFields fields(line.c_str());
    x = fields.scanFloat();
    y = fields.scanFloat();
    z = fields.scanFloat();
    int code = fields.restInt();
    Kag_VertexEffect* e = nullptr;
    const char* failure = nullptr;
    // These codes belong to the text record and cover bulge and morph alone; -1 ends the record
    // without an effect.
    switch (code) {
    case -1: return 1;
    case 0:
        e = new KagVertexBulgeEffect;
        failure = "Unable to read Buldge effect.";
        break;
    case 1:
        e = new KagVertexMorphL1V2Effect;
        failure = "Unable to read MorphL1V2 effect.";
        break;
    default: KtPushError("Invalid body element vertex effect id %d.", code); return 0;
    }
    if (!e->read(f)) {
        // The vertex does not own the effect until addEffect() below, so a failed one has to be
        // deleted here.
        delete e;
        KtPushError("%s", failure);
        return 0;
    }
    addEffect(e);
    return 1;
}

int KagFlexibleVertex::read(FILE* f)
{
    std::string line;
    if (KagReadRecordLine(f, line)) {
        mode = KagToInt(std::strtol(line.c_str(), nullptr, 10));
        if (KagVertex::read(f))
            return 1;
    }
    // Reached from both failures. If the vertex record itself fails, this error follows the more
    // specific one that KagVertex::read() pushed.
    KtPushError("Unable to read body element vertex.");
    return 0;
}

void KagVerticesToKaVertices(KtArray<KaVertex>& out, KagVertex* const* in, int ownIndex, int skipId, int flexIndex,
    int flexBodyId, const KtArray<int>* idMap, KtArray<KagSliderGroup*>& groups)
{
    // The array in must hold at least as many vertices as out. All of them add to the same groups
    // list.
    for (int i = 0; i < out.count(); ++i)
        in[i]->toKaVertex(out[i], ownIndex, skipId, flexIndex, flexBodyId, idMap, groups);
}

Ka_VertexEffect* KagMakeKaFlexEffect(int bodyIndex, int flexBodyIndex, float w)
{
    // Both values must be in the same numbering; toKaVertex() passes the mapped target for that
    // reason.
    if (bodyIndex == flexBodyIndex) {
        auto* e = new KaVertexFlexEffect;
        e->weight = w;
        return e;
    }
    auto* e = new KaVertexFlex2Effect;
    e->weight = w;
    e->bodyId = bodyIndex;
    return e;
}

KtPoint KagPolygonNormal(KtPoint& out, KagVertex* const* v, int n)
{
    float nx = 0, ny = 0, nz = 0;
    for (int i = 0; i < n; ++i) {
        const KagVertex& a = *v[i];
        // The modulo joins the last corner to the first. For the square (0, 0), (1, 0), (1, 1),
        // (0, 1) at z = 0 only the edge from (1, 1) to (0, 1) adds, giving nz = 2 and the normal
        // (0, 0, 1): counter-clockwise corners face the viewer.
        const KagVertex& b = *v[(i + 1) % n];
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
    }
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A length of zero, as with no corners or all of them on one line through the origin, would
    // otherwise divide by zero.
    out = len != 0.0f ? KtPoint(nx / len, ny / len, nz / len) : KtPoint();
    return out;
}

/*
 * Builds polygons and vertex effects for the editing tests and turns results into forms that are
 * easy to compare. Effects lists a vertex's effects as plain values, while V1Text and ReadsBack
 * send a model through its file text and back.
 */
#include "edit_helpers.h"

#include "model/model.h"
#include "model/record_io.h"
#include "model/vertex_effect.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

KaPolygon MakePolygon(int bodyId, int materialId, const std::vector<KtPoint>& corners)
{
    KaPolygon p;
    p.bodyId = bodyId;
    p.materialId = materialId;
    for (const KtPoint& c : corners) {
        KaVertex v;
        v.setPosition(c);
        p.vertices.append(v);
    }
    return p;
}

void AddFlex2(KaVertex& v, int bodyId, float weight)
{
    auto* e = new KaVertexFlex2Effect;
    e->bodyId = bodyId;
    e->weight = weight;
    v.addEffect(e);
}

void AddFlex(KaVertex& v, float weight)
{
    auto* e = new KaVertexFlexEffect;
    e->weight = weight;
    v.addEffect(e);
}

// Weights may differ by up to 1e-5, since they come from float sums and divisions; kind and body
// id must match exactly.
bool EffectSummary::operator==(const EffectSummary& o) const
{
    return kind == o.kind && std::fabs(weight - o.weight) < 1e-5f && bodyId == o.bodyId;
}

std::vector<EffectSummary> Effects(const KaVertex& v)
{
    std::vector<EffectSummary> out;
    for (const Ka_VertexEffect* e : v.effects) {
        if (e->kind() == Ka_VertexEffect::FLEX2) {
            auto* f = static_cast<const KaVertexFlex2Effect*>(e);
            out.push_back({e->kind(), f->weight, f->bodyId});
        } else if (e->kind() == Ka_VertexEffect::FLEX) {
            out.push_back({e->kind(), static_cast<const KaVertexFlexEffect*>(e)->weight, -1});
        } else {
            // Other kinds are listed with weight 0 and body -1, so an effect left over on a vertex
            // still shows up in a comparison.
            out.push_back({e->kind(), 0.0f, -1});
        }
    }
    return out;
}

std::string V1Text(const KaModel& model)
{
    std::ostringstream out;
    model.writeV1(out);
    return out.str();
}

bool ReadsBack(const std::string& text, KaModel* out)
{
    KaModel model;
    KaMessageMark mark;
    std::istringstream in(text);
    model.read(in, KtStr(""));
    // An empty model counts as a failure too, even when no error was pushed.
    bool ok = !mark.errorPushed() && !model.isEmpty();
    // Records a test failure with the message text, so the test fails even if the caller ignores
    // the result.
    if (!ok && gMessageList.top())
        ADD_FAILURE() << gMessageList.top()->text().c_str();
    // Filled after a failed read as well, so callers should look at the return value first.
    if (out)
        *out = model;
    return ok;
}

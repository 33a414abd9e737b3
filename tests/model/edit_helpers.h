#pragma once

#include "model/polygon.h"
#include "toolkit/point.h"

#include <string>
#include <vector>

class KaModel;

// A polygon of a body with a material, one vertex per corner, no effects.
KaPolygon MakePolygon(int bodyId, int materialId, const std::vector<KtPoint>& corners);
void AddFlex2(KaVertex& v, int bodyId, float weight);
void AddFlex(KaVertex& v, float weight);
// (kind, weight, flex2 body id or -1) of each effect, in order.
struct EffectSummary {
    int kind;
    float weight;
    int bodyId;
    bool operator==(const EffectSummary& o) const;
};
std::vector<EffectSummary> Effects(const KaVertex& v);

// The version-1 file text of a model, and whether a model reads back from it
// without an error (the read model goes to out when given).
std::string V1Text(const KaModel& model);
bool ReadsBack(const std::string& text, KaModel* out = nullptr);

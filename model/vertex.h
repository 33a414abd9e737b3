#pragma once

#include "model/vertex_effect.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/point.h"

#include <iosfwd>

class KtCoordSystem;

// The effects of one vertex. Copies clone every effect; the owning vertex
// deletes the effects, the array itself frees only the pointer storage.
class KaVertexEffects : public KtDArray<Ka_VertexEffect*> {
public:
    KaVertexEffects() = default;
    KaVertexEffects(const KaVertexEffects& other);
    KaVertexEffects& operator=(const KaVertexEffects& other);

    void deleteAll();
};

// A position in the coordinates of its body and the effects that deform it.
class KaVertex : public KtPoint {
public:
    KaVertex() = default;
    KaVertex(const KaVertex& other) = default;
    KaVertex& operator=(const KaVertex& other);
    virtual ~KaVertex();

    // Reads one vertex line; merged flex and flex2 effects are counted in
    // mergeCount when given. Failures go to the message list and the stream.
    void read(std::istream& in, int* mergeCount = nullptr);
    void write(std::ostream& out) const;

    void setPosition(const KtPoint& p);
    void transform(const KtCoordSystem& m);
    // The vertex takes ownership; removeEffect hands it back undeleted.
    void addEffect(Ka_VertexEffect* effect);
    void removeEffect(Ka_VertexEffect* effect);
    void clear();

    void renameFlex2Body(int oldId, int newId);
    void collectFlex2BodyIds(KtList<int>& ids) const;
    void normalizeFlex2Weights();
    // Removes and deletes the flex2 effects that name the body, or whose
    // body id the test accepts; true when any went.
    void removeFlex2Effects(int bodyId);
    template <class Test> bool removeFlex2EffectsIf(Test namesDoomedBody);
    bool hasDistinctFlex2Bodies() const;

    KaVertexEffects effects;
};

template <class Test> bool KaVertex::removeFlex2EffectsIf(Test namesDoomedBody)
{
    bool removed = false;
    for (int i = effects.count() - 1; i >= 0; --i) {
        Ka_VertexEffect* e = effects[i];
        if (e->kind() == Ka_VertexEffect::FLEX2 && namesDoomedBody(static_cast<KaVertexFlex2Effect*>(e)->bodyId)) {
            removeEffect(e);
            delete e;
            removed = true;
        }
    }
    return removed;
}

// The unit normal of the polygon the positions make, (0, 0, 0) when it has
// none.
KtPoint KaVertexArrayNormal(const KtArray<KaVertex>& vertices);

// A vertex holds no pointer into itself, so arrays may move it with realloc.
template <> struct KtIsBitwiseMovable<KaVertex> : std::true_type {
};

/*
 * Checks KaApplyScalings, which applies a set of body scalings to a model in place. The fixture
 * builds a chain of three bodies, the tests add one-vertex polygons and scalings, and the results
 * are read back from the model. Vertices are given in the frame of their own body, so the expected
 * numbers depend both on the scale and on where the body's origin ends up. Polygons and scalings
 * must be in place before the call.
 */
#include "motion/global_coord_systems.h"

#include "model/bone.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/vertex.h"
#include "motion/body_scaling.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

namespace {

KtCoordSystem Translation(float x, float y, float z)
{
    KtCoordSystem t;
    t.setTranslation(KtPoint(x, y, z));
    return t;
}

void ExpectNear(const KtPoint& a, const KtPoint& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

// Body 1 at (1, 0, 0) below body 0, body 2 at (0, 1, 0) below body 1.
class ApplyScalingsTest : public ::testing::Test {
protected:
    // Parents are added before their children: the reference body is body 0, on which body 1
    // hangs, and body 2 hangs on body 1.
    void SetUp() override
    {
        gMessageList.clear();
        model.addReferenceBody();
        model.addBody(1, 0, "upper", Translation(1, 0, 0));
        model.addBody(2, 1, "lower", Translation(0, 1, 0));
        KaBone bone;
        bone.bodyId = 1;
        bone.first = KtPoint(1, 2, 3);
        bone.second = KtPoint(4, 5, 6);
        model.addBone(bone);
    }
    // A one-vertex polygon of the body at p with the given effects.
    KaPolygon* addVertex(int bodyId, const KtPoint& p, std::vector<Ka_VertexEffect*> effects = {})
    {
        // Effects are attached before the vertex is appended, and the polygon is complete before
        // it goes into the model. The caller gets the model's own polygon, not this local one, and
        // so sees later scaling.
        KaVertex v;
        v.setPosition(p);
        for (Ka_VertexEffect* e : effects)
            v.addEffect(e);
        KaPolygon polygon;
        polygon.bodyId = bodyId;
        polygon.vertices.append(v);
        return model.addPolygon(bodyId, polygon);
    }
    static Ka_VertexEffect* flex(float w)
    {
        auto* e = new KaVertexFlexEffect;
        e->weight = w;
        return e;
    }
    // Names the influencing body by id, whereas the plain flex effect works against the parent of
    // the vertex's body.
    static Ka_VertexEffect* flex2(int bodyId, float w)
    {
        auto* e = new KaVertexFlex2Effect;
        e->bodyId = bodyId;
        e->weight = w;
        return e;
    }
    void scale(int bodyId, const KtPoint& s, const KtPoint& correction)
    {
        KaBodyScaling scaling;
        scaling.bodyId = bodyId;
        scaling.scale = s;
        scaling.originCorrection = correction;
        set.add(scaling);
    }
    KaModel model;
    KaBodyScalingSet set;
};

TEST_F(ApplyScalingsTest, TwoOneOneDoublesXAndMovesTheOrigin)
{
    KaPolygon* own = addVertex(1, KtPoint(1, 2, 3));
    KaPolygon* child = addVertex(2, KtPoint(1, 2, 3));
    // Points of body 1 double in x, so the bone end at 4 goes to 8. The origin goes from 1 to 5,
    // not 6: the correction replaces the translation instead of being added. The child's vertex
    // has no effect and stays.
    scale(1, KtPoint(2, 1, 1), KtPoint(5, 0, 0));
    KaApplyScalings(model, set);
    ExpectNear(model.body(1)->bones()[0]->first, KtPoint(2, 2, 3));
    ExpectNear(model.body(1)->bones()[0]->second, KtPoint(8, 5, 6));
    ExpectNear(own->vertices[0], KtPoint(2, 2, 3));
    ExpectNear(child->vertices[0], KtPoint(1, 2, 3));
    EXPECT_EQ(model.body(1)->transform().translation(), KtPoint(5, 0, 0));
    EXPECT_EQ(model.body(2)->transform().translation(), KtPoint(0, 1, 0));
}

TEST_F(ApplyScalingsTest, FlexEffectsFollowTheScaledBody)
{
    // The weight blends between the unscaled and the fully scaled place: at 0.5, x = 1 and x = 2
    // give 1.5. In the body 1 case the vertex lies at 1 + 1 = 2 in the model, and with the origin
    // at 3 it becomes 2 - 3 = -1.
    struct Case {
        int bodyId;
        std::vector<Ka_VertexEffect*> effects;
        KtPoint before, after;
    } cases[] = {
        // In the parent's frame (1, 1, 0), scaled to (2, 1, 0), seen from
        // the child at (0, 1, 0): (2, 0, 0).
        {2, {flex(1.0f)}, {1, 0, 0}, {2, 0, 0}},
        {2, {flex(0.5f)}, {1, 0, 0}, {1.5f, 0, 0}},
        {2, {flex2(1, 1.0f)}, {1, 0, 0}, {2, 0, 0}},
        // Toward body 0 (identity for its scaling) the vertex keeps its
        // place in the model while its body moves to 3.
        {1, {flex(1.0f)}, {1, 0, 0}, {-1, 0, 0}},
        // Ids from the file that name no body are passed over.
        {2, {flex2(-1, 1.0f), flex2(999, 1.0f), flex2(7, 1.0f)}, {1, 0, 0}, {1, 0, 0}},
    };
    std::vector<KaPolygon*> polygons;
    for (Case& c : cases)
        polygons.push_back(addVertex(c.bodyId, c.before, c.effects));
    // One scaling and one call serve all the cases, since their polygons share the model.
    scale(1, KtPoint(2, 1, 1), KtPoint(3, 0, 0));
    KaApplyScalings(model, set);
    for (size_t i = 0; i < polygons.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectNear(polygons[i]->vertices[0], cases[i].after);
    }
}

TEST_F(ApplyScalingsTest, EmptySetsAndBodyZeroChangeNothing)
{
    KaPolygon* p = addVertex(2, KtPoint(1, 2, 3), {flex(1.0f)});
    KaApplyScalings(model, set);
    // A scaling for body 0 is ignored altogether, its origin correction included, so the
    // comparisons below can be exact.
    scale(0, KtPoint(3, 3, 3), KtPoint(9, 9, 9));
    KaApplyScalings(model, set);
    EXPECT_EQ(p->vertices[0], KtPoint(1, 2, 3));
    EXPECT_EQ(model.body(1)->bones()[0]->first, KtPoint(1, 2, 3));
    EXPECT_EQ(model.body(1)->transform().translation(), KtPoint(1, 0, 0));
    EXPECT_EQ(model.body(0)->transform(), gIdentityCoordSystem);
}

} // namespace

/*
 * Tests how a body turns material groups and numbered vertex records into elements and body
 * vertices, and what it derives from them later: merged vertices, normals, bone shapes and render
 * elements. Geometry holds the arguments of addGeometry, while line() and addRun() fill the record
 * and the index lists, so a test states its input as plain vertex numbers. Because vertex i lies
 * at x = i, xs() can read back which vertices a polygon was given. Refused input is checked
 * through the global message list, which has to be cleared after use.
 */
#include "bodydraw/body_draw.h"
#include "bodydraw/body_geometry.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/render_element.h"
#include "bodydraw/slider_group.h"
#include "modeldata/model_data.h"
#include "tests/bodydraw/body_helpers.h"
#include "tests/bodydraw/draw_helpers.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// A VERTICES record of n points (i, 0, 0) for i = 1 .. n, so that vertex
// number i sits at x = i.
KaMDVertices line(int n)
{
    KaMDVertices v;
    v.name = "v";
    // z is 1 for odd numbers and 0 for even ones, so neighbouring points never lie on one line: 1,
    // 2, 3 give (1, 0, 1), (2, 0, 0), (3, 0, 1), a triangle with a real area.
    for (int i = 1; i <= n; ++i)
        v.coordinates.append(KtPoint(float(i), 0, float(i % 2)));
    return v;
}

// Appends one run and closes it. An offset is the end of its run, counted over the whole list:
// runs of 4 and 3 numbers give the offsets 4 and 7.
void addRun(KaMDIndexList& l, const std::vector<int>& numbers)
{
    for (int n : numbers)
        l.indices.append(n);
    l.offsets.append((unsigned long)l.indices.count());
}

// The x of each corner in order. The cast is unchecked, so e must be a polygon; a strip must not
// be passed.
std::vector<float> xs(const Kag_BodyElement* e)
{
    std::vector<float> out;
    for (const KagVertex* v : static_cast<const KagPolygon*>(e)->vertices)
        out.push_back(v->x);
    return out;
}

// The arguments of one addGeometry call. The groups belong to this struct; the other pointer
// arrays only borrow what a test puts in them.
struct Geometry {
    ~Geometry()
    {
        for (KaMDMaterialGroup* g : KtListRange<KaMDMaterialGroup*>(groups))
            delete g;
    }
    // Adds an empty group that asks for the material "skin". The list stores pointers, so a
    // returned reference stays good when more groups are added.
    KaMDMaterialGroup& group()
    {
        auto* g = new KaMDMaterialGroup;
        g->materialName = "skin";
        groups.append(g);
        return *g;
    }
    bool addTo(KagBody& body, const KaMDVertices* record)
    {
        return body.addGeometry(groups, record, texCoords, bodies, materials, sliderGroups);
    }
    KtList<KaMDMaterialGroup*> groups;
    KtArray<KaTextureCoords> texCoords;
    KtDArray<KagBody*> bodies;
    KtArray<KagMaterial*> materials;
    KtArray<KagSliderGroup*> sliderGroups;
};
} // namespace

TEST(BodyGeometry, CoincidentCornersAreDropped)
{
    struct Case {
        std::vector<float> corners; // x of each corner
        std::vector<float> kept;
    };
    // The second row shows that fewer than three corners may be left, so dropping such a polygon
    // is up to the caller. In the fourth row the last corner goes because it meets the first: a
    // polygon is closed.
    const Case cases[] = {
        {{1, 2, 2, 3}, {1, 2, 3}},
        {{1, 2, 2}, {1, 2}},
        {{1, 1, 1, 2}, {1, 1, 2}}, // the moved corner is not compared again
        {{1, 2, 3, 1}, {1, 2, 3}},
        {{1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        KtDArray<KagVertex*> v;
        KtArray<KaTextureCoords> t;
        for (float x : c.corners) {
            v.append(vertexAt(x, 0, 0));
            t.append(KaTextureCoords(x, -x));
        }
        // The call takes pointers out of v but does not delete the vertices, so the full set is
        // kept here for the clean-up below.
        std::vector<KagVertex*> all(v.begin(), v.end());
        // The result is true just when a corner was dropped.
        EXPECT_EQ(KagRemoveCoincidentVertices(v, &t), c.kept.size() != c.corners.size());
        ASSERT_EQ(v.count(), int(c.kept.size()));
        for (int i = 0; i < v.count(); ++i) {
            EXPECT_EQ(v[i]->x, c.kept[size_t(i)]);
            EXPECT_EQ(t[i].s, v[i]->x); // each coordinate stays with its corner
        }
        for (KagVertex* x : all)
            delete x;
    }
}

TEST(BodyGeometry, GroupsMakeElementsOverTheirOwnVertices)
{
    KaMDVertices record = line(8);
    Geometry g;
    std::unique_ptr<KagMaterial> skin(new KagMaterial);
    skin->name = "skin";
    // The group finds its material in this array by name.
    g.materials.append(skin.get());
    KaMDMaterialGroup& first = g.group();
    addRun(first.polygons, {1, 2, 2, 3}); // a triangle
    // Loses one 5 and is left with two corners, so no element is made. Its vertices 4 and 5 still
    // enter the body, which the counts below rely on.
    addRun(first.polygons, {4, 5, 5}); // dropped
    addRun(first.triangleStrips, {5, 6, 7, 8});
    KaMDMaterialGroup& second = g.group();
    // No material has this name. The element is still built, with a null material.
    second.materialName = "missing";
    addRun(second.polygons, {7, 1, 2});

    KagBody body;
    ASSERT_TRUE(g.addTo(body, &record));
    // The triangle and the strip of the first group, then the triangle of the second; the dropped
    // polygon leaves no gap.
    ASSERT_EQ(body.elementCount, 3);
    EXPECT_EQ(xs(body.elements[0]), (std::vector<float> {1, 2, 3}));
    EXPECT_EQ(body.elements[0]->material, skin.get());
    EXPECT_EQ(body.elements[1]->type, Kag_BodyElement::TMESH);
    EXPECT_EQ(body.elements[2]->material, nullptr);
    // Vertex 7 serves both groups, as two body vertices at one place.
    EXPECT_EQ(body.vertices.count(), 8 + 3);
    // The strip runs 5, 6, 7, 8, so its index 2 is vertex 7; the second group's polygon starts
    // with 7.
    KagVertex* first7 = static_cast<KagTMesh*>(body.elements[1])->vertices[2];
    KagVertex* second7 = static_cast<KagPolygon*>(body.elements[2])->vertices[0];
    EXPECT_NE(first7, second7);
    EXPECT_EQ(*first7, *second7);

    // Copies with equal values become one vertex, and the elements are pointed at the one that
    // stays. The three copies of 7, 1 and 2 go, which leaves 8.
    body.mergeCoincidentVertices();
    EXPECT_EQ(
        static_cast<KagPolygon*>(body.elements[2])->vertices[0], static_cast<KagTMesh*>(body.elements[1])->vertices[2]);
    // Merging does not remove vertices that no element uses, so this is a step of its own. Vertex
    // 5 stays because the strip uses it.
    body.removeUnusedVertices();
    EXPECT_EQ(body.vertices.count(), 8 - 1); // vertex 4 no longer used
}

TEST(BodyGeometry, MergingSharesFlexWeights)
{
    KaMDVertices record = line(3);
    KaMDVEffects effects;
    KaMDFlexVEffects flex;
    // No body of this name is in g.bodies, which is empty here; the effect is expected on the
    // vertices all the same.
    flex.bodyName = "nobody";
    // Weight 1 for vertex number 1, counted from 1 as in the index lists.
    flex.weights.append({1.0f, 1});
    effects.addFlexVEffects(flex);
    record.addEffects(effects);
    Geometry g;
    // Each call of group() makes a new group, so the two triangles get three body vertices each,
    // and indices 0 and 3 are both copies of vertex 1.
    addRun(g.group().polygons, {1, 2, 3});
    addRun(g.group().polygons, {1, 3, 2});

    KagBody parent, body;
    parent.setId(1);
    body.setId(2);
    parent.addChild(&body);
    ASSERT_TRUE(g.addTo(body, &record));
    // Each group's vertex 1 got the effect.
    ASSERT_EQ(body.vertices.count(), 6);
    EXPECT_EQ(body.vertices[0]->effects.count(), 1);
    EXPECT_EQ(body.vertices[3]->effects.count(), 1);

    // The copies now carry the weights 1 and nothing. Merging averages over both copies, (1 + 0) /
    // 2 = 0.5, instead of keeping the weight of the one that has it.
    body.vertices[3]->removeFlexEffects(); // the second copy without effects
    body.mergeCoincidentVertices();
    ASSERT_EQ(body.vertices.count(), 3);
    KagVertex* v = static_cast<KagPolygon*>(body.elements[0])->vertices[0];
    ASSERT_EQ(v->effects.count(), 1);
    ASSERT_EQ(v->effects[0]->kind(), Ka_VertexEffect::FLEX);
    EXPECT_FLOAT_EQ(static_cast<KagVertexFlexEffect*>(v->effects[0])->weight, 0.5f);
    // The list of vertices with effects must follow the merge too: it holds the single merged
    // vertex.
    EXPECT_EQ(body.effectVertices.count(), 1);
}

TEST(BodyGeometry, NumbersOutsideTheRecordAreRefused)
{
    struct Case {
        const char* name;
        std::vector<int> polygon;
        std::vector<KaMDTVertexIndex> textured;
        const char* message;
    };
    // Valid vertex numbers are 1 to 3 and valid texture coordinates 1 and 2. In a textured pair
    // the vertex comes first. 2147483647 is the largest int, so a range check that adds one to it
    // would overflow.
    const Case cases[] = {
        {"vertex 0", {0, 1, 2}, {}, "The geometry names vertex 0, which does not exist."},
        {"vertex past the end", {1, 2, 4}, {}, "The geometry names vertex 4, which does not exist."},
        {"negative vertex", {1, -2, 3}, {}, "The geometry names vertex -2, which does not exist."},
        {"huge vertex", {1, 2, 2147483647}, {}, "The geometry names vertex 2147483647, which does not exist."},
        {"texture coordinate past the end", {}, {{1, 1}, {2, 2}, {3, 3}},
            "The geometry names texture coordinate 3, which does not exist."},
        {"texture coordinate 0", {}, {{1, 0}, {2, 1}, {3, 2}},
            "The geometry names texture coordinate 0, which does not exist."},
        {"textured vertex past the end", {}, {{1, 1}, {9, 1}, {3, 2}},
            "The geometry names vertex 9, which does not exist."},
    };
    KaMDVertices record = line(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g;
        g.texCoords.resize(2);
        KaMDMaterialGroup& group = g.group();
        // Shows that a refusal is all or nothing: this triangle could be built, yet the body must
        // end with no elements and no vertices.
        addRun(group.polygons, {1, 2, 3}); // a good element before the bad one
        if (!c.polygon.empty())
            addRun(group.polygons, c.polygon);
        // These entries are pairs, which addRun() does not take, so the run and its end offset are
        // written by hand.
        for (const KaMDTVertexIndex& p : c.textured)
            group.texturedPolygons.indices.append(p);
        if (!c.textured.empty())
            group.texturedPolygons.offsets.append((unsigned long)c.textured.size());
        KagBody body;
        body.setName("Arm");
        EXPECT_FALSE(g.addTo(body, &record));
        EXPECT_EQ(body.elementCount, 0);
        EXPECT_EQ(body.vertices.count(), 0);
        ASSERT_TRUE(gMessageList.errorPending());
        // The top message names the body, and the one after it gives the cause with the offending
        // number.
        EXPECT_STREQ(gMessageList.top()->text().c_str(), "Unable to build the geometry of body 'Arm'.");
        ASSERT_NE(gMessageList.top()->next(), nullptr);
        EXPECT_STREQ(gMessageList.top()->next()->text().c_str(), c.message);
        // The list is global, so messages left here would still be pending in the next case.
        gMessageList.clear();
    }
    // Without a vertex record every vertex number is missing.
    Geometry g;
    addRun(g.group().polygons, {1, 2, 3});
    KagBody body;
    EXPECT_FALSE(g.addTo(body, nullptr));
    gMessageList.clear();
}

TEST(BodyGeometry, NormalsAverageTheFacesAndZeroStaysZero)
{
    KagBody body;
    KagPolygon* floor = addSquare(body, 0, 0, 1, 1, 0);
    // The edges (0, 1, 1) and (0, 0, 1) have the cross product (1, 0, 0), while the floor faces
    // (0, 0, 1). Their average scaled to length 1 is (0.707, 0, 0.707).
    KagPolygon* wall = addPolygon(body, {{0, 0, 0}, {0, 1, 1}, {0, 0, 1}});
    // The corner the wall had before stays in body.vertices, but no element uses it any more.
    wall->vertices[0] = floor->vertices[0]; // one shared corner
    // No face touches this vertex, so its normal sum is zero; dividing by that length would give
    // NaN.
    KagVertex* lonely = vertexAt(5, 5, 5);
    body.vertices.append(lonely);
    body.computeVertexNormals();
    const KtPoint& shared = floor->vertices[0]->normal;
    EXPECT_NEAR(shared.x, std::sqrt(0.5f), 1e-5f); // the wall faces +x
    EXPECT_NEAR(shared.z, std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(lonely->normal, KtPoint(0, 0, 0));
    EXPECT_TRUE(body.normalsComputed);
}

TEST(BodyGeometry, EveryBoneKeepsItsMaterialAndShape)
{
    // Growing the bone array copies the bones; each must still draw.
    std::unique_ptr<KagMaterial> m(new KagMaterial);
    KaMDMaterialGroup group;
    for (int i = 0; i < 3; ++i)
        group.bones.append(KaMDBone {KtPoint(float(i), 0, 0), KtPoint(float(i), 0, 1)});
    KagBody body;
    body.addBones(group, m.get());
    // buildShape() is not called on this bone, so adding it must be enough to give it a shape.
    KagBone extra(KtPoint(0, 0, 0), KtPoint(0, 1, 0));
    extra.material = m.get();
    body.addBone(extra);
    ASSERT_EQ(body.bones.count(), 4);
    for (const KagBone& b : body.bones) {
        EXPECT_EQ(b.material, m.get());
        // Six faces with four corners each split into 6 · 2 = 12 triangles.
        EXPECT_EQ(b.shapePolygons.count(), 6);
        EXPECT_EQ(b.shape.triangleCount, 12);
    }
    // The body has no elements, so the answer can only come from its bones.
    EXPECT_TRUE(body.usesMaterial(m.get()));
}

TEST(BodyGeometry, RenderElementsFollowRunsOfOneMaterial)
{
    std::unique_ptr<KagMaterial> one(new KagMaterial), two(new KagMaterial);
    KagBody body;
    KagPolygon* a = addSquare(body, 0, 0, 1, 1, 0, one.get());
    KagTMesh* s = addStrip(body, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, one.get());
    KagPolygon* b = addSquare(body, 0, 0, 1, 1, 2, one.get());
    addSquare(body, 0, 0, 1, 1, 3, two.get());
    // The first square was added first, so vertex 0 is one of its corners. A polygon with a
    // deforming vertex cannot join a fixed group and gets a basic render element of its own.
    body.vertices[0]->addEffect(new KagVertexFlexEffect(0.5f)); // a deforms
    body.refreshElementLists();
    // The deforming square, the strip, the group with b and the group of the second material.
    ASSERT_EQ(body.renderElementCount, 4);
    auto* basic = static_cast<KagBasicRenderElement*>(body.renderElements[0]);
    ASSERT_EQ(basic->kind, Kag_BodyRenderElement::BASIC);
    EXPECT_EQ(basic->element, a);
    ASSERT_EQ(body.renderElements[1]->kind, Kag_BodyRenderElement::STRIP);
    EXPECT_EQ(static_cast<KagTMeshRenderElement*>(body.renderElements[1])->strip, s);
    // The strip comes before the group it interrupts; b and the polygon of
    // the other material are separate groups.
    ASSERT_EQ(body.renderElements[2]->kind, Kag_BodyRenderElement::POLYGON_GROUP);
    EXPECT_EQ(static_cast<KagPolyGroupRenderElement*>(body.renderElements[2])->triangles.triangleCount, 2);
    EXPECT_EQ(static_cast<KagPolyGroupRenderElement*>(body.renderElements[2])->material, b->material);
    EXPECT_EQ(static_cast<KagPolyGroupRenderElement*>(body.renderElements[3])->material, two.get());
    // Three elements use the first material and one uses the second.
    body.pickMostUsedMaterial();
    EXPECT_EQ(body.mostUsedMaterial, one.get());
}

TEST(BodyGeometry, DeferredRebuildsRunOncePerBodyWhenSwitchedBack)
{
    std::unique_ptr<KagMaterial> m(new KagMaterial);
    KagBody a, b;
    addSquare(a, 0, 0, 1, 1, 0, m.get());
    addSquare(b, 0, 0, 1, 1, 0, m.get());
    KagRebuildTracker tracker;
    tracker.setDeferring(true);
    // Body a asks twice but must be listed once, hence two deferred bodies. Nothing is built while
    // deferring is on.
    for (KagBody* body : {&a, &b, &a}) {
        body->updateElementLists(tracker);
        EXPECT_EQ(body->renderElementCount, 0);
    }
    EXPECT_EQ(tracker.deferredBodies.size(), 2u);
    // Switching back runs the waiting rebuilds at once and empties the list; no further call on
    // the bodies is needed.
    tracker.setDeferring(false);
    EXPECT_TRUE(tracker.deferredBodies.empty());
    EXPECT_EQ(a.renderElementCount, 1);
    EXPECT_EQ(b.renderElementCount, 1);

    // Without vertex arrays the lists are refreshed instead.
    gKagUseVertexArrays = false;
    KagBody c;
    addSquare(c, 0, 0, 1, 1, 0, m.get());
    c.updateBoundsAndArrays();
    EXPECT_EQ(c.opaqueElements.count(), 1);
    EXPECT_EQ(c.positions, nullptr);
    // The flag is global, so it is set back for the tests that follow.
    gKagUseVertexArrays = true;
}

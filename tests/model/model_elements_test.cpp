/*
 * Tests that a model and its bodies keep two views of the same elements in step: the model's
 * vectors hold the element pointers in order, and a body lists the elements that belong to it. The
 * tests start from one small body tree, add elements through the model, then compare the vectors,
 * the body lists and the pushed messages. Deleting by body updates both views, while taking or
 * moving elements out leaves the body's list as it was. A test that takes elements out therefore
 * clears that list before the elements go away. Triangulation and body removal are checked through
 * the same two views.
 */
#include "model/model.h"

#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/material.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "record_helpers.h"
#include "toolkit/geo_obj.h"

#include <set>
#include <vector>

namespace {

class ModelElementsTest : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // Body 0 is the parent named by the three bodies added next, so a test begins with a flat
        // tree: 0 on top, then 1, 2 and 3 as its children.
        model.addReferenceBody();
        for (int id = 1; id <= 3; ++id)
            model.addBody(id, 0, "b", KtCoordSystem());
    }

    KaModel model;
};

// Material 2 and smooth 1 are fixed here so that the triangulation test can tell what its
// triangles inherit: the material is kept, the smooth flag is reset.
KaPolygon Polygon(int bodyId, std::vector<KtPoint> corners)
{
    KaPolygon p;
    p.bodyId = bodyId;
    p.materialId = 2;
    p.smooth = 1;
    for (const KtPoint& c : corners) {
        KaVertex v;
        v.setPosition(c);
        p.vertices.append(v);
    }
    return p;
}

// The corner indices of each triangle, by matching positions with the
// source corners.
std::vector<std::vector<int>> Corners(const KaPolygonList& list, const std::vector<KtPoint>& source)
{
    // A vertex that matches no source corner adds nothing, so a triangle with a foreign point
    // shows up as a list shorter than three.
    std::vector<std::vector<int>> out;
    for (const KaPolygon* p : list) {
        std::vector<int> corners;
        for (const KaVertex& v : p->vertices)
            for (size_t i = 0; i < source.size(); ++i)
                if (source[i] == v) {
                    // The first match wins. Should two source corners coincide, the lower index is
                    // reported.
                    corners.push_back(int(i));
                    break;
                }
        out.push_back(corners);
    }
    return out;
}

// A geometric object with one triangle as its mesh. meshData hands out a pointer to a member, so
// the result is usable as long as the object lives.
class Square : public Kt_GeoObj {
public:
    Square()
    {
        KtTMeshData piece;
        piece.points.append(KtPoint(0, 0, 0));
        piece.points.append(KtPoint(1, 0, 0));
        piece.points.append(KtPoint(0, 1, 0));
        piece.indices.append(0);
        piece.indices.append(1);
        piece.indices.append(2);
        mPieces.append(piece);
        // Element 12 is the x translation of the placement: the corner at x = 1 must arrive in the
        // body at x = 11.
        placement.m[12] = 10;
    }
    const KtArray<KtTMeshData>* meshData() const override { return &mPieces; }

private:
    KtArray<KtTMeshData> mPieces;
};

} // namespace

TEST_F(ModelElementsTest, TakeAndDeleteKeepTheOthersInOrder)
{
    std::vector<KaPolygon*> p;
    // The bodies 3, 1, 3, 2, 1 are interleaved, so removing one body's polygons has to close gaps
    // in the vector: p[0] and p[2] belong to body 3, p[1] and p[4] to body 1, p[3] to body 2.
    for (int body : {3, 1, 3, 2, 1})
        p.push_back(model.addPolygon(body, Polygon(body, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})));
    std::vector<KaBone*> none;
    // Body 1 has no bones, so taking them adds nothing to the vector, not even a null entry.
    model.takeBodyBones(none, 1);
    EXPECT_TRUE(none.empty());
    model.deleteBodyPolygons(3);
    EXPECT_EQ(model.polygons, (std::vector<KaPolygon*> {p[1], p[3], p[4]}));
    EXPECT_EQ(model.body(3)->polygons().count(), 0);
    std::vector<KaPolygon*> taken;
    // Unlike deleting, taking passes ownership to the caller and touches the model's vector alone.
    // Body 1 still lists both polygons, as the count of 2 below shows.
    model.takeBodyPolygons(taken, 1);
    EXPECT_EQ(taken, (std::vector<KaPolygon*> {p[1], p[4]}));
    EXPECT_EQ(model.polygons, std::vector<KaPolygon*> {p[3]});
    EXPECT_EQ(model.body(1)->polygons().count(), 2);
    // The body still points at the taken polygons. Its list is emptied before they are deleted, so
    // that no dangling pointers remain in it.
    model.body(1)->clearPolygons();
    for (KaPolygon* e : taken)
        delete e;
    // An id without a body matches no polygon, and the polygon of body 2 stays.
    model.deleteBodyPolygons(42);
    EXPECT_EQ(model.polygons.size(), 1u);
}

TEST_F(ModelElementsTest, EveryKindAddsAndDeletesByBody)
{
    for (int body : {1, 2}) {
        ASSERT_NE(model.addPolygon(body, Polygon(body, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})), nullptr);
        KaTexturedPolygon texturedPolygon;
        texturedPolygon.bodyId = body;
        ASSERT_NE(model.addTexturedPolygonCopy(body, texturedPolygon), nullptr);
        KaTMesh mesh;
        mesh.bodyId = body;
        ASSERT_NE(model.addTMeshCopy(body, mesh), nullptr);
        KaTexturedTMesh texturedMesh;
        texturedMesh.bodyId = body;
        ASSERT_NE(model.addTexturedTMesh(body, texturedMesh), nullptr);
        KaFlexiblePolygon flexible;
        flexible.bodyId = body;
        // The source is a local of this loop pass, so the model has to keep a copy: the bodyId
        // read at the end of the test comes from that copy.
        model.setBodyFlexiblePolygons(body, {&flexible});
        KaBone bone;
        bone.bodyId = body;
        ASSERT_TRUE(model.addBone(bone));
    }
    // A missing body gives a null result and exactly one error, which is why the calls inside the
    // loop are checked against null.
    EXPECT_EQ(model.addTMeshCopy(9, KaTMesh()), nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:There is no body with id 9."});
    model.deleteBodyPolygons(1);
    model.deleteBodyTexturedPolygons(1);
    model.deleteBodyTMeshes(1);
    model.deleteBodyTexturedTMeshes(1);
    model.deleteBodyFlexiblePolygons(1);
    model.deleteBodyBones(1);
    const KaBody& one = *model.body(1);
    // Counts cannot be negative, so a sum of 0 means that each of the six lists is empty.
    EXPECT_EQ(one.polygons().count() + one.texturedPolygons().count() + one.tmeshes().count()
            + one.texturedTMeshes().count() + one.flexiblePolygons().count() + one.bones().count(),
        0);
    const KaBody& two = *model.body(2);
    EXPECT_EQ(two.polygons().count() + two.texturedPolygons().count() + two.tmeshes().count()
            + two.texturedTMeshes().count() + two.flexiblePolygons().count() + two.bones().count(),
        6);
    // A wrong total stops the test here, because the next check reads element 0 of each vector.
    ASSERT_EQ(model.polygons.size() + model.texturedPolygons.size() + model.tmeshes.size()
            + model.texturedTMeshes.size() + model.flexiblePolygons.size() + model.bones.size(),
        6u);
    // Six survivors of body 2 add up to 12. An element of body 1 left in front of one vector would
    // make it 11.
    EXPECT_EQ(model.polygons[0]->bodyId + model.texturedPolygons[0]->bodyId + model.tmeshes[0]->bodyId
            + model.texturedTMeshes[0]->bodyId + model.flexiblePolygons[0]->bodyId + model.bones[0]->bodyId,
        12);
}

TEST_F(ModelElementsTest, BulkCopiesOfEveryKindGoToTheBody)
{
    KaPolygon polygon;
    KaTexturedPolygon texturedPolygon;
    KaTMesh mesh;
    KaTexturedTMesh texturedMesh;
    KaFlexiblePolygon flexible;
    // No body has id 7, so the id found in a copy tells whether the call rewrote it (to 3) or kept
    // the source's value (7).
    polygon.bodyId = texturedPolygon.bodyId = mesh.bodyId = texturedMesh.bodyId = flexible.bodyId = 7;
    // The same source listed twice yields two entries in the body.
    model.addPolygonCopies(3, {&polygon, &polygon});
    model.addTexturedPolygonCopies(3, {&texturedPolygon, &texturedPolygon});
    model.addTMeshCopies(3, {&mesh, &mesh});
    model.addTexturedTMeshCopies(3, {&texturedMesh, &texturedMesh});
    model.setBodyPolygons(2, {&polygon});
    model.setBodyTexturedPolygons(2, {&texturedPolygon});
    model.setBodyFlexiblePolygons(2, {&flexible});
    const KaBody& three = *model.body(3);
    EXPECT_EQ(three.polygons().count(), 2);
    EXPECT_EQ(three.texturedPolygons().count(), 2);
    EXPECT_EQ(three.tmeshes().count(), 2);
    EXPECT_EQ(three.texturedTMeshes().count(), 2);
    // Index 1 is the second copy, which shows that the id is rewritten beyond the first element of
    // the list.
    EXPECT_EQ(model.texturedPolygons[1]->bodyId, 3);
    EXPECT_EQ(model.texturedTMeshes[1]->bodyId, 3);
    // Set copies keep the source's body id.
    const KaBody& two = *model.body(2);
    EXPECT_EQ(two.polygons().count(), 1);
    EXPECT_EQ(two.texturedPolygons().count(), 1);
    EXPECT_EQ(two.flexiblePolygons().count(), 1);
    // Two copies added to body 3 and one set on body 2 make three.
    EXPECT_EQ(model.polygons.size(), 3u);
    EXPECT_EQ(model.texturedPolygons.size(), 3u);
    EXPECT_EQ(model.texturedPolygons[2]->bodyId, 7);
    EXPECT_EQ(model.flexiblePolygons.size(), 1u);
    EXPECT_TRUE(Messages().empty());
    // Each of these calls names a missing body, pushes one message and leaves the vectors as they
    // were, at 2 and 3 elements.
    model.addTexturedTMeshCopies(9, {&texturedMesh});
    model.setBodyTexturedPolygons(9, {&texturedPolygon});
    EXPECT_EQ(
        Messages(), (std::vector<std::string> {"E:There is no body with id 9.", "E:There is no body with id 9."}));
    EXPECT_EQ(model.texturedTMeshes.size(), 2u);
    EXPECT_EQ(model.texturedPolygons.size(), 3u);
}

TEST_F(ModelElementsTest, BulkCopiesTakeTheBodyId)
{
    KaTMesh mesh;
    mesh.bodyId = 7;
    mesh.vertices.resize(1);
    // The effect on the vertex carries a body id of its own. Copying the mesh to body 2 has to
    // rewrite this nested id as well, or the copy would still refer to body 7.
    auto* flex2 = new KaVertexFlex2Effect;
    flex2->bodyId = 7;
    mesh.vertices[0].addEffect(flex2);
    model.addTMeshCopies(2, {&mesh, &mesh});
    ASSERT_EQ(model.tmeshes.size(), 2u);
    EXPECT_EQ(model.tmeshes[1]->bodyId, 2);
    EXPECT_EQ(static_cast<KaVertexFlex2Effect*>(model.tmeshes[1]->vertices[0].effects[0])->bodyId, 2);
    EXPECT_EQ(model.body(2)->tmeshes().count(), 2);
    EXPECT_EQ(model.body(2)->tmeshes().slotCount(), 2);

    KaPolygon polygon = Polygon(9, {{0, 0, 0}});
    // Setting, in contrast to adding copies, leaves the polygon's id at 9 although body 1 now
    // lists it.
    model.setBodyPolygons(1, {&polygon});
    ASSERT_EQ(model.body(1)->polygons().count(), 1);
    EXPECT_EQ(model.body(1)->polygons()[0]->bodyId, 9);

    model.addPolygonCopies(8, {&polygon});
    EXPECT_EQ(Messages(), std::vector<std::string> {"E:There is no body with id 8."});
    EXPECT_EQ(model.polygons.size(), 1u);
}

TEST_F(ModelElementsTest, Triangulation)
{
    const std::vector<KtPoint> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Corners 0, 1 and 2 lie on the x axis, so the first triangle of a fan has no area.
    const std::vector<KtPoint> collinear = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    const std::vector<KtPoint> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    model.addPolygon(1, Polygon(1, square));
    model.addPolygon(2, Polygon(2, collinear));
    model.addPolygon(3, Polygon(3, triangle));
    model.triangulate();
    EXPECT_TRUE(Messages().empty());
    // Polygons are cut as a fan around corner 0: the square gives 0, 1, 2 and 0, 2, 3. For the
    // collinear corners the flat triangle 0, 1, 2 is dropped and 0, 2, 3 is left.
    EXPECT_EQ(Corners(model.body(1)->polygons(), square), (std::vector<std::vector<int>> {{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(Corners(model.body(2)->polygons(), collinear), (std::vector<std::vector<int>> {{0, 2, 3}}));
    const KaPolygon* fan = model.body(1)->polygons()[0];
    EXPECT_EQ(fan->smooth, 0);
    EXPECT_EQ(fan->materialId, 2);
    EXPECT_EQ(fan->bodyId, 1);
    // Whole triangles are replaced by copies at the end of the array.
    ASSERT_EQ(model.body(3)->polygons().count(), 1);
    EXPECT_EQ(model.polygons.back(), model.body(3)->polygons()[0]);
    // Two triangles from the square and one from each of the other polygons make four; the
    // originals are gone.
    EXPECT_EQ(model.polygons.size(), 4u);

    KaTexturedPolygon coinciding;
    // The cast assigns just the polygon part and leaves the texture coordinates to be filled in
    // below. Corners 0 and 1 share a position.
    static_cast<KaPolygon&>(coinciding) = Polygon(1, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The s coordinate equals the corner's index, so a triangle's coordinates reveal which corners
    // it was built from.
    for (int i = 0; i < 4; ++i)
        coinciding.textureCoords.append(KaTextureCoords(float(i), 0));
    KaTexturedPolygon line;
    static_cast<KaPolygon&>(line) = Polygon(2, collinear);
    model.addTexturedPolygonCopy(1, coinciding);
    model.addTexturedPolygonCopy(2, line);
    model.triangulate();
    ASSERT_EQ(model.body(1)->texturedPolygons().count(), 1);
    const KaTexturedPolygon* t = model.body(1)->texturedPolygons()[0];
    // Triangle 0, 1, 2 collapses because two of its corners coincide. What remains is 0, 2, 3, so
    // its second and third s values are 2 and 3.
    EXPECT_FLOAT_EQ(t->textureCoords[1].s, 2.0f);
    EXPECT_FLOAT_EQ(t->textureCoords[2].s, 3.0f);
    // Here the flat triangle stays: the collinear corners that gave one plain triangle give two
    // textured ones.
    EXPECT_EQ(model.body(2)->texturedPolygons().count(), 2);

    KaFlexiblePolygon flexible;
    flexible.bodyId = 3;
    flexible.otherBodyId = 1;
    // Five corners make a fan of 5 - 2 = 3 triangles, although no positions were set here. The id
    // of the second body must be carried into each of them, and the last one is checked.
    flexible.vertices.resize(5);
    model.setBodyFlexiblePolygons(3, {&flexible});
    model.triangulateBody(model.body(3));
    ASSERT_EQ(model.body(3)->flexiblePolygons().count(), 3);
    EXPECT_EQ(model.body(3)->flexiblePolygons()[2]->otherBodyId, 1);
}

TEST_F(ModelElementsTest, RemoveBodyHandsChildrenToItsParent)
{
    model.addBody(4, 1, "c1", KtCoordSystem());
    model.addBody(5, 1, "c2", KtCoordSystem());
    KaBone bone;
    bone.bodyId = 1;
    model.addBone(bone);
    model.addPolygon(1, Polygon(1, {{0, 0, 0}}));
    model.removeBody(model.body(1));
    EXPECT_EQ(model.body(1), nullptr);
    EXPECT_TRUE(model.bones.empty());
    EXPECT_TRUE(model.polygons.empty());
    KaBody* zero = model.body(0);
    // Body 0 had children 1, 2 and 3. Removing 1 leaves 2 and 3, and the orphans 4 and 5 are
    // appended behind them in their old order.
    ASSERT_EQ(zero->numChildren(), 4);
    EXPECT_EQ(zero->child(0), model.body(2));
    EXPECT_EQ(zero->child(1), model.body(3));
    EXPECT_EQ(zero->child(2), model.body(4));
    EXPECT_EQ(zero->child(3), model.body(5));
    EXPECT_EQ(model.body(5)->parentId(), 0);

    model.removeBody(model.body(5));
    model.removeBody(model.body(4));
    // The array is indexed by id and shrinks when the highest ids go. With 3 as the highest id
    // left it has four slots, the empty slot 1 included.
    EXPECT_EQ(model.bodies.count(), 4);
    // The reference body stays even when its removal is asked for.
    model.removeBody(model.body(0));
    EXPECT_NE(model.body(0), nullptr);
}

TEST_F(ModelElementsTest, MoveElementsOfBodies)
{
    KaModel target;
    KaPolygon* p1 = model.addPolygon(1, Polygon(1, {{0, 0, 0}}));
    KaPolygon* p2 = model.addPolygon(2, Polygon(2, {{0, 0, 0}}));
    // An empty set of ids moves nothing; it does not stand for all bodies.
    model.moveElementsOfBodies(target, {});
    EXPECT_EQ(model.polygons.size(), 2u);
    model.moveElementsOfBodies(target, {2, 3});
    EXPECT_EQ(model.polygons, std::vector<KaPolygon*> {p1});
    EXPECT_EQ(target.polygons, std::vector<KaPolygon*> {p2});
    // The target owns p2 now and is destroyed at the end of this test, before the fixture's model.
    // Body 2 still lists p2, so its list is cleared first.
    model.body(2)->clearPolygons();
}

TEST_F(ModelElementsTest, GeometricObjectsBecomeTriangleMeshes)
{
    Square square;
    KaBody* b = model.addBodyWithGeoObject(4, 0, "square", KtCoordSystem(), 2, square);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->tmeshes().count(), 1);
    const KaTMesh* mesh = b->tmeshes()[0];
    EXPECT_EQ(mesh->bodyId, 4);
    EXPECT_EQ(mesh->materialId, 2);
    ASSERT_EQ(mesh->vertices.count(), 3);
    EXPECT_FLOAT_EQ(mesh->vertices[1].x, 11.0f);
    // The swap flags run parallel to the vertices, one for each of the three.
    EXPECT_EQ(mesh->swapFlags.count(), 3);
    // Id 4 is taken by now. The call returns null and leaves no second mesh behind.
    EXPECT_EQ(model.addBodyWithGeoObject(4, 0, "again", KtCoordSystem(), 2, square), nullptr);
    EXPECT_EQ(model.tmeshes.size(), 1u);
}

TEST_F(ModelElementsTest, TextureNames)
{
    KaMaterial m;
    m.id = 1;
    KaTexture t;
    t.fileName = "skin.rgb";
    m.textures.append(t);
    m.textures.append(t);
    model.addMaterial(m);
    KtList<KtStr> names;
    model.collectTextureNames(names);
    // The same file name used twice is collected twice, so a caller who needs distinct names has
    // to filter them.
    EXPECT_EQ(names.count(), 2);
}

/*
 * Reads OBJ text that holds B-spline surface and Bezier curve blocks and checks what is stored, or
 * which messages a refused block leaves. A block runs from cstype to end, and a finished surface
 * is checked against its degree, knots and control points before the model keeps it. Vertices
 * supplies the control points and kPatch a complete surface, which the tests join into one text.
 * Group and material statements inside a block are followed past its end, as the two behave
 * differently there.
 */
#include "wavefront/obj_freeform.h"

#include "tests/wavefront/wavefront_helpers.h"

namespace {

using Messages = std::vector<std::string>;

class ObjFreeformTest : public WavefrontTest { };

std::string Vertices(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "v " + std::to_string(i % 4) + " " + std::to_string(i / 4) + " 0\n";
    return text;
}

// A bicubic patch: degree 3 means order 4, and 8 knots in each direction leave 8 - 4 = 4 control
// points each way, 16 in all.
const std::string kPatch = "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                           "parm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\n";

TEST_F(ObjFreeformTest, FixtureHoldsAPatchAndACurve)
{
    KaWFModel model;
    model.readFile(WavefrontFixture("freeform.obj").c_str(), false);
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    ASSERT_EQ(model.bsplineSurfaces.size(), 1u);
    const KaWFBSplineSurface& s = *model.bsplineSurfaces[0];
    EXPECT_EQ(s.rational, 0);
    EXPECT_EQ(s.degreeU, 3);
    EXPECT_EQ(s.degreeV, 3);
    EXPECT_EQ(s.surface.count, 16);
    EXPECT_EQ(s.uKnots.count(), 8);
    EXPECT_EQ(s.vKnots.count(), 8);
    EXPECT_FLOAT_EQ(s.uEnd, 1);
    EXPECT_FLOAT_EQ(s.vEnd, 1);
    EXPECT_EQ(Indices(s.specialPoints), (std::vector<int> {1}));
    EXPECT_EQ(GroupNames(s.surface.groups), (std::vector<std::string> {"patch"}));
    EXPECT_TRUE(s.surface.material.isNull());
    ASSERT_EQ(model.bezierCurves.size(), 1u);
    const KaWFBezierCurve& c = *model.bezierCurves[0];
    EXPECT_EQ(c.rational, 1);
    EXPECT_EQ(c.degree, 3);
    EXPECT_EQ(Indices(c.curve.vertexIndices), (std::vector<int> {1, 2, 3, 4}));
    EXPECT_EQ(std::string(c.curve.material.c_str()), "wire");
    EXPECT_EQ(c.parameters.count(), 2);
    // The block's material stays inside the block.
    ASSERT_EQ(model.elements.size(), 1u);
    EXPECT_TRUE(model.elements[0]->material.isNull());
    // The curve's material "wire" is kept with the curve and not added to the model's list of
    // names.
    EXPECT_EQ(model.materialNames.count(), 0);
}

TEST_F(ObjFreeformTest, ListsAndGroups)
{
    std::string values;
    for (int i = 0; i < 200; ++i)
        values += " " + std::to_string(i);
    std::istringstream parm(values + "\n");
    KaWFInput in(parm);
    char direction = 0;
    KtDArray<float> read;
    // The first character after the blanks is taken as the direction even when it is a digit: the
    // 0 becomes the direction and 199 values remain, with 199 at index 198.
    ASSERT_TRUE(KaWFReadParmLine(in, direction, read));
    EXPECT_EQ(direction, '0');
    EXPECT_EQ(read.count(), 199);
    EXPECT_FLOAT_EQ(read[198], 199);

    KaWFModel model;
    // The first block continues a parm line after a backslash, accepts parm w without touching the
    // u and v knots, and turns sp -1 into 5, the last of five vp vertices. The second counts its
    // control points from the end, so -16 of 16 vertices is vertex 1.
    ASSERT_TRUE(ReadObjText(model,
        Vertices(16)
            + "vp 0\nvp 1\nvp 2\nvp 3\nvp 4\ng a\ncstype bspline\ndeg 3 3\n"
              "surf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nparm u 0 0 0 0 1 1 1 1\n"
              "parm v 0 0 0 0 \\\n 1 1 1 1\nparm w 5\nsp -1 2\nend\nf 1 2 3\n"
              "cstype bspline\ng\ndeg 3 3\nsurf 0 1 0 1 -16 -15 -14 -13 -12 -11 -10 -9 -8 -7 -6 "
              "-5 -4 -3 -2 -1\nparm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\nf 1 2 3\n"))
        << testing::PrintToString(MessageTexts());
    const KaWFBSplineSurface& s = *model.bsplineSurfaces[0];
    EXPECT_EQ(s.uKnots.count(), 8);
    EXPECT_EQ(s.vKnots.count(), 8);
    EXPECT_EQ(Indices(s.specialPoints), (std::vector<int> {5, 2}));
    EXPECT_EQ(GroupNames(model.elements[0]->groups), (std::vector<std::string> {"a"}));
    EXPECT_EQ(Indices(model.bsplineSurfaces[1]->surface.vertexIndices)[0], 1);
    // A bare g inside the block empties the group list, and that outlasts the block: the face
    // after it has no group either.
    EXPECT_TRUE(model.bsplineSurfaces[1]->surface.groups.empty());
    EXPECT_TRUE(model.elements[1]->groups.empty());
}

// One text and the complete list of messages its reading must leave, with the outer failure in
// front and its cause last.
struct BlockCase {
    std::string text;
    Messages messages; // newest first
};

TEST_F(ObjFreeformTest, RefusedBlocks)
{
    const std::string v16 = Vertices(16);
    // Line numbers count from the sixteen vertex lines: cstype is 17, deg 18, surf 19, so an end
    // after two parm lines is 22. The knot range runs from knot[degree] to knot[count - order].
    // Eight knots at order 4 give knot[3] to knot[4], so eight zeros span nothing; seven knots
    // give knot[3] twice, which is empty too. Missing vertices are reported from 0: vertex 17
    // appears as index 16. A curv2 line refers to vp vertices, of which there are none, so its
    // index 0 is missing although sixteen v vertices exist.
    const BlockCase cases[] = {
        {v16 + "cstype bspline\ndeg 3 3\n# comment\n",
            {"Unable to read bspline.", "Unexpected keyword \"#\" encountered."}},
        {v16 + "cstype bspline\ndeg 3 3\n\nsurf 0 1 0 1 1 2\n",
            {"Unable to read bspline.", "Unexpected keyword \"\" encountered."}},
        {v16 + "cstype taylor\ndeg 3\n", {"Invalid keyword encountered."}},
        {v16 + "cstype bezier\ndeg 3\ncurv 0 1 1 2 3 4\nparm v 0 1\nend\n",
            {"Unable to read bezier curve.", "Unable to read curve.", "Invalid parm type."}},
        {v16 + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nparm u 0 x\n",
            {"Unable to read bspline.", "Unable to read surface.", "Unable to read parm type.",
                "Illegal character 'x' encountered."}},
        {v16 + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3\nsp 1.5\n",
            {"Unable to read bspline.", "Unable to read surface.", "Unable to read special geometric points.",
                "Unable to read value."}},
        {v16 + "cstype bspline\ndeg x\n",
            {"Unable to read bspline.", "Unable to read polynomial degree (u) for curve."}},
        {v16 + "cstype bspline\nsurf 0 x\n",
            {"Unable to read bspline.", "Unable to read surface.", "Unable to read end u direction."}},
        {"cstype\n", {"No supported OBJ format keywords encountered."}},
        {v16 + "cstype", {"Unable to read cstype params."}},
        // What the sampling could not use safely.
        {v16 + "cstype bspline\ndeg 3 3\n",
            {"Unable to read bspline.", "The B-spline block ending on line 19 has no surface."}},
        {v16 + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 17\nend\n",
            {"Unable to read bspline.", "Unable to read surface.",
                "The control points on line 19 name a vertex that was not read before them.",
                "Element references coordinate index 16, which does not exist."}},
        {v16 + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 0 1\nparm v 0 0 0 0 1 1 1 1\nend\n",
            {"Unable to read bspline.",
                "The surface ending on line 22 has 4 u knots for the order 4; it needs more knots than its order."}},
        {v16 + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\n",
            {"Unable to read bspline.", "The surface ending on line 22 needs 16 control points and has 4."}},
        // Knots that once sampled into NaN triangles without a word.
        {v16
                + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nparm u 0 0 0 0 0 0 0 "
                  "0\n"
                  "parm v 0 0 0 0 1 1 1 1\nend\n",
            {"Unable to read bspline.", "The u knots of the surface ending on line 22 give an empty parameter range."}},
        {v16
                + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nparm u 0 0 0 0 1 1 1 "
                  "1\n"
                  "parm v 0 0 0 0 1 1 1\nend\n",
            {"Unable to read bspline.", "The v knots of the surface ending on line 22 give an empty parameter range."}},
        {v16
                + "cstype bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nparm u 0 0 0 0 1 1 1 "
                  "1\n"
                  "parm v 0 0 0 1 0.5 1 1 1\nend\n",
            {"Unable to read bspline.", "The v knots of the surface ending on line 22 decrease."}},
        {v16 + "cstype bspline\ndeg 99 3\nsurf 0 1 0 1 1\nend\n",
            {"Unable to read bspline.",
                "The degree 99 in u of the surface ending on line 20 is not between 0 and 32."}},
        {v16 + "cstype bspline\ndeg 3 3\nsurf 1 0 0 1 1\nend\n",
            {"Unable to read bspline.", "Unable to read surface.",
                "The parameter range 1 to 0 on line 19 is reversed."}},
        {v16 + "cstype bspline\ndeg 3 3\nsurf 0 1 0 nan 1\nend\n",
            {"Unable to read bspline.", "Unable to read surface.", "Unable to read end v direction."}},
        {v16 + "cstype bezier\ndeg 3\ncurv2 1 2\nend\n",
            {"Unable to read bezier curve.", "Unable to read curve.",
                "The control points on line 19 name a vertex that was not read before them.",
                "Element references coordinate index 0, which does not exist."}},
        {v16 + "cstype bezier\ndeg 3\n",
            {"Unable to read bezier curve.", "The Bezier block ending on line 19 has no curve."}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The message list is global, so without this the texts of the previous case would be
        // compared as well.
        gMessageList.clear();
        KaWFModel model;
        ReadObjText(model, c.text);
        EXPECT_EQ(MessageTexts(), c.messages);
        EXPECT_TRUE(model.bsplineSurfaces.empty());
    }
}

TEST_F(ObjFreeformTest, UsemtlInsideTheBlockOnly)
{
    KaWFModel model;
    // The substr drops the cstype line of kPatch, so that usemtl inner can stand between cstype
    // and the rest of the block.
    ASSERT_TRUE(ReadObjText(model,
        Vertices(16) + "usemtl outer\ncstype bspline\nusemtl inner\n" + kPatch.substr(strlen("cstype bspline\n"))
            + "f 1 2 3\n"));
    EXPECT_EQ(std::string(model.bsplineSurfaces[0]->surface.material.c_str()), "inner");
    // The outer material is in force again once the block ends.
    EXPECT_EQ(std::string(model.elements[0]->material.c_str()), "outer");
    KaWFModel outer;
    ASSERT_TRUE(ReadObjText(outer, Vertices(16) + "usemtl outer\n" + kPatch));
    // A material set before the block is not handed down to the surface.
    EXPECT_TRUE(outer.bsplineSurfaces[0]->surface.material.isNull());
}

} // namespace

/*
 * Draws a flat rectangle with grid lines on a chosen plane, and three coloured arrows along the
 * axes. The rectangle and its lines are described by two in-plane coordinates and a height, and
 * vertex() maps these to x, y and z through the three axis indices, so one drawing routine serves
 * both up directions. The indices must stay a permutation of 0, 1 and 2. The arrows own their
 * three materials from construction to destruction and compile them at the first draw.
 */
#include "scene/floor_axes.h"

#include "bodydraw/drawable_material.h"
#include "graphics/arrow.h"
#include "graphics/gl_wrapper.h"
#include "model/material.h"

#include <cmath>
#include <ostream>

namespace {
// Wrapper-layer indexes of the depth functions.
constexpr int kDepthLess = 1;
constexpr int kDepthAlways = 7;

// The caller owns the result and has to delete it.
KagMaterial* axisMaterial(float r, float g, float b)
{
    auto* m = new KagMaterial;
    for (Ka_MatAttr* a : {m->addDiffuseAttr(), m->addSpecularAttr(), m->addAmbientAttr()}) {
        auto* c = static_cast<Ka_MatRGBAttr*>(a);
        c->r = r;
        c->g = g;
        c->b = b;
    }
    return m;
}
} // namespace

KagFloor::KagFloor() { name = "Floor"; }

KagFloor::KagFloor(const KagFloor& other)
    : KagDrawable(other)
    , upAxis(other.upAxis)
    , floorAxis1(other.floorAxis1)
    , floorAxis2(other.floorAxis2)
{
    // The initialiser list has already set the axis order, the one part this call leaves alone.
    assignExceptAxes(other);
}

void KagFloor::assignExceptAxes(const KagFloor& other)
{
    hidden = other.hidden;
    name = other.name;
    detach();
    offset1 = other.offset1;
    offset2 = other.offset2;
    upOffset = other.upOffset;
    min1 = other.min1;
    min2 = other.min2;
    max1 = other.max1;
    max2 = other.max2;
    drawSurface = other.drawSurface;
    surfaceColor = other.surfaceColor;
    drawGrid = other.drawGrid;
    gridColor = other.gridColor;
    gridSpacing = other.gridSpacing;
}

void KagFloor::setYUp()
{
    floorAxis1 = 0;
    upAxis = 1;
    floorAxis2 = 2;
}

void KagFloor::setZUp()
{
    // The triple (first, up, second) is a cyclic shift of the Y-up one, not a swap. That keeps the
    // corner order in draw() counter-clockwise seen from above; a swap would turn the face
    // downward.
    floorAxis1 = 1;
    upAxis = 2;
    floorAxis2 = 0;
}

void KagFloor::vertex(float a, float up, float b) const
{
    float p[3] = {0, 0, 0};
    p[floorAxis1] = a;
    p[upAxis] = up;
    p[floorAxis2] = b;
    KgVertex3fv(p);
}

void KagFloor::draw(bool pushMatrix)
{
    KgSetBackFaceCulling(1);
    // Without pushMatrix the offset applied below stays on the caller's current matrix after the
    // return.
    uint16_t token = 0;
    if (pushMatrix)
        token = KgPushMatrix();
    float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Elements 12 to 14 are the translation. With Z up, offset1 = 5 and offset2 = 7 give t[13] = 5
    // and t[12] = 7. The height is not put here but into the vertices, as h.
    t[12 + floorAxis1] = offset1;
    t[12 + floorAxis2] = offset2;
    t[12 + upAxis] = 0;
    KgMultMatrix(t);
    const float h = upOffset;
    if (drawSurface) {
        KagSetFlatColor(unsigned(surfaceColor), 255u);
        KgBeginPolygon();
        vertex(min1, h, min2);
        vertex(min1, h, max2);
        vertex(max1, h, max2);
        vertex(max1, h, min2);
        KgEndPolygon();
    }
    if (drawGrid) {
        KagSetFlatColor(unsigned(gridColor), 255u);
        // The lines lie in the plane of the surface just drawn, so a strict less-than depth test
        // would reject them. Depth writes are off because the surface has already stored that
        // depth.
        if (drawSurface) {
            KgDepthFunc(kDepthAlways);
            KgDepthMask(0);
        }
        auto line = [this, h](float a0, float b0, float a1, float b1) {
            KgBeginLineStrip();
            vertex(a0, h, b0);
            vertex(a1, h, b1);
            KgEndLineStrip();
        };
        KgLineWidth(2);
        // The two centre lines are thicker and do not depend on the spacing, which is why the
        // loops below start one step away from 0.
        line(0, min2, 0, max2);
        line(min1, 0, max1, 0);
        KgLineWidth(1);
        // A spacing that is not positive would never reach the bounds, and
        // one below the precision of the bounds would stop moving.
        const float s = gridSpacing;
        // Walks outward from 0 both ways, so the lines fall on multiples of s and not on the
        // bounds. With spacing 12 and bounds of 450 the last lines are at 444 and -444, 37 on each
        // side.
        auto lines = [s](float lo, float hi, auto&& draw) {
            for (float a = -s; a >= lo && a - s < a; a -= s)
                draw(a);
            for (float a = s; a <= hi && a + s > a; a += s)
                draw(a);
        };
        if (s > 0 && std::isfinite(s)) {
            lines(min1, max1, [&](float a) { line(a, min2, a, max2); });
            lines(min2, max2, [&](float b) { line(min1, b, max1, b); });
        }
        // Must test the same flag as the block that changed the depth state, or later drawing
        // would inherit it.
        if (drawSurface) {
            KgDepthFunc(kDepthLess);
            KgDepthMask(1);
        }
    }
    KagMaterial::endCurrent();
    if (pushMatrix)
        KgPopMatrix(token);
}

std::ostream& operator<<(std::ostream& out, const KagFloor& floor)
{
    out << "floor parameters:\n";
    out << "  up_offset:\t" << floor.upOffset << "\n";
    // Only the extent along the first floor axis, 900 for the default bounds. Colours print as
    // plain integers, so the default surface colour shows as 6250335 on a decimal stream.
    out << "  surfaceSize:\t" << (floor.max1 - floor.min1) << "\n";
    out << "  gridSpacing:\t" << floor.gridSpacing << "\n";
    out << "  drawSurface:\t" << (floor.drawSurface ? 1 : 0) << "\n";
    out << "  surfaceColor:\t" << floor.surfaceColor << "\n";
    out << "  draw grid:\t" << (floor.drawGrid ? 1 : 0) << "\n";
    out << "  grid color:\t" << floor.gridColor << "\n";
    return out;
}

KagAxes::KagAxes()
    : xMaterial(axisMaterial(0.5f, 0, 0))
    , yMaterial(axisMaterial(0, 0.5f, 0))
    , zMaterial(axisMaterial(0, 0, 0.5f))
{
}

// Builds new materials instead of copying the pointers, because each destructor deletes its three
// and shared ones would be deleted twice.
KagAxes::KagAxes(const KagAxes& other)
    : KagDrawable(other)
    , xMaterial(axisMaterial(0.5f, 0, 0))
    , yMaterial(axisMaterial(0, 0.5f, 0))
    , zMaterial(axisMaterial(0, 0, 0.5f))
    , showLabels(other.showLabels)
{
}

KagAxes::~KagAxes()
{
    delete xMaterial;
    delete yMaterial;
    delete zMaterial;
}

void KagAxes::assign(const KagAxes& other)
{
    hidden = other.hidden;
    name = other.name;
    showLabels = other.showLabels;
    detach();
}

void KagAxes::draw(bool)
{
    // The three materials are compiled together, so the first one's list stands for all. This
    // waits until drawing because display lists need a current GL context.
    if (xMaterial->displayList == 0) {
        xMaterial->compileLists();
        yMaterial->compileLists();
        zMaterial->compileLists();
    }
    KagMaterial* materials[3] = {xMaterial, yMaterial, zMaterial};
    static const char* const labels[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        KagMaterial::endCurrent();
        KagApplyMaterial(materials[axis]);
        KgArrow a;
        a.start = KtPoint(0, 0, 0);
        float tip[3] = {0, 0, 0};
        // One vector of length 12 along the axis serves as both the direction and the label
        // position, which puts the label at the arrow's far end.
        tip[axis] = 12;
        a.labelPosition = KtPoint(tip[0], tip[1], tip[2]);
        a.direction = a.labelPosition;
        a.length = 12;
        a.width = 0.15f;
        a.head = 1;
        a.lineWidth = 0;
        a.label = showLabels != 0 ? labels[axis] : nullptr;
        a.draw();
    }
    KagMaterial::endCurrent();
}

// Drawing a body and its subtree: the passes, immediate and vertex-array
// drawing, the depth sort of transparent parts, boxes, outline and axes.

#include "bodydraw/body_draw.h"

#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/pick_state.h"
#include "bodydraw/render_element.h"
#include "bodydraw/shadow_mesh_iface.h"
#include "graphics/arrow.h"
#include "graphics/gl_extensions.h"
#include "graphics/gl_wrapper.h"
#include "model/material.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// Draws a body tree in passes: drawTree() recurses, stacks the matrices, calls the context's hooks
// and hands each body to draw(), which does the bones, geometry, axes and outline. The context
// says whether a pass is for opaque or transparent parts and for visible or hidden bodies, and
// drawGeometry() picks the source of colour to match. Materials are applied through the shared
// gKagCurrentMaterial, so a run of elements with one material applies it once. A body's draw flags
// last for one visit, because drawTree() resets them on its way out.
bool gKagUseVertexArrays = true;
bool gKagFullOverrideMaterials = true;
float gKagOutlineMargin = 0.5f;
KagShadowMeshFactory gKagShadowMeshFactory = nullptr;
KagBodyPickState* gKagBodyPickState = nullptr;

namespace {
void applyIfNotCurrent(KagMaterial* m)
{
    // Compares pointers, so a material edited while it is current is not applied again here. A
    // null material leaves the current state in force.
    if (m && m != gKagCurrentMaterial)
        m->apply();
}

// Alpha is the top byte: 0x80112233 gives 0x80, that is 128.
uint32_t alphaOf(uint32_t packed) { return packed >> 24; }
} // namespace

bool KagPickInProgress() { return gKagBodyPickState && gKagBodyPickState->pickInProgress(); }

bool KagRebuildTracker::request(KagBody* body)
{
    if (!deferring)
        return false;
    // A set, so a body that asks several times during one deferral is rebuilt once. It holds plain
    // pointers, so a body must stay alive while it is in there.
    deferredBodies.insert(body);
    return true;
}

void KagRebuildTracker::setDeferring(bool on)
{
    // Cleared before the loop below: rebuildVertexArrays() asks request() again, and with deferral
    // still on each body would just be put aside once more.
    deferring = on;
    if (on)
        return;
    // Swapped into a local so that the member is already empty while the rebuilds run and the loop
    // walks a set nothing else touches.
    std::set<KagBody*> bodies;
    bodies.swap(deferredBodies);
    for (KagBody* b : bodies)
        b->rebuildVertexArrays(*this);
}

void KagBody::resetDrawFlags()
{
    // The colour and the override material are not among these and carry over to the next
    // traversal.
    drawAsBox = wireframe = flatShading = drawBonesFlag = drawElements = outlined = hidden = bonesOnTop = false;
    axesMode = 0;
    pickable = true;
}

void KagBody::drawTree(const KagBodyDrawContext& ctx, bool pushMatrix)
{
    // The flag speaks for the children as well, so the whole subtree is skipped. The hidden pass
    // ignores it, since it also draws opaque elements.
    if (ctx.transparentPass && !ctx.hiddenPass && !subtreeTransparent)
        return;
    uint16_t token = 0;
    if (pushMatrix)
        token = KgPushMatrix();
    KgMultMatrix(drawMatrix.m);
    bool hasGeometry = elementCount > 0 || bones.count() > 0;
    // Loaded ahead of the hook, so that what the hook draws is picked as this body. draw() loads
    // the name again because drawAlone() reaches it without coming through here.
    if (pickable && hidden == ctx.hiddenPass && KagPickInProgress() && hasGeometry)
        KgLoadName(gKagBodyPickState->addBody(this));
    if (ctx.preDraw) {
        KtCoordSystem pose;
        bool posed = ctx.preDraw(this, ctx, pose, ctx.preDrawData);
        // The flags are tested after the hook, which receives the body and may set them. Deforming
        // comes before the normals, which have to follow the moved vertices.
        if (hidden == ctx.hiddenPass && !drawAsBox && drawElements && effectVertices.count() > 0) {
            deformAllVertices(posed ? &pose : nullptr);
            if (ctx.recomputeNormals)
                recomputeNormals();
        }
    }
    // The scale stays on the modelview while the children draw, so factors multiply down the tree:
    // 2 on a parent and 0.5 on its child show the child's geometry at 1.
    KgScale(scaleFactor, scaleFactor, scaleFactor);
    // Only the body's own drawing is skipped; its hooks and children still run, as a child may
    // have transparent parts.
    if (ctx.hiddenPass || !ctx.transparentPass || hasTransparentElements() || hasTransparentBones())
        draw(ctx);
    if (ctx.postDraw)
        ctx.postDraw(this, ctx, children.count() > 0, ctx.postDrawData);
    // The last child needs no push: nothing of this body is drawn after it, and whoever pushed
    // before this body restores the matrix. With three children, two push; a chain of only
    // children uses no further stack level.
    for (int i = 0; i < children.count(); ++i)
        children[i]->drawTree(ctx, i + 1 < children.count());
    resetDrawFlags();
    if (pushMatrix)
        KgPopMatrix(token);
}

void KagBody::draw(const KagBodyDrawContext& ctx)
{
    if (hidden == ctx.hiddenPass) {
        if (KagPickInProgress() && pickable && (elementCount > 0 || bones.count() > 0))
            KgLoadName(gKagBodyPickState->addBody(this));
        // A box is left out because drawGeometry() draws its wireframe from lines, not from
        // polygons in line mode.
        if (wireframe && !drawAsBox) {
            KgPolygonMode(KG_LINE);
            KgLineWidth(1);
        }
        // Bones meant to be on top are not drawn here, except during a pick, where they must still
        // be hit.
        if (drawBonesFlag && (KagPickInProgress() || !bonesOnTop))
            drawBones(false, ctx.transparentPass, ctx.palette, wireframe);
        if (drawElements && elementCount > 0)
            drawGeometry(ctx);
        // Polygon mode is global GL state; left at lines, it would turn the following bodies into
        // wireframes.
        if (wireframe)
            KgPolygonMode(KG_FILL);
    }
    // Axes and outline belong to the opaque pass alone, so a frame of an opaque and a transparent
    // pass draws them once.
    if (axesMode != 0 && !ctx.transparentPass && (!hidden || ctx.axesOfHiddenBodies))
        drawAxes(axesMode == 2);
    if (outlined && !ctx.transparentPass)
        drawOutline();
    frozen = false;
}

void KagBody::drawGeometry(const KagBodyDrawContext& ctx)
{
    if (drawAsBox) {
        // With neither material there is no box, even when the body has a colour.
        KagMaterial* m = overrideMaterial ? overrideMaterial : mostUsedMaterial;
        if (!m)
            return;
        m->texturesEnabled = false;
        // Recomputed with textures off, so that the box is sorted into a pass by the untextured
        // material. Comparing the result with the pass draws the box in just one of the two; a
        // coloured box is always opaque.
        m->transparent = m->computeTransparency();
        bool expected = colour.isNull() ? m->transparent : false;
        if (ctx.transparentPass == expected) {
            if (colour.isNull())
                applyIfNotCurrent(m);
            else
                KagSetFlatColor(unsigned(colour.value()), 255);
            if (wireframe) {
                KgLineWidth(1);
                drawOutlineBox(0.0f);
            } else {
                drawBoundingBox();
            }
        }
        // The material is shared with other elements, so its flags are put back before anyone else
        // reads them.
        m->texturesEnabled = true;
        m->transparent = m->computeTransparency();
        return;
    }

    if (ctx.transparentPass) {
        // True when each element applies its own material, false when one override or colour
        // serves the whole body. The override wins over the colour, and an opaque one ends here
        // because the opaque pass draws that body.
        bool perElement;
        if (overrideMaterial) {
            if (!overrideMaterial->transparent)
                return;
            applyOverrideMaterial(overrideMaterial);
            perElement = false;
        } else if (colour.isNull()) {
            perElement = true;
        } else {
            if (!colourIsTranslucent())
                return;
            KagSetFlatColor(uint32_t(colour.value()) & 0xffffff, alphaOf(uint32_t(colour.value())));
            perElement = false;
        }
        // A hidden body shows its opaque elements here too, before the transparent ones so that
        // these blend over them.
        if (ctx.hiddenPass) {
            sortByDepth(globalMatrix, opaqueElements);
            drawElementList(opaqueElements, perElement, flatShading);
        }
        sortByDepth(globalMatrix, transparentElements);
        drawElementList(transparentElements, perElement, flatShading);
        return;
    }

    if (overrideMaterial) {
        if (overrideMaterial->transparent)
            return;
        applyOverrideMaterial(overrideMaterial);
        // Goes over all elements, not the opaque list: the override decides transparency for the
        // whole body, so its transparent elements belong in this pass too.
        drawAllElements(flatShading);
    } else if (!colour.isNull()) {
        if (colourIsTranslucent())
            return;
        KagSetFlatColor(uint32_t(colour.value()) & 0xffffff, 255);
        drawAllElements(flatShading);
    } else if (gKagUseVertexArrays) {
        drawVertexArrays(flatShading);
    } else {
        drawElementList(opaqueElements, true, flatShading);
    }
}

void KagBody::drawAllElements(bool flat)
{
    for (int i = 0; i < elementCount; ++i) {
        if (flat)
            elements[i]->drawFlat();
        else
            elements[i]->drawSmooth();
    }
}

void KagBody::drawVertexArrays(bool flat)
{
    if (vertices.count() == 0)
        return;
    // Null when no element contributed a shared vertex, for example when all are deformable. The
    // render elements are still drawn below, without any array enabled.
    if (positions) {
        glEnableClientState(GL_VERTEX_ARRAY);
        if (!flat)
            glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glNormalPointer(GL_FLOAT, 0, normals);
        // The coordinates feed texture unit 0, whatever unit other drawing
        // left selected.
        KgClientActiveTexture(0);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    }
    // These mirror the GL client state to save needless switches. With smooth shading the normal
    // array stays on throughout and normalOn is not used.
    bool texOn = false, normalOn = false;
    for (int i = 0; i < renderElementCount; ++i) {
        Kag_BodyRenderElement* r = renderElements[i];
        // The transparent pass draws these from the depth-sorted element list instead.
        if (r->transparent)
            continue;
        if (positions) {
            bool textured = r->isTextured();
            if (textured != texOn) {
                (textured ? glEnableClientState : glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
                texOn = textured;
            }
            if (flat) {
                bool needs = r->needsNormalArrayFlat();
                if (needs != normalOn) {
                    (needs ? glEnableClientState : glDisableClientState)(GL_NORMAL_ARRAY);
                    normalOn = needs;
                }
            }
        }
        if (flat)
            r->drawFlat();
        else
            r->drawSmooth();
    }
    if (texOn)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (normalOn)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (positions) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

void KagBody::applyOverrideMaterial(KagMaterial* m)
{
    if (gKagFullOverrideMaterials) {
        applyIfNotCurrent(m);
        return;
    }
    // Red goes in the lowest byte: r 1, g 0.5, b 0 gives 255 | 127 << 8, or 0x7fff. A material
    // without a diffuse attribute comes out black.
    unsigned packed = 0;
    if (const auto* d = dynamic_cast<const Ka_MatRGBAttr*>(m->findAttribute(Ka_MatAttr::DIFFUSE)))
        packed = unsigned(d->r * 255) | unsigned(d->g * 255) << 8 | unsigned(d->b * 255) << 16;
    KagSetFlatColor(packed, 255);
}

void KagBody::sortByDepth(const KtCoordSystem& g, KtDArray<Kag_BodyElement*>& list)
{
    // The key is the transformed z of the centre of an element's box. In GL eye space a smaller z
    // is farther away, so ascending order draws far before near, as blending needs: -50 comes
    // before -10.
    KtCoordSystem view, m;
    KgGetModelviewMatrix(view.m);
    gMultiplyCoordSystems(m, g, view);
    KtArray<float> keys(list.count(), 0.0f);
    for (int i = 0; i < list.count(); ++i) {
        const Kag_BodyElement* e = list[i];
        KtPoint c((e->minX() + e->maxX()) / 2, (e->minY() + e->maxY()) / 2, (e->minZ() + e->maxZ()) / 2);
        c.transform(m);
        keys[i] = c.z;
    }
    // Reorders the caller's list itself. An empty list passes -1 as the upper end, which the sort
    // returns on.
    KagSortByKey(keys, list, 0, 0, list.count() - 1);
}

void KagBody::drawElementList(const KtDArray<Kag_BodyElement*>& list, bool perElementMaterials, bool flat)
{
    for (Kag_BodyElement* e : list) {
        if (perElementMaterials)
            applyIfNotCurrent(e->material);
        if (flat)
            e->drawFlat();
        else
            e->drawSmooth();
    }
}

void KagBody::drawAlone()
{
    uint16_t token = KgPushMatrix();
    KgMultMatrix(drawMatrix.m);
    // The default context means an opaque pass for visible bodies, with no hooks and the bones'
    // own materials. Children, transparent elements and the scale factor are left out.
    KagBodyDrawContext ctx;
    draw(ctx);
    KgPopMatrix(token);
}

void KagBody::drawBones(bool all, bool transparent, const KtArray<KagMaterial*>* palette, bool wire)
{
    for (KagBone& b : bones) {
        // With all set the pass is ignored; otherwise each bone falls into exactly one of the two
        // passes.
        if (!all && isBoneTransparent(b) != transparent)
            continue;
        if (wire)
            b.drawWireframe(palette);
        else
            b.draw(palette);
    }
}

bool KagBody::colourIsTranslucent() const
{
    // Judged after the colour override, so the answer can differ from the alpha stored in the
    // colour.
    return !colour.isNull() && alphaOf(KgApplyColorOverride(uint32_t(colour.value()))) != 255;
}

bool KagBody::isBoneTransparent(const KagBone& bone) const
{
    // Keeps the order of drawGeometry(): override material, then colour, then own material. A bone
    // without a material counts as opaque.
    if (overrideMaterial)
        return overrideMaterial->transparent;
    if (colour.isNull())
        return bone.material && bone.material->transparent;
    return colourIsTranslucent();
}

bool KagBody::hasTransparentBones() const
{
    for (const KagBone& b : bones)
        if (isBoneTransparent(b))
            return true;
    return false;
}

void KagBody::drawBoundingBox()
{
    if (!boundsValid)
        computeBounds();
    if (elementCount == 0 && bones.count() == 0)
        return;
    const float x0 = minX, x1 = maxX, y0 = minY, y1 = maxY, z0 = minZ, z1 = maxZ;
    // Each row is a normal followed by four corners, which run counter-clockwise seen from
    // outside. Reordering them would turn the face away from its normal.
    const float faces[6][3 + 12] = {
        {0, 0, -1, x0, y0, z0, x0, y1, z0, x1, y1, z0, x1, y0, z0},
        {0, 0, 1, x1, y1, z1, x0, y1, z1, x0, y0, z1, x1, y0, z1},
        {-1, 0, 0, x0, y0, z0, x0, y0, z1, x0, y1, z1, x0, y1, z0},
        {1, 0, 0, x1, y1, z0, x1, y1, z1, x1, y0, z1, x1, y0, z0},
        {0, 1, 0, x0, y1, z1, x1, y1, z1, x1, y1, z0, x0, y1, z0},
        {0, -1, 0, x0, y0, z1, x0, y0, z0, x1, y0, z0, x1, y0, z1},
    };
    for (const auto& f : faces) {
        KgBeginPolygon();
        KgNormal3fv(f);
        for (int k = 0; k < 4; ++k)
            KgVertex3fv(f + 3 + 3 * k);
        KgEndPolygon();
    }
}

void KagBody::drawOutlineBox(float margin)
{
    if (!boundsValid)
        computeBounds();
    // A body with nothing in it still gets a box, from -2 to 2 on each axis and without the
    // margin.
    float x0 = -2, x1 = 2, y0 = -2, y1 = 2, z0 = -2, z1 = 2;
    if (elementCount > 0 || bones.count() > 0) {
        x0 = minX - margin, x1 = maxX + margin;
        y0 = minY - margin, y1 = maxY + margin;
        z0 = minZ - margin, z1 = maxZ + margin;
    }
    const KtPoint centre((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
    auto corner = [&](float x, float y, float z) {
        KtPoint n = KtPoint(x, y, z) - centre;
        float len = n.length();
        // The normals point from the centre out through the corners. A box shrunk to a point has
        // no such direction, and the test avoids dividing by zero.
        if (len > 0)
            n *= 1.0f / len;
        KgNormal3f(n.x, n.y, n.z);
        KgVertex3f(x, y, z);
    };
    KgBeginLineLoop();
    corner(x0, y0, z0), corner(x1, y0, z0), corner(x1, y1, z0), corner(x0, y1, z0);
    KgEndLineLoop();
    KgBeginLineLoop();
    corner(x1, y1, z1), corner(x0, y1, z1), corner(x0, y0, z1), corner(x1, y0, z1);
    KgEndLineLoop();
    // The x and y of the four edges along z, which join the two loops into a box of twelve edges.
    const float edges[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    for (const auto& e : edges) {
        KgBeginLineStrip();
        corner(e[0], e[1], z0);
        corner(e[0], e[1], z1);
        KgEndLineStrip();
    }
}

void KagBody::drawOutline()
{
    KagSetFlatColor(unsigned(outlineColour), 255);
    KgLineWidth(1);
    drawOutlineBox(gKagOutlineMargin);
}

void KagBody::drawAxes(bool labels)
{
    if (!boundsValid)
        computeBounds();
    float tip, width;
    if (mId == 0) {
        tip = 10.0f, width = 0.15f;
    } else if (elementCount == 0) {
        tip = axesSize / 100 * 10, width = axesSize / 100 * 0.15f;
    } else {
        // How far the box reaches along one axis: the nearer side when the origin lies within,
        // else the farther one. -3 to 5 gives 3, and 2 to 6 gives 6.
        auto reach = [](float lo, float hi) {
            if (lo <= 0 && 0 <= hi)
                return std::min(std::fabs(lo), std::fabs(hi));
            return lo > 0 ? std::fabs(hi) : std::fabs(lo);
        };
        float d = std::min({reach(minX, maxX), reach(minY, maxY), reach(minZ, maxZ)});
        // The shortest reach sets the length for all three axes. With a reach of 3 and axesSize
        // 100 the tip is at 11 and the width is 0.1.
        tip = (d + 8) * axesSize / 100, width = axesSize / 100 * 0.1f;
    }
    static const char* const names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        KgArrow a;
        // The indexing below relies on x, y and z lying next to each other in KtPoint.
        KtPoint t;
        (&t.x)[axis] = tip;
        a.direction = t;
        a.length = t.length();
        a.labelPosition = t;
        a.width = width;
        a.head = 1;
        a.lineWidth = 0;
        a.label = labels ? names[axis] : nullptr;
        if (axisMaterials && axis < axisMaterials->count())
            applyIfNotCurrent((*axisMaterials)[axis]);
        a.draw();
    }
}

void KagBody::freeShadowMesh()
{
    delete shadowMesh;
    shadowMesh = nullptr;
}

void KagBody::buildShadowMesh()
{
    // Freed before the factory is looked at, so without a factory the body ends up with no mesh
    // rather than a stale one.
    freeShadowMesh();
    if (!gKagShadowMeshFactory)
        return;
    shadowMesh = gKagShadowMeshFactory();
    // The steps build on each other: the edges come from the added elements, and the pieces are
    // built once the twins are linked.
    shadowMesh->addBodyElements(this);
    shadowMesh->linkEdgeTwins();
    shadowMesh->buildPieces();
}

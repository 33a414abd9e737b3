/*
 * Maintains a tree of bodies, each with its elements, vertices, bones, bounds and matrices. The
 * elements array owns the elements, while the transparent and opaque lists only sort the same
 * pointers for drawing. A change of colour or override material goes through refreshElementLists,
 * which sorts the elements again, rebuilds the vertex arrays and then renews the transparency
 * marks from the body up to its root. Rest matrices are passed down from parent to child, so a
 * parent's must be right before its children's are computed.
 */
#include "bodydraw/drawable_body.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_bone.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/render_element.h"
#include "bodydraw/shadow_mesh_iface.h"
#include "graphics/gl_wrapper.h"
#include "model/body_obj.h"
#include "model/material.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>

namespace {
constexpr int kElementGrowth = 500;

// Removes the first entry equal to e; the last entry takes its place.
bool removeFromList(KtDArray<Kag_BodyElement*>& list, const Kag_BodyElement* e)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list[i] == e) {
            list[i] = list[list.count() - 1];
            list.setSize(list.count() - 1);
            return true;
        }
    }
    return false;
}

// The material's own alpha wins over an ALPHA attribute. The cast gives null both when there is no
// attribute and when it is of another class, and the material then counts as fully opaque.
float materialAlpha(const KagMaterial& m)
{
    if (!m.alpha.isNull())
        return m.alpha.value();
    if (const auto* a = dynamic_cast<const Ka_MatFAttr*>(m.findAttribute(Ka_MatAttr::ALPHA)))
        return a->value;
    return 1.0f;
}

// A null entry fails the check, so callers pass only filled lists. The type and validity are
// checked before the casts that depend on them.
bool listCheck(const KtDArray<Kag_BodyElement*>& list)
{
    for (const Kag_BodyElement* e : list) {
        if (!e || !Kag_BodyElement::isValid(*e) || !e->material)
            return false;
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON) {
            const auto* p = static_cast<const KagPolygon*>(e);
            for (int i = 0; i < p->count; ++i)
                if (!p->vertices[i]->isValid())
                    return false;
            if (e->type == Kag_BodyElement::TEXTURED_POLYGON) {
                const auto* t = static_cast<const KagTexturedPolygon*>(e);
                for (size_t i = 0; i < t->texCoords.size(); ++i)
                    if (!t->texCoords[i].isValid())
                        return false;
            }
        }
    }
    return true;
}
} // namespace

// The bounds start inverted so that the first real extent replaces them. largestCoordinate
// recognises bounds that were not computed by minX still being FLT_MAX.
KagBody::KagBody()
    : Kag_ModelComponent(BODY)
    , minX(FLT_MAX)
    , maxX(-FLT_MAX)
    , minY(FLT_MAX)
    , maxY(-FLT_MAX)
    , minZ(FLT_MAX)
    , maxZ(-FLT_MAX)
{
}

KagBody::~KagBody()
{
    children.clear();
    deleteElementsAndVertices();
    freeVertexArrays();
    freeShadowMesh();
    bones.clear();
    mTag = 0;
}

void KagBody::deleteElementsAndVertices()
{
    // Only the first elementCount slots hold elements; the rest of the array is spare room.
    for (int i = 0; i < elementCount; ++i)
        delete elements[i];
    elements.clear();
    elementCount = 0;
    for (KagVertex* v : vertices)
        delete v;
    vertices.clear();
}

// Copies this body's id as it is now and leaves c's matrices alone. Call updateRestGlobalMatrices
// afterwards, or c's restGlobalMatrix will not include its new parent.
void KagBody::addChild(KagBody* c)
{
    c->mParent = this;
    c->mParentId = mId;
    children.append(c);
}

bool KagBody::isValid() const
{
    if (mTag != kTag || !listCheck(transparentElements) || !listCheck(opaqueElements))
        return false;
    // The used slots are copied out because the spare ones are null, which listCheck would reject.
    KtDArray<Kag_BodyElement*> used;
    used.setSize(elementCount);
    for (int i = 0; i < elementCount; ++i)
        used[i] = elements[i];
    if (!listCheck(used))
        return false;
    for (const KagVertex* v : vertices)
        if (!v->effectsValid())
            return false;
    for (const KagBody* c : children)
        if (!c->isValid())
            return false;
    return true;
}

// Compares ids and stops below the body with id 0, so that root is not reported as an ancestor. In
// the chain 0, 3, 7, body 7 descends from 3 but not from 0, and no body descends from itself.
bool KagBody::isDescendantOf(const KagBody* other) const
{
    for (const KagBody* b = this; b->mParent && b->mParent->id() != 0; b = b->mParent)
        if (b->mParent->id() == other->id())
            return true;
    return false;
}

bool KagBody::isAncestorOf(const KagBody* other) const { return other->isDescendantOf(this); }

bool KagBody::hasChildWithId(int id) const
{
    for (const KagBody* c : children)
        if (c->id() == id)
            return true;
    return false;
}

// Searches depth first and returns the first match, with this body tested before its children.
KagBody* KagBody::findBody(int id)
{
    if (mId == id)
        return this;
    for (KagBody* c : children)
        if (KagBody* b = c->findBody(id))
            return b;
    return nullptr;
}

void KagBody::removeChild(int id)
{
    KtDArray<KagBody*> kept;
    for (KagBody* c : children) {
        if (c->id() != id) {
            kept.append(c);
            continue;
        }
        // The link must be cut before the matrices are updated: without a parent the detached
        // body's rest matrix starts from its own transform. The body is not deleted here, and it
        // keeps its model pointer.
        c->mParent = nullptr;
        c->mParentId = -1;
        c->updateRestGlobalMatrices();
    }
    children = kept;
}

bool KagBody::anyInSubtree(bool (KagBody::*predicate)() const) const
{
    bool any = (this->*predicate)();
    // The recursive call stands first so that || cannot skip it. The predicate therefore runs on
    // the whole subtree, even after one body has answered true.
    return anyInChildSubtrees(predicate) || any;
}

bool KagBody::anyInChildSubtrees(bool (KagBody::*predicate)() const) const
{
    bool any = false;
    for (const KagBody* c : children)
        any = c->anyInSubtree(predicate) || any;
    return any;
}

void KagBody::visitVertices(KagVertexVisitor& visitor)
{
    for (KagVertex* v : vertices)
        visitor.visit(*v);
    for (KagBody* c : children)
        c->visitVertices(visitor);
}

// Multiplies the scaled transforms from body upward, leaving out the one with id 0. For a null
// body or the id 0 body the loop does not run and out stays as setDiagonal left it.
void KagBody::getMatrixToRoot(const KaGenericBody* body, KtCoordSystem& out)
{
    out.setDiagonal(1.0f);
    for (const KaGenericBody* b = body; b && b->id() != 0; b = b->parent()) {
        KtCoordSystem step;
        b->getTransform(step);
        step.scaleRows(b->scale(), b->scale(), b->scale());
        gMultiplyCoordSystems(out, out, step);
        out.m[15] = 1.0f;
    }
}

// Combines pose, scale, localMatrix and the parent's globalMatrix as it stands. It does not
// descend, so callers must update parents before their children.
void KagBody::updateGlobalMatrix(const KtCoordSystem& pose)
{
    KtCoordSystem m = pose;
    m.scaleRows(scaleFactor, scaleFactor, scaleFactor);
    gMultiplyCoordSystems(m, m, localMatrix);
    if (mParent)
        gMultiplyCoordSystems(m, m, mParent->globalMatrix);
    globalMatrix = m;
}

// Uses the same chain as updateGlobalMatrix but without a pose, and also takes over the parent's
// model. restGlobalMatrix is stored before the recursion because the children read it.
void KagBody::updateRestGlobalMatrices()
{
    KtCoordSystem m = localMatrix;
    m.scaleRows(scaleFactor, scaleFactor, scaleFactor);
    if (mParent) {
        gMultiplyCoordSystems(m, m, mParent->restGlobalMatrix);
        model = mParent->model;
    }
    restGlobalMatrix = m;
    for (KagBody* c : children)
        c->updateRestGlobalMatrices();
}

// Uses the modelview stack as a calculator: loads m, multiplies drawMatrix onto its right and
// reads the product back. The push and pop keep the caller's matrix unchanged. Both drawMatrix and
// localMatrix end up holding the product.
void KagBody::multiplyDrawMatrix(const KtCoordSystem& m)
{
    uint16_t token = KgPushMatrix();
    KgLoadMatrix(m.m);
    KgMultMatrix(drawMatrix.m);
    KgGetModelviewMatrix(drawMatrix.m);
    KgPopMatrix(token);
    localMatrix = drawMatrix;
}

void KagBody::restoreSavedTranslation()
{
    localMatrix.setTranslation(savedTranslation);
    drawMatrix.setTranslation(savedTranslation);
    localMatrix.m[15] = 1.0f;
    drawMatrix.m[15] = 1.0f;
}

void KagBody::getRotation(KtMatrix3& out) const { localMatrix.getRotation(out); }

void KagBody::toBodyObj(KaBodyObj& out) const
{
    out.setParentId(mParentId);
    out.setId(mId);
    out.setName(mName);
    out.setTransform(localMatrix);
}

// Elements decide the bounds if there are any, and bones count only without them. A body with
// neither gets a box from -1 to 1 on each axis, so its extent is never zero.
void KagBody::computeBounds()
{
    minX = minY = minZ = FLT_MAX;
    maxX = maxY = maxZ = -FLT_MAX;
    auto widen = [this](float x0, float x1, float y0, float y1, float z0, float z1) {
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, y0);
        maxY = std::max(maxY, y1);
        minZ = std::min(minZ, z0);
        maxZ = std::max(maxZ, z1);
    };
    if (elementCount > 0) {
        for (int i = 0; i < elementCount; ++i) {
            const Kag_BodyElement* e = elements[i];
            widen(e->minX(), e->maxX(), e->minY(), e->maxY(), e->minZ(), e->maxZ());
        }
    } else if (bones.count() > 0) {
        // Bones are widened by this margin on both sides: one reaching from x = 0 to 1 gives -0.06
        // to 1.06.
        const float m = 0.06f;
        for (const KagBone& b : bones)
            widen(b.minX() - m, b.maxX() + m, b.minY() - m, b.maxY() + m, b.minZ() - m, b.maxZ() + m);
    } else {
        minX = minY = minZ = -1.0f;
        maxX = maxY = maxZ = 1.0f;
    }
    // From here on largestExtent and printBounds use the stored values for as long as this flag
    // stays set.
    boundsValid = true;
}

float KagBody::largestExtent()
{
    if (!boundsValid)
        computeBounds();
    return std::max({maxX - minX, maxY - minY, maxZ - minZ});
}

// Gives the largest distance from the origin along an axis, not a size: for x from -3 to 2 and
// smaller y and z it is 3, where largestExtent gives 5. Being const it does not compute the
// bounds, and returns 0 if they were never computed.
float KagBody::largestCoordinate() const
{
    if (minX == FLT_MAX)
        return 0.0f;
    return std::max(
        {std::fabs(minX), std::fabs(maxX), std::fabs(minY), std::fabs(maxY), std::fabs(minZ), std::fabs(maxZ)});
}

void KagBody::printBounds(std::ostream& out)
{
    if (!boundsValid)
        computeBounds();
    if (!mName.isNull())
        out << mName.c_str();
    out << " (" << mId << "): " << minX << " " << maxX << ", " << minY << " " << maxY << ", " << minZ << " " << maxZ
        << "\n";
}

// elements.count() is the capacity and elementCount the number in use. With 500 slots full, the
// next call grows the array to 1000 and nulls the new slots. The element joins the transparent or
// opaque list only at the next updateElementLists.
void KagBody::addElement(Kag_BodyElement* e)
{
    if (elementCount == elements.count()) {
        int old = elements.count();
        elements.setSize(old + kElementGrowth);
        for (int i = old; i < elements.count(); ++i)
            elements[i] = nullptr;
    }
    elements[elementCount++] = e;
}

bool KagBody::removeElement(Kag_BodyElement* e)
{
    // The draw lists must let go of e before it is deleted below. updateElementLists puts an
    // element into just one of them, so the second is searched only if the first did not have it.
    if (!removeFromList(transparentElements, e))
        removeFromList(opaqueElements, e);
    for (int i = 0; i < elementCount; ++i) {
        if (elements[i] == e) {
            // Render elements may point at it: none is drawn until the
            // arrays are rebuilt.
            freeVertexArrays();
            delete e;
            // The last element fills the gap, so the order of elements changes; removeElements
            // keeps it.
            elements[i] = elements[elementCount - 1];
            elements[elementCount - 1] = nullptr;
            --elementCount;
            return true;
        }
    }
    return false;
}

// Drops the spare slots, so the next addElement grows the array again.
void KagBody::trimElementArray() { elements.setSize(elementCount); }

// Deletes everything in list, so each element may appear there once only and should belong to this
// body. The list must not be one of the body's own arrays, since those are rewritten before the
// deletion.
void KagBody::removeElements(const KtDArray<Kag_BodyElement*>& list)
{
    auto listed = [&list](const Kag_BodyElement* e) { return std::find(list.begin(), list.end(), e) != list.end(); };
    auto keep = [&listed](KtDArray<Kag_BodyElement*>& l, int n, bool byAddress) {
        KtDArray<Kag_BodyElement*> kept;
        for (int i = 0; i < n; ++i)
            if (!listed(l[i]))
                kept.append(l[i]);
        // The two draw lists come out sorted by address, while the elements array keeps its order.
        if (byAddress)
            std::sort(kept.begin(), kept.end());
        return kept;
    };
    KtDArray<Kag_BodyElement*> kept = keep(elements, elementCount, false);
    transparentElements = keep(transparentElements, transparentElements.count(), true);
    opaqueElements = keep(opaqueElements, opaqueElements.count(), true);
    int capacity = elements.count();
    // The array keeps its capacity, and the slots beyond the kept elements become null.
    for (int i = 0; i < capacity; ++i)
        elements[i] = i < kept.count() ? kept[i] : nullptr;
    elementCount = kept.count();
    // The vertex arrays go first, because render elements may point at the elements deleted next.
    freeVertexArrays();
    for (Kag_BodyElement* e : list)
        delete e;
}

// Looks at the materials that elements and bones carry themselves; an overrideMaterial is not
// considered.
bool KagBody::usesMaterial(const KagMaterial* m) const
{
    for (int i = 0; i < elementCount; ++i)
        if (elements[i]->material == m)
            return true;
    for (const KagBone& b : bones)
        if (b.material == m)
            return true;
    return false;
}

bool KagBody::findElementWithoutMaterial(int* type) const
{
    for (int i = 0; i < elementCount; ++i) {
        if (!elements[i]->material) {
            if (type)
                *type = elements[i]->type;
            return true;
        }
    }
    return false;
}

// Lists each material once in order of first use, bones before elements. An element or bone
// without a material adds a null entry, so callers must test for it.
void KagBody::listMaterials(KtDArray<KagMaterial*>& out) const
{
    out.clear();
    auto add = [&out](KagMaterial* m) {
        if (std::find(out.begin(), out.end(), m) == out.end())
            out.append(m);
    };
    for (const KagBone& b : bones)
        add(b.material);
    for (int i = 0; i < elementCount; ++i)
        add(elements[i]->material);
}

// While a colour is set, it alone decides transparency in updateElementLists and the materials'
// flags are ignored, so the lists have to be sorted again.
void KagBody::setColor(int packed)
{
    colour.set(packed);
    for (KagBone& b : bones)
        b.colour.set(packed);
    refreshElementLists();
}

void KagBody::clearColor()
{
    if (colour.isNull())
        return;
    colour.setNull();
    for (KagBone& b : bones)
        b.colour.setNull();
    refreshElementLists();
}

// With noRefresh the draw lists keep their old sorting until the caller has them updated. Bones
// take the override only if onBones is set.
void KagBody::setMaterial(KagMaterial* m, bool onBones, bool noRefresh)
{
    if (m == overrideMaterial)
        return;
    overrideMaterial = m;
    if (onBones)
        for (KagBone& b : bones)
            b.overrideMaterial = m;
    if (noRefresh)
        return;
    bool transparent = m && m->transparent;
    // A refresh rebuilds the vertex arrays, so it runs only if the list that the new material
    // should empty still holds something. An opaque material on a body with five opaque and no
    // transparent elements rebuilds nothing.
    const KtDArray<Kag_BodyElement*>& emptied = transparent ? opaqueElements : transparentElements;
    if (emptied.count() > 0)
        refreshElementLists();
}

void KagBody::clearMaterial(bool keepLists)
{
    if (!overrideMaterial)
        return;
    bool change = false;
    if (!keepLists) {
        KtDArray<KagMaterial*> used;
        listMaterials(used);
        bool anyTransparent = false;
        for (const KagMaterial* m : used)
            anyTransparent = anyTransparent || (m && m->transparent);
        // The lists were sorted by the override, so they are redone if the body's own materials
        // differ from it in transparency: a transparent override over purely opaque materials
        // gives true. This must be read before the override is cleared below.
        change = anyTransparent != overrideMaterial->transparent;
    }
    overrideMaterial = nullptr;
    for (KagBone& b : bones)
        b.overrideMaterial = nullptr;
    if (change)
        refreshElementLists();
}

void KagBody::updateElementLists(KagRebuildTracker& tracker)
{
    // Both lists get room for all elements, since any split is possible, and are cut to their real
    // lengths after the loop.
    transparentElements.setSize(elementCount);
    opaqueElements.setSize(elementCount);
    int nt = 0, no = 0;
    // A translucent body colour makes every element transparent: the
    // opaque pass does not draw such a body.
    const bool translucent = colourIsTranslucent();
    for (int i = 0; i < elementCount; ++i) {
        Kag_BodyElement* e = elements[i];
        bool transparent = translucent;
        const KagMaterial* m = overrideMaterial ? overrideMaterial : e->material;
        // Without a body colour, a material marked transparent is only a candidate. Alpha 0.5
        // makes the element transparent; at alpha 1.0 a textured element follows its
        // hasTransparency, and an untextured one stays opaque.
        if (colour.isNull() && m && m->transparent) {
            if (materialAlpha(*m) < 1.0f)
                transparent = true;
            else if (e->type == Kag_BodyElement::TEXTURED_POLYGON)
                transparent = static_cast<const KagTexturedPolygon*>(e)->hasTransparency;
            else if (e->type == Kag_BodyElement::TEXTURED_TMESH)
                transparent = static_cast<const KagTexturedTMesh*>(e)->hasTransparency;
        }
        if (transparent)
            transparentElements[nt++] = e;
        else
            opaqueElements[no++] = e;
    }
    transparentElements.setSize(nt);
    opaqueElements.setSize(no);
    // The rebuild comes last because the lists must be final by then.
    rebuildVertexArrays(tracker);
}

// Children are finished before this body's mark is set, because the mark is built from theirs.
// Marks of bodies above this one are not touched, so start at the root or use refreshElementLists.
void KagBody::updateTransparencyLists(KagRebuildTracker& tracker)
{
    updateElementLists(tracker);
    for (KagBody* c : children)
        c->updateTransparencyLists(tracker);
    updateSubtreeTransparent();
}

// Reads only the direct children's marks, which must already be up to date; callers therefore work
// from the bottom up.
void KagBody::updateSubtreeTransparent()
{
    bool any = transparentElements.count() > 0 || hasTransparentBones();
    for (const KagBody* c : children)
        any = any || c->subtreeTransparent;
    subtreeTransparent = any;
}

void KagBody::updateTransparencyLists()
{
    KagRebuildTracker tracker;
    updateTransparencyLists(tracker);
}

// Sorts only this body's elements again. Children keep their lists and marks, which the upward
// walk reads.
void KagBody::refreshElementLists()
{
    KagRebuildTracker tracker;
    updateElementLists(tracker);
    // The passes skip subtrees by these marks, so an override or colour that
    // changes the lists during a draw must reach them.
    for (KagBody* b = this; b; b = b->mParent)
        b->updateSubtreeTransparent();
}

// Collects the chain upward and then reverses it, so the root comes first and body last: 0, 3, 7
// for body 7 under 3 under 0. It ends at id 0 or at a body without a parent; a null body gives an
// empty list.
void KagBodyChain(const KaGenericBody* body, KtDArray<const KaGenericBody*>& list)
{
    list.clear();
    KtDArray<const KaGenericBody*> upward;
    for (const KaGenericBody* b = body; b; b = b->id() != 0 ? b->parent() : nullptr)
        upward.append(b);
    list.setSize(upward.count());
    for (int i = 0; i < upward.count(); ++i)
        list[i] = upward[upward.count() - 1 - i];
}

// Takes the last body that both root-first chains share. Chains 0, 3, 7 and 0, 3, 9 give 3, and if
// one body lies above the other the upper one is returned. Chains with different roots, or a null
// body, give null.
const KaGenericBody* KagFindCommonAncestor(const KaGenericBody* a, const KaGenericBody* b)
{
    KtDArray<const KaGenericBody*> ca, cb;
    KagBodyChain(a, ca);
    KagBodyChain(b, cb);
    const KaGenericBody* common = nullptr;
    for (int i = 0; i < ca.count() && i < cb.count() && ca[i] == cb[i]; ++i)
        common = ca[i];
    return common;
}

const KaGenericBody* KagFindCommonAncestor(const KtArray<const KaGenericBody*>& bodies)
{
    if (bodies.count() == 0)
        return nullptr;
    // Folds the pairwise search over the list and stops once nothing is shared. A single body is
    // its own result.
    const KaGenericBody* result = bodies[0];
    for (int i = 1; i < bodies.count() && result; ++i)
        result = KagFindCommonAncestor(result, bodies[i]);
    return result;
}

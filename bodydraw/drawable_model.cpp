/*
 * Owns the bodies, materials and lights of a drawable model and keeps the references between them
 * consistent while they are added, removed or renumbered. A body's id is its slot in bodies, with
 * the root in slot 0, and a material's id is its slot plus one; empty slots are null, so the loops
 * test for that. reset builds the root and the axis materials, addBody hangs bodies below it, and
 * drawing and vertex visits start at the root and do nothing without one. prepareLights sets up
 * the lights and compiles the material lists before drawing.
 */
#include "bodydraw/drawable_model.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/body_element.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_light.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "graphics/texture.h"
#include "model/material.h"
#include "model/muscle.h"
#include "motion/body_scaling.h"
#include "toolkit/message_list.h"

#include <ostream>

namespace {
// enableLights hands out indices 0 to 6, one fewer than setupGL accepts.
constexpr int kMaxGLLights = 7;

// Deletes what the list points at, last first, and empties it.
template <class T> void deleteAll(KtList<T*>& list)
{
    while (list.count() > 0) {
        // The removed cell is a heap box around the pointer, so the object and the box are deleted
        // separately.
        T** box = static_cast<T**>(list.remove(list.lastLive()));
        delete *box;
        delete box;
    }
    list.clear();
}
} // namespace

KagModel::KagModel() = default;

KagModel::~KagModel()
{
    clear();
    mTag = 0;
}

void KagModel::clear()
{
    muscles.clear();
    deleteAll(lights);
    deleteAll(lightingModels);
    // Bodies go before the materials, since their elements hold pointers to them.
    for (KagBody* b : bodies)
        delete b;
    bodies.clear();
    bodyCount = 0;
    for (KagSliderGroup* g : sliderGroups)
        delete g;
    sliderGroups.clear();
    empty = true;
    delete undoScalings;
    undoScalings = nullptr;
    mUnscaledPoints.clear();
    for (KagMaterial* m : axisMaterials)
        delete m;
    axisMaterials.clear();
    for (KagMaterial* m : materials)
        delete m;
    materials.clear();
}

// Expects a cleared model: the root and axis slots are overwritten without deleting what they
// held.
void KagModel::reset()
{
    auto* root = new KagBody;
    root->setId(0);
    root->setName("ReferenceSystemZero");
    root->model = this;
    root->updateRestGlobalMatrices();
    bodies.setSize(1);
    bodies[0] = root;
    // Makes room for ids 1 to 100 up front; addBody grows the array for higher ones.
    bodies.setSize(101);

    axisMaterials.setSize(3);
    for (int i = 0; i < 3; ++i) {
        auto* m = new KagMaterial;
        auto* diffuse = static_cast<Ka_MatRGBAttr*>(m->addDiffuseAttr());
        // Axis 0 becomes red, axis 1 green and axis 2 blue.
        diffuse->r = i == 0 ? 1.0f : 0.0f;
        diffuse->g = i == 1 ? 1.0f : 0.0f;
        diffuse->b = i == 2 ? 1.0f : 0.0f;
        axisMaterials[i] = m;
    }
}

// Lookups and queries.

KagBody* KagModel::getBody(int id) const { return id >= 0 && id < bodies.count() ? bodies[id] : nullptr; }

KagBody* KagModel::findBody(const char* name) const
{
    for (KagBody* b : bodies)
        if (b && !b->name()->isNull() && *b->name() == name)
            return b;
    return nullptr;
}

// Looks up by position, so id 1 is slot 0. This relies on each id being slot plus one, as
// addMaterial sets it.
KagMaterial* KagModel::getMaterial(int id) const
{
    return id >= 1 && id <= materials.count() ? materials[id - 1] : nullptr;
}

int KagModel::materialIdByName(const KtStr& name) const
{
    for (const KagMaterial* m : materials)
        if (m && m->name == name)
            return m->id();
    return -1;
}

int KagModel::highestMaterialId() const
{
    int highest = 0;
    for (const KagMaterial* m : materials)
        if (m && m->id() > highest)
            highest = m->id();
    return highest;
}

int KagModel::countMaterials() const
{
    int n = 0;
    for (const KagMaterial* m : materials)
        n += m != nullptr;
    return n;
}

void KagModel::listMaterials(KtList<KagMaterial*>& list) const
{
    for (KagMaterial* m : materials)
        if (m)
            list.append(m);
}

void KagModel::findMaterials(const char* name, KtList<KagMaterial*>& list) const
{
    for (KagMaterial* m : materials)
        if (m && m->name == name)
            list.append(m);
}

bool KagModel::checkMaterials() const
{
    for (const KtDArray<KagMaterial*>* array : {&axisMaterials, &materials})
        for (const KagMaterial* m : *array)
            if (m && !m->isValid())
                return false;
    return true;
}

// Slot 0 belongs to the root and is skipped. With slots 0, 1 and 3 taken the answer is 2; with no
// gap it is the array's size, and addBody then grows the array by one.
int KagModel::firstFreeBodyId() const
{
    if (bodies.count() > 1)
        for (int i = 1; i < bodies.count(); ++i)
            if (!bodies[i])
                return i;
    return bodies.count();
}

void KagModel::topLevelBodies(KtDArray<KagBody*>& out) const
{
    for (KagBody* b : bodies)
        if (b && b->parentId() == 0)
            out.append(b);
}

void KagModel::collectBodyNames(std::set<KtStr>& names) const
{
    for (const KagBody* b : bodies)
        if (b && b->id() != 0)
            names.insert(*b->name());
}

bool KagModel::hasElements() const
{
    for (const KagBody* b : bodies)
        if (b && b->elementCount > 0)
            return true;
    return false;
}

bool KagModel::hasBones() const
{
    for (const KagBody* b : bodies)
        if (b && b->bones.count() > 0)
            return true;
    return false;
}

// Reads the flag stored on the root and does not recompute it.
bool KagModel::hasTransparentParts() const { return bodies.count() > 0 && bodies[0] && bodies[0]->subtreeTransparent; }

bool KagModel::isValid() const { return bodies.count() > 0 && bodies[0] && bodies[0]->isValid(); }

bool KagModel::texturesChanged() const
{
    for (const KagMaterial* m : materials)
        if (m)
            for (const KgTexture* t : m->textures)
                if (t->fileChanged())
                    return true;
    return false;
}

void KagModel::refreshTextures()
{
    for (KagMaterial* m : materials)
        if (m)
            for (KgTexture* t : m->textures)
                t->refreshTime();
}

// Materials and drawing.

void KagModel::compileLists()
{
    for (KagMaterial* m : axisMaterials)
        m->compileLists();
    // A material that has a list is passed over, so a change to it shows only if its list is
    // deleted first. The axis materials are rebuilt on every call.
    for (KagMaterial* m : materials)
        if (m && m->displayList == 0)
            m->compileLists();
}

void KagModel::deleteLists()
{
    for (KagMaterial* m : axisMaterials)
        m->deleteLists();
    for (KagMaterial* m : materials)
        if (m && m->displayList != 0)
            m->deleteLists();
}

bool KagModel::setMaterialAlpha(float a)
{
    bool changed = false;
    // Only materials without a list are touched, so this has an effect before compileLists or
    // after deleteLists. setAlpha stands left of the || so that it still runs once changed is
    // true.
    for (KagMaterial* m : materials)
        if (m && m->displayList == 0)
            changed = m->setAlpha(a) || changed;
    return changed;
}

bool KagModel::clearMaterialAlpha()
{
    bool changed = false;
    // Override materials of bodies are cleared whether or not they have a list, unlike the model's
    // own materials below.
    for (KagBody* b : bodies)
        if (b && b->overrideMaterial)
            changed = b->overrideMaterial->clearAlpha() || changed;
    for (KagMaterial* m : materials)
        if (m && m->displayList == 0)
            changed = m->clearAlpha() || changed;
    return changed;
}

bool KagModel::hasMaterialAlpha() const
{
    for (const KagBody* b : bodies)
        if (b && b->overrideMaterial && !b->overrideMaterial->alpha.isNull())
            return true;
    for (const KagMaterial* m : materials)
        if (m && m->displayList == 0 && !m->alpha.isNull())
            return true;
    return false;
}

void KagModel::clearBodyMaterials()
{
    for (KagBody* b : bodies)
        if (b)
            b->clearMaterial(false);
}

void KagModel::updateTransparencyLists()
{
    if (bodies.count() == 0 || !bodies[0])
        return;
    KagRebuildTracker tracker;
    bodies[0]->updateTransparencyLists(tracker);
}

void KagModel::draw(const KagBodyDrawContext& ctx)
{
    if (bodies.count() > 0 && bodies[0])
        bodies[0]->drawTree(ctx, true);
}

void KagModel::draw()
{
    KagBodyDrawContext ctx;
    draw(ctx);
}

void KagModel::setRootMatrix(const KtCoordSystem& m)
{
    if (bodies.count() > 0 && bodies[0])
        bodies[0]->multiplyDrawMatrix(m);
}

// Fills the first gap, so the id of a deleted material is given out again: with slots 0 and 2
// taken, the new one gets slot 1 and id 2. The id copied from the source is replaced, so callers
// must use the returned one.
int KagModel::addMaterial(const KaMaterial& material)
{
    int slot = 0;
    while (slot < materials.count() && materials[slot])
        ++slot;
    if (slot == materials.count())
        materials.setSize(slot + 1);
    auto* m = new KagMaterial(material);
    m->setId(slot + 1);
    materials[slot] = m;
    return slot + 1;
}

void KagModel::deleteMaterial(int id)
{
    for (KagMaterial*& m : materials) {
        if (m && m->id() == id) {
            delete m;
            // The slot stays as a gap, because closing it would shift the ids of later materials.
            // Whether a body still uses the material is not asked here; materialUsed tells.
            m = nullptr;
            return;
        }
    }
}

bool KagModel::materialUsedByBody(int id, int bodyId) const
{
    const KagBody* b = getBody(bodyId);
    const KagMaterial* m = getMaterial(id);
    return b && m && b->usesMaterial(m);
}

bool KagModel::materialUsed(int id) const
{
    const KagMaterial* m = getMaterial(id);
    if (!m)
        return false;
    for (const KagBody* b : bodies)
        if (b && b->usesMaterial(m))
            return true;
    return false;
}

void KagModel::deleteUnusedMaterials()
{
    for (KagMaterial*& m : materials) {
        if (m && !materialUsed(m->id())) {
            delete m;
            m = nullptr;
        }
    }
}

// Body structure.

void KagModel::linkUnder(KagBody* body, KagBody* parent)
{
    // The link comes first, so that the parent is in place when the rest matrices are updated.
    parent->addChild(body);
    body->model = parent->model;
    body->updateRestGlobalMatrices();
}

// The parent must not be null and the id must be a free, non-negative one, as firstFreeBodyId
// gives. The slot is filled before linking.
KagBody* KagModel::addBody(KagBody* parent, int id)
{
    auto* b = new KagBody;
    b->setId(id);
    // The body keeps a pointer to the model's array, so the model must outlive it and stay at its
    // address.
    b->axisMaterials = &axisMaterials;
    if (id >= bodies.count())
        bodies.setSize(id + 1);
    bodies[id] = b;
    linkUnder(b, parent);
    // The root is not counted, since reset does not add to this.
    ++bodyCount;
    return b;
}

void KagModel::dropTrailingNullBodies()
{
    // Slots for root, body, null, null shrink to two. Gaps in the middle stay, because ids are
    // positions.
    int n = bodies.count();
    while (n > 0 && !bodies[n - 1])
        --n;
    bodies.setSize(n);
}

// An unknown id and the root are ignored. Everything that refers to the body goes first: its
// muscles, other bodies' flex effects on it, its children's links and its parent's link. The body
// itself is deleted last, because those steps still use it.
void KagModel::removeBody(int id)
{
    KagBody* b = getBody(id);
    if (!b || id == 0)
        return;
    KagBody* p = b->parent();
    KtDLListCursor cursor(muscles);
    for (cursor.toFirst(); !cursor.atEnd(); cursor.next()) {
        KaMuscle** box = static_cast<KaMuscle**>(cursor.data());
        if ((*box)->usesBody(id)) {
            // The muscle is freed while its box still holds the pointer, and the box only after it
            // has left the list.
            delete *box;
            cursor.remove();
            delete box;
        }
    }
    for (KagBody* x : bodies) {
        if (!x || x == b)
            continue;
        x->removeFlexEffectsOfBody(id);
        // Children move up to the removed body's parent. In a chain 1, 2, 3, removing 2 leaves 3
        // under 1.
        if (x->parentId() == id && p) {
            b->removeChild(x->id());
            linkUnder(x, p);
        }
    }
    if (p)
        p->removeChild(id);
    bodies[id] = nullptr;
    dropTrailingNullBodies();
    delete b;
    --bodyCount;
}

// Does nothing for an unknown body, the root, a new id below 1 or one already taken. Changing 3 to
// 7 points the children of 3 at 7, grows the array to at least 8 slots, empties slot 3 and fills
// slot 7.
void KagModel::changeBodyId(int oldId, int newId)
{
    KagBody* b = getBody(oldId);
    if (!b || oldId == 0 || newId <= 0 || getBody(newId))
        return;
    for (KagBody* x : bodies)
        if (x && x != b && x->parentId() == oldId)
            x->setParentId(newId);
    if (newId >= bodies.count())
        bodies.setSize(newId + 1);
    bodies[oldId] = nullptr;
    b->setId(newId);
    bodies[newId] = b;
    dropTrailingNullBodies();
    // Runs after setId, because moveFlexWeights recognises the moved body by its new id. The
    // parent is the same before and after, so it is passed twice.
    moveFlexWeights(b->parentId(), oldId, b->parentId(), newId);
    for (KaMuscle* m : KtListRange<KaMuscle*>(muscles))
        m->replaceBodyId(oldId, newId);
}

void KagModel::moveFlexWeights(int oldFlexBody, int from, int newFlexBody, int to)
{
    for (int i = 1; i < bodies.count(); ++i) {
        KagBody* b = bodies[i];
        if (!b)
            continue;
        // The moved body gets the caller's old and new flex bodies; for the others the flex body
        // is their own parent on both sides.
        if (b->id() == to)
            b->moveFlexWeights(oldFlexBody, from, newFlexBody, to);
        else
            b->moveFlexWeights(b->parentId(), from, b->parentId(), to);
    }
}

// Bodies in bulk.

void KagModel::visitVertices(KagVertexVisitor& visitor)
{
    if (bodies.count() > 0 && bodies[0])
        bodies[0]->visitVertices(visitor);
}

void KagModel::clearElements()
{
    for (KagBody* b : bodies)
        if (b)
            b->clearElements();
}

void KagModel::clearGeometry()
{
    for (KagBody* b : bodies) {
        if (b) {
            b->clearElements();
            b->removeBones();
        }
    }
}

void KagModel::updateBones()
{
    for (KagBody* b : bodies)
        if (b)
            b->updateBones();
}

void KagModel::setBoneSides(int n)
{
    for (KagBody* b : bodies)
        if (b)
            b->setBoneSides(n);
}

bool KagModel::checkElementLists() const
{
    // Live elements with a live material over live vertices, as the body's
    // own check asks of its lists.
    auto listOk = [](const Kag_BodyElement* const* list, int n) {
        for (int i = 0; i < n; ++i) {
            const Kag_BodyElement* e = list[i];
            if (!e || !Kag_BodyElement::isValid(*e) || !e->material)
                return false;
            int count = 0;
            // An element for which no vertex array is returned passes on its own tag and material
            // alone.
            if (KagVertex* const* vs = KagElementVertices(*e, count))
                for (int k = 0; k < count; ++k)
                    if (!vs[k]->isValid())
                        return false;
        }
        return true;
    };
    // The main list is checked up to elementCount, the two sorted lists up to their own counts.
    for (const KagBody* b : bodies) {
        if (b
            && (!listOk(b->elements.items(), b->elementCount)
                || !listOk(b->transparentElements.items(), b->transparentElements.count())
                || !listOk(b->opaqueElements.items(), b->opaqueElements.count())))
            return false;
    }
    return true;
}

void KagModel::printBounds(std::ostream& out) const
{
    for (KagBody* b : bodies)
        if (b)
            b->printBounds(out);
}

// Lights.

int KagModel::countLightsOn() const
{
    int n = 0;
    for (const KagLight* l : KtListRange<KagLight*>(lights))
        n += l->on;
    return n;
}

void KagModel::enableLights()
{
    int index = 0;
    for (KagLight* l : KtListRange<KagLight*>(lights)) {
        // Lights that are off use up no index: on, off, on gives indices 0 and 1. The warning
        // comes at the eighth light that is on.
        if (!l->on)
            continue;
        if (index == kMaxGLLights) {
            KtPushWarning("Too many lights are on.  Ignoring extra lights.");
            return;
        }
        l->setupGL(index++);
    }
}

void KagModel::forEachLight(const std::function<void(KagLight&)>& visit)
{
    for (KagLight* l : KtListRange<KagLight*>(lights))
        visit(*l);
}

void KagModel::releaseLights()
{
    for (KagLight* l : KtListRange<KagLight*>(lights))
        l->releaseGLId();
}

// Needs a current GL context, as it sets GL lights and creates display lists.
void KagModel::prepareLights()
{
    for (KagLight* l : KtListRange<KagLight*>(lights))
        l->acquireGLId();
    enableLights();
    compileLists();
}

void KagGlobalRestMatrices(const KagModel& model, KtArray<KtCoordSystem>& out)
{
    // One slot per body id; the root's slot and those of missing bodies keep the default value.
    out = KtArray<KtCoordSystem>(model.bodies.count());
    // A parent's slot is filled before its children's: walk the tree.
    KtDArray<KagBody*> stack;
    if (model.bodies.count() > 0 && model.bodies[0])
        for (KagBody* c : model.bodies[0]->children)
            stack.append(c);
    while (stack.count() > 0) {
        KagBody* b = stack[stack.count() - 1];
        stack.setSize(stack.count() - 1);
        const int p = b->parentId();
        KtCoordSystem m;
        b->getTransform(m);
        // A body directly under the root keeps its own transform, so the root's is not applied. If
        // body 1 hangs under body 2, slot 2 is filled first and then combined into slot 1, which a
        // loop in id order would get wrong.
        if (p > 0 && p < out.count())
            KtMultiplyCoordSystems(m, m, out[p]);
        if (b->id() >= 0 && b->id() < out.count())
            out[b->id()] = m;
        // Pushed only after this body's slot is written, which is what lets the children read it.
        for (KagBody* c : b->children)
            stack.append(c);
    }
}

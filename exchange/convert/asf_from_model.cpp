/*
 * Turns a model whose bodies carry bones into ASF skeletons. The children of body 0, or one body
 * given by name, become roots, and a recursive walk adds the bones for the bodies below them. Each
 * step hands down the body's global frame and the point where its bone ends; a child that starts
 * elsewhere gets a dummy bone in between. Dummies carry negative ids during the walk and get their
 * final ones once the roots are done. Errors go to gMessageList, where Failed looks to decide
 * whether to stop.
 */
#include "exchange/convert/asf_from_model.h"

#include "exchange/asf.h"
#include "model/body.h"
#include "model/bone.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/mapping.h"
#include "toolkit/coord_system.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cmath>

namespace {

// Origins closer together than this count as the same point, so rounding does not bring in dummy
// bones.
const float kTolerance = 1e-4f;
const char* const kStrayBody = "stray_element_body";

float Length(const KtPoint& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

KtPoint Minus(const KtPoint& a, const KtPoint& b) { return KtPoint(a.x - b.x, a.y - b.y, a.z - b.z); }

// Needs both tests: a warning moves the top without being an error, and an error that was already
// pending must not count by itself.
bool Failed(const KtMessage* top) { return gMessageList.top() != top && gMessageList.errorPending(); }

// Euler angles for the axis sequence 3, 2, 1: the inverse of an ASF axis
// in the order X, Y, Z.
KtArray<float> AxisAngles(const KtCoordSystem& m)
{
    const int axes[3] = {3, 2, 1};
    float angles[3];
    m.getEulerAngles(angles, axes);
    KtArray<float> out(3);
    for (int i = 0; i < 3; ++i)
        out[i] = angles[i];
    return out;
}

KtArray<int> XYZ()
{
    KtArray<int> order(3);
    order[0] = 1, order[1] = 2, order[2] = 3;
    return order;
}

// A simple transform on variable 0 is locked and yields no DOF.
bool IsDriven(const KaUnlockedTransform& t) { return t.isCombination() || t.sysVar() != 0; }

} // namespace

KtPoint KaBodyOrigin(const KaBody& body) { return body.transform().translation(); }

void KaASFDofsFromBodyMap(KaASFDofGroup& out, const KaMapping& mapping, const KaBody& body)
{
    const KaUnlockedBodyMap* map = body.id() < mapping.numBodyMaps() ? mapping.bodyMap(body.id()) : nullptr;
    if (!map)
        return;
    for (const KaUnlockedTransform* t : *map)
        if (t->isTranslation() && IsDriven(*t))
            out.append(1 + int(t->axis));
    // The reversal mirrors KaBuildBodyMapFromASFNode, which appends rotations in reverse DOF
    // order: a list with z, y, x gives the codes 4, 5, 6, and reading these back gives z, y, x
    // again.
    for (int i = map->count() - 1; i >= 0; --i) {
        const KaUnlockedTransform* t = (*map)[i];
        if (t->isRotation() && IsDriven(*t))
            out.append(4 + int(t->axis));
    }
    if (map->xScaleSysVar > 0)
        out.append(8);
    if (map->yScaleSysVar > 0)
        out.append(9);
    if (map->zScaleSysVar > 0)
        out.append(10);
}

// The frame of body is global, and end is the end of its bone in the body's own coordinates. Right
// below a root, parent is null and the root supplies the axes instead. A parent must already be
// stored in the skeleton, because its firstChild is set here.
void KaAddBodyChildBones(KaASF& skeleton, const KaModel& model, const KaMapping& mapping, const KaBody& body,
    const KtCoordSystem& global, const KtPoint& end, KaASFRoot* root, KaASFBone* parent)
{
    const KtMessage* top = gMessageList.top();
    KtMatrix3 rotation;
    global.getRotation(rotation);
    for (int i = 0; i < body.numChildren(); ++i) {
        const KaBody* child = body.child(i);
        if (!child || *child->name() == kStrayBody)
            continue;
        KaASFBone* above = parent;
        const KtPoint gap = Minus(KaBodyOrigin(*child), end);
        // With end at (0,0,0) and the child at (3,0,4) the gap is 5 long and the unit vector (0.6,
        // 0, 0.8), which the rotation then turns into a global direction.
        if (Length(gap) >= kTolerance) {
            KaASFBone dummy;
            KtStr dummyName = *child->name() + "_dummy";
            // Body names are checked too, since bodies not yet walked become bones under their own
            // names. For "hand" the tries are hand_dummy, hand_dummy1, hand_dummy2 and so on.
            for (int n = 1; skeleton.findBone(dummyName.c_str()) || model.findBody(dummyName.c_str()); ++n)
                dummyName.format("%s_dummy%d", child->name()->c_str(), n);
            dummy.name = dummyName;
            dummy.length = Length(gap);
            const KtPoint unit(gap.x / dummy.length, gap.y / dummy.length, gap.z / dummy.length);
            KtPoint d;
            rotation.transformVector(d, unit);
            dummy.direction[0] = d.x, dummy.direction[1] = d.y, dummy.direction[2] = d.z;
            if (parent) {
                dummy.axis = parent->axis;
                dummy.axisOrder = parent->axisOrder;
            } else {
                // In a root, orientation holds the angles and axis holds their order.
                dummy.axis = root->orientation;
                dummy.axisOrder = root->axis;
            }
            dummy.dofs.setCodes(KtArray<int>());
            // A temporary id that cannot meet a positive body id. KaASFFromModelRoots replaces it
            // after the walk.
            dummy.id = -child->id();
            skeleton.addBoneCopy(dummy);
            // The links have to go on the skeleton's own bone; the local dummy is gone after this
            // block.
            KaASFBone* copy = skeleton.findBoneById(dummy.id);
            copy->parent = parent;
            copy->root = root;
            if (parent && !parent->firstChild)
                parent->firstChild = copy;
            KtPushWarning("The dummy bone \"%s\" was added because body \"%s\" has multiple children that do not "
                          "have the same origin.",
                dummyName.c_str(), body.name()->c_str());
            above = copy;
        }
        KtPoint f(0.0f, 0.0f, 0.0f);
        bool usable = true;
        if (child->bones().count() == 0) {
            // An end body without bones is accepted: f stays at the origin and the bone gets
            // length 0.
            if (child->numChildren() > 0) {
                KtPushError("Bodies that are not root or end bodies must contain at least one bone.");
                usable = false;
            }
        } else {
            // The first bone that starts at exactly zero is taken; kTolerance plays no part here.
            const KaBone* chosen = nullptr;
            for (int b = 0; b < child->bones().count() && !chosen; ++b) {
                const KtPoint& s = child->bones()[b]->first;
                if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f)
                    chosen = child->bones()[b];
            }
            if (!chosen) {
                KtPushError(KtStr("No bone begins at (0,0,0) on body ") + *child->name() + ".");
                usable = false;
            } else {
                if (child->bones().count() > 1)
                    KtPushWarning("Body \"%s\" contains more than one bone.  Disregarding bones not starting at "
                                  "(0,0,0).",
                        child->name()->c_str());
                f = chosen->second;
            }
        }
        if (usable) {
            KtCoordSystem g;
            KtMultiplyCoordSystems(g, child->transform(), global);
            // If the child's own children share one origin, the bone is made to end there, or each
            // of them would need a dummy. With f at (0,0,5) and two children at (0,0,6), the mean
            // is (0,0,6) and f moves to it. A single child is its own mean, so the end follows it.
            if (child->numChildren() > 0) {
                KtPoint mean(0.0f, 0.0f, 0.0f);
                for (int k = 0; k < child->numChildren(); ++k) {
                    const KtPoint o = KaBodyOrigin(*child->child(k));
                    mean = KtPoint(mean.x + o.x, mean.y + o.y, mean.z + o.z);
                }
                const float n = float(child->numChildren());
                mean = KtPoint(mean.x / n, mean.y / n, mean.z / n);
                bool common = true;
                for (int k = 0; k < child->numChildren(); ++k)
                    common = common && Length(Minus(KaBodyOrigin(*child->child(k)), mean)) < kTolerance;
                if (common && Length(Minus(f, mean)) >= kTolerance) {
                    KtPushWarning("The endpoint of the bone for body '%s' has been moved to prevent extra dummy "
                                  "bones from being created.",
                        child->name()->c_str());
                    f = mean;
                }
            }
            KaASFBone bone;
            // A zero vector has no direction and would divide by zero below, so the x axis stands
            // in.
            if (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f) {
                bone.direction[0] = 1.0f;
                bone.length = 0.0f;
            } else {
                bone.length = Length(f);
                KtMatrix3 gr;
                g.getRotation(gr);
                KtPoint d;
                // Directions are stored in global coordinates, while f is in the child's own.
                gr.transformVector(d, f);
                const float l = Length(d);
                bone.direction[0] = d.x / l, bone.direction[1] = d.y / l, bone.direction[2] = d.z / l;
            }
            bone.id = child->id();
            bone.name = *child->name();
            bone.axisOrder = XYZ();
            bone.axis = AxisAngles(g);
            KaASFDofsFromBodyMap(bone.dofs, mapping, *child);
            skeleton.addBoneCopy(bone);
            // The bone must be stored before this call, which receives it as the parent of the
            // next level.
            KaAddBodyChildBones(skeleton, model, mapping, *child, g, f, root, skeleton.findBoneById(child->id()));
        }
        // An unusable child has pushed an error and has no bone to link, so the walk must leave
        // before the lookup. The levels above see the same error and leave too.
        if (Failed(top))
            return;
        KaASFBone* own = skeleton.findBoneById(child->id());
        own->parent = above;
        own->root = root;
        if (above && !above->firstChild)
            above->firstChild = own;
    }
}

void KaASFFromModelRoots(KaASF& out, const char* name, const KaModel& model, const KaMapping& mapping,
    const std::vector<int>& rootIds, int version)
{
    out.version = version;
    out.name = name;
    out.documentation = KtStr();
    out.mass = KaASFHeader().mass;
    out.length = KaUnitSpec {1.0f, true, 4};
    out.angle = KaUnitSpec {1.0f, true, 1};
    // Bodies with children need a bone unless they hang directly below body 0. This is checked
    // before a root is added, so a failure leaves only the header fields set.
    for (const KaBody* b : model.bodies) {
        if (!b || b->id() < 1 || b->bones().count() > 0 || *b->name() == kStrayBody || b->numChildren() == 0)
            continue;
        if (b->parent() && b->parent()->id() == 0)
            continue;
        KtPushError("Body '%s' does not have an associated bone.", b->name()->c_str());
        return;
    }
    for (int id : rootIds) {
        const KaBody* body = id >= 0 && id < model.bodies.count() ? model.bodies[id] : nullptr;
        if (!body) {
            KtPushError("Cannot locate root body in model.");
            return;
        }
        KaASFRoot root;
        root.name = version == 1 ? KtStr("root") : *body->name();
        root.id = id;
        const KtPoint p = KaBodyOrigin(*body);
        root.position[0] = p.x, root.position[1] = p.y, root.position[2] = p.z;
        root.axis = XYZ();
        root.orientation = AxisAngles(body->transform());
        KaASFDofsFromBodyMap(root.dofs, mapping, *body);
        // Bones keep a pointer to their root, so it is allocated separately and stays put when the
        // vector grows.
        out.roots.push_back(new KaASFRoot(root));
        KaAddBodyChildBones(
            out, model, mapping, *body, body->transform(), KtPoint(0.0f, 0.0f, 0.0f), out.roots.back(), nullptr);
        // An error ends the walk below this root; the others are still built.
    }
    // This waits until the roots are walked, so the new ids lie above the ids in use: if the
    // highest is 12, the dummies become 13, 14 and so on, in bone order.
    int next = std::max(out.maxRootId(), out.maxBoneId()) + 1;
    for (KaASFBone* b : out.bones)
        if (b->id < 0)
            b->id = next++;
}

void KaASFFromModelRoot(
    KaASF& out, const char* name, const KaModel& model, const KaMapping& mapping, int rootId, int version)
{
    KaASFFromModelRoots(out, name, model, mapping, std::vector<int>(1, rootId), version);
}

void KaBuildASFFromModel(const KaModel& model, const KaMapping& mapping, const char* name, const char* rootName,
    int version, std::vector<KaASF>& out, std::vector<int>* rootIds)
{
    if (rootName) {
        const KaBody* body = model.findBody(rootName);
        if (!body) {
            KtPushError("Root body name '%s' not found in model file.", rootName);
            return;
        }
        // Earlier contents of out are replaced. A named root may be any body, not just a child of
        // body 0.
        out.assign(1, KaASF());
        KaASFFromModelRoot(out[0], name, model, mapping, body->id(), version);
        return;
    }
    std::vector<int> roots;
    if (const KaBody* zero = model.body(0))
        for (int i = 0; i < zero->numChildren(); ++i)
            if (zero->child(i))
                roots.push_back(zero->child(i)->id());
    if (roots.empty()) {
        KtPushError("There are no root bodies in the given mdl/dof data.");
        return;
    }
    // Filled before the skeletons are built, so after a failure it can hold more entries than out.
    if (rootIds)
        *rootIds = roots;
    if (version != 1) {
        out.assign(1, KaASF());
        KaASFFromModelRoots(out[0], name, model, mapping, roots, version);
        return;
    }
    out.assign(roots.size(), KaASF());
    const KtMessage* top = gMessageList.top();
    for (size_t i = 0; i < roots.size(); ++i) {
        KaASFFromModelRoot(out[i], name, model, mapping, roots[i], version);
        // The failed skeleton stays as the last entry: a failure at index 1 of 5 leaves two.
        if (Failed(top)) {
            // No skeleton is made after a failed one.
            out.resize(i + 1);
            return;
        }
    }
}

/*
 * Builds the camera as a model, a mapping and a motion, recognizes each of them, and reads or
 * writes camera settings in single frames. One body table feeds both model and mapping: the basic
 * form uses its first three bodies and variables 1 to 9, the full form all five and variables 1 to
 * 13. The frame accessors go from body id and DOF through the mapping to a variable, and from
 * there to the frame's value. Mappings are recognized by building a reference mapping and
 * comparing with it, motions by their variable count alone.
 */
#include "motion/camera_model.h"

#include "model/body.h"
#include "model/material.h"
#include "model/model.h"
#include "modeldata/model_data.h"
#include "modeldata/model_to_model_data.h"
#include "motion/body_map.h"
#include "motion/frame.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/coord_system.h"
#include "toolkit/rotation.h"

namespace {

// One row of the camera skeleton. A 0 in sysVars means that no variable drives that DOF.
struct CameraBody {
    int id;
    const char* name;
    int parentId;
    int sysVars[6]; // tx, ty, tz, rx, ry, rz
};

// The order matters: the pose comes first because the others hang from it and the loops over the
// remaining bodies start at index 1. The basic camera is the first three rows, so a row inserted
// among them changes both forms.
const CameraBody kCameraBodies[] = {
    {1, "CameraPose", 0, {1, 2, 3, 4, 5, 6}},
    {2, "CameraFilmBack", 1, {7, 8, 0, 0, 0, 0}},
    {3, "CameraFocalLength", 1, {9, 0, 0, 0, 0, 0}},
    {4, "CameraImageOffset", 1, {10, 11, 0, 0, 0, 0}},
    {5, "CameraImageScale", 1, {12, 13, 0, 0, 0, 0}},
};

int cameraBodyCount(bool basic) { return basic ? 3 : 5; }

// The hood lies on the negative z side and widens from 1.65275 to 2.99378 in half width; the box
// behind it reaches to z 8.35096.
const float kCameraVertices[20][3] = {
    {-2.99378f, -2.00471f, -3.99089f},
    {2.99378f, -2.00471f, -3.99089f},
    {-2.99378f, 2.00471f, -3.99089f},
    {2.99378f, 2.00471f, -3.99089f},
    {-1.65275f, -1.27f, -2.25904f},
    {1.65275f, -1.27f, -2.25904f},
    {-1.65275f, 1.27f, -2.25904f},
    {1.65275f, 1.27f, -2.25904f},
    {-2.38021f, -2.21916f, -0.00481838f},
    {2.38021f, -2.21916f, -0.00481838f},
    {-1.65275f, -1.27f, -0.00481838f},
    {1.65275f, -1.27f, -0.00481838f},
    {-1.65275f, 1.27f, -0.00481838f},
    {1.65275f, 1.27f, -0.00481838f},
    {-2.38021f, 3.92378f, -0.00481838f},
    {2.38021f, 3.92378f, -0.00481838f},
    {-2.38021f, -2.21916f, 8.35096f},
    {2.38021f, -2.21916f, 8.35096f},
    {-2.38021f, 3.92378f, 8.35096f},
    {2.38021f, 3.92378f, 8.35096f},
};

// Corners are numbered from 1, so 13 means the row at index 12 of kCameraVertices.
const int kCameraQuads[17][4] = {
    {13, 14, 8, 7},
    {5, 6, 12, 11},
    {12, 6, 8, 14},
    {5, 11, 13, 7},
    {7, 8, 4, 3},
    {8, 6, 2, 4},
    {6, 5, 1, 2},
    {5, 7, 3, 1},
    {19, 15, 9, 17},
    {10, 16, 20, 18},
    {18, 17, 9, 10},
    {18, 20, 19, 17},
    {20, 16, 15, 19},
    {9, 15, 13, 11},
    {15, 16, 14, 13},
    {16, 10, 12, 14},
    {10, 9, 11, 12},
};

const char* const kCameraAttributes[] = {"focus", "f_stop", "shutter_angle", "shutter_time", "near_clip", "far_clip"};

// Camera defaults of variables 1 to 13.
const float kCameraDefaults[13] = {0, 0, 0, 0, 0, 0, 23.495f, 15.0899f, 35.0f, 0, 0, 1.0f, 1.0f};

KaMaterial cameraMaterial()
{
    KaMaterial material;
    material.id = 2;
    // The material group in KaFillCameraModel refers to the material by this name, so both must
    // change together.
    material.name = "camera";
    const float grey = 0.082353f;
    material.addAttribute(KaMatEmissionAttr(0.0f, 0.0f, 0.0f));
    material.addAttribute(KaMatAmbientAttr(grey, grey, grey));
    material.addAttribute(KaMatDiffuseAttr(grey, grey, grey));
    material.addAttribute(KaMatSpecularAttr(grey, grey, grey));
    material.addAttribute(KaMatShininessAttr(8.43f));
    return material;
}

// Six simple transforms in DOF order; vars holds the variable of DOF d at d-1.
KaUnlockedBodyMap cameraBodyMap(int bodyId, const int (&order)[6], const int (&vars)[6])
{
    KtList<int> dofs, ids;
    for (int i = 0; i < 6; ++i) {
        dofs.append(order[i]);
        ids.append(vars[i]);
    }
    return KaUnlockedBodyMap(bodyId, dofs, ids);
}

// The variable of one DOF (1 tx .. 6 rz) of a body map; 0 when absent.
int sysVarOf(const KaMapping& mapping, int bodyId, int dof)
{
    const KaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    if (!map)
        return 0;
    switch (dof) {
    case 1: return map->getTxSysVar();
    case 2: return map->getTySysVar();
    case 3: return map->tzSysVar();
    case 4: return map->rxSysVar();
    case 5: return map->rySysVar();
    default: return map->rzSysVar();
    }
}

void setValue(KaFrame& frame, const KaMapping& mapping, int bodyId, int dof, float value)
{
    // Variable ids count from 1 and frame values from 0: film back width is variable 7 and lands
    // in values[6]. An unbound DOF gives 0 and is dropped without notice, as is an id beyond the
    // frame, such as image offset variable 10 in a frame of nine values.
    int id = sysVarOf(mapping, bodyId, dof);
    if (id >= 1 && id <= frame.values.count())
        frame.values[id - 1].value = value;
}

float getValue(const KaFrame& frame, const KaMapping& mapping, int bodyId, int dof, float fallback)
{
    // The same range test as in setValue, but here the caller's fallback stands in for a value the
    // mapping or frame lacks.
    int id = sysVarOf(mapping, bodyId, dof);
    if (id >= 1 && id <= frame.values.count())
        return frame.values[id - 1].value;
    return fallback;
}

// The mapping checks below compare only the KaMapping part with ==, so the lock flag and the
// locked ids are compared here.
bool sameLocks(const KaLockableMapping& a, const KaLockableMapping& b)
{
    return a.locks.enabled == b.locks.enabled && a.locks.ids == b.locks.ids;
}

} // namespace

// Works in two passes: bodies and material are put into the model and converted to model data,
// then the mesh is added to that data and the model is rebuilt from it.
void KaFillCameraModel(KaModel& model, bool basic)
{
    model.addReferenceBody();
    for (int i = 0; i < cameraBodyCount(basic); ++i) {
        const CameraBody& b = kCameraBodies[i];
        model.addBody(b.id, b.parentId, b.name, KtCoordSystem());
    }
    model.addMaterial(cameraMaterial());

    KaModelData data;
    // Bodies and material have to be in the model by now, because the model is cleared below and
    // only what data holds comes back.
    KaModelToModelData(data, model, 1);
    KaMDVertices vertices;
    vertices.name = "camera_vertices";
    for (const auto& v : kCameraVertices)
        vertices.coordinates.append(KtPoint(v[0], v[1], v[2]));
    data.addVertices(vertices);

    KaMDMaterialGroup group;
    group.materialName = "camera";
    for (const auto& quad : kCameraQuads) {
        for (int corner : quad)
            group.polygons.indices.append(corner);
        // Each offset is the index count after its quad, so it marks the polygon's end: 4, 8 and
        // so on up to 68 for the 17 quads.
        group.polygons.offsets.append((unsigned long)group.polygons.indices.count());
    }
    KaMDGeometry geometry;
    // The geometry finds its body and its vertices by name, so these strings must equal those in
    // kCameraBodies and in the vertices added above.
    geometry.bodyName = "CameraPose";
    geometry.verticesName = "camera_vertices";
    geometry.addMaterialGroup(group);
    data.addGeometry(geometry);

    model.clear();
    data.toModel(model);
}

void KaBuildCameraModel(KaModel& model) { KaFillCameraModel(model, false); }

void KaBuildBasicCameraModel(KaModel& model) { KaFillCameraModel(model, true); }

// Names and parents must fit in either mode. Strict also demands the exact body count and the ids
// of the table; without it, extra bodies and other ids are accepted.
bool KaIsCameraModel(const KaModel* model, bool strict, bool basic)
{
    if (!model)
        return false;
    if (strict && model->countBodies() != cameraBodyCount(basic))
        return false;
    const KaBody* pose = model->findBody("CameraPose");
    if (!pose || pose->parentId() != 0 || (strict && pose->id() != 1))
        return false;
    for (int i = 1; i < cameraBodyCount(basic); ++i) {
        const CameraBody& b = kCameraBodies[i];
        const KaBody* body = model->findBody(b.name);
        // The parent is compared with the id found for the pose rather than with 1, so a
        // renumbered camera still passes when strict is off.
        if (!body || body->parentId() != pose->id() || (strict && body->id() != b.id))
            return false;
    }
    return true;
}

void KaAddCameraBodyMaps(KaMapping& mapping, bool basic, int rotationOrder)
{
    // An order code beyond the six known ones is taken as zyx.
    if (rotationOrder < KtEulerXYZ || rotationOrder > KtEulerZYX)
        rotationOrder = KtEulerZYX;
    KtArray<int> axes = KtRotationOrderAxes(KtEulerOrder(rotationOrder));
    const CameraBody& pose = kCameraBodies[0];
    // Translations come first, then the rotations in the requested order; adding 3 turns axis 1, 2
    // or 3 into DOF 4, 5 or 6.
    KaUnlockedBodyMap poseMap = cameraBodyMap(1, {1, 2, 3, axes[0] + 3, axes[1] + 3, axes[2] + 3}, pose.sysVars);
    for (const char* name : kCameraAttributes) {
        if (poseMap.findAttribute(name))
            continue;
        KaBodyMapAttribute attribute;
        attribute.name = name;
        // Variable ids start at 1, so -1 leaves the attribute unbound.
        attribute.sysVar = -1;
        attribute.type = KaBodyMapAttribute::Double;
        poseMap.attributes.append(attribute);
    }
    mapping.addBodyMap(poseMap);
    // The other bodies keep a fixed DOF order, so rotationOrder affects the pose alone.
    for (int i = 1; i < cameraBodyCount(basic); ++i) {
        const CameraBody& b = kCameraBodies[i];
        mapping.addBodyMap(cameraBodyMap(b.id, {1, 2, 3, 6, 5, 4}, b.sysVars));
    }
}

void KaAddCameraBodyMaps(KaMapping& mapping, int rotationOrder) { KaAddCameraBodyMaps(mapping, false, rotationOrder); }

void KaMakeCameraMapping(KaLockableMapping& mapping, int rotationOrder) { KaSetCameraMapping(mapping, rotationOrder); }

void KaSetCameraMapping(KaLockableMapping& mapping, int rotationOrder)
{
    KaMapping camera;
    KaAddCameraBodyMaps(camera, rotationOrder);
    // The cast assigns only the KaMapping part, so the locks need the reset that follows;
    // otherwise the mapping's earlier locks would remain.
    static_cast<KaMapping&>(mapping) = camera;
    mapping.locks = KaSysVarLocks();
}

const KaLockableMapping& KaGetStandardCameraMapping()
{
    // Built once on first use and not deleted, so the returned reference stays valid until the
    // process ends.
    static const KaLockableMapping* standard = [] {
        KaMapping basic;
        KaAddCameraBodyMaps(basic, true, KtEulerZYX);
        return new KaLockableMapping(basic);
    }();
    return *standard;
}

bool KaIsStandardCameraMapping(const KaLockableMapping* mapping)
{
    if (!mapping)
        return false;
    const KaLockableMapping& standard = KaGetStandardCameraMapping();
    return static_cast<const KaMapping&>(*mapping) == standard && sameLocks(*mapping, standard);
}

bool KaIsStandardCameraMapping(const KaMapping* mapping)
{
    if (!mapping)
        return false;
    // The copy supplies the lock set that the overload above needs for its comparison.
    KaLockableMapping copy(*mapping);
    return KaIsStandardCameraMapping(&copy);
}

bool KaIsCameraMapping(const KaMapping* mapping)
{
    if (!mapping || mapping->numBodyMaps() < 2 || !mapping->bodyMap(1))
        return false;
    KtArray<int> axes(3, 0);
    mapping->bodyMap(1)->rotationAxesOfFirstSix(axes);
    KaLockableMapping camera;
    // The rotation order is read from the pose map and used for the reference, so a camera mapping
    // is recognized in whichever order it was made. The reference has all five bodies, unlike the
    // standard mapping with three.
    KaMakeCameraMapping(camera, KtEulerOrderFromAxes(axes));
    KaLockableMapping copy(*mapping);
    return static_cast<const KaMapping&>(copy) == camera && sameLocks(copy, camera);
}

int KaStandardCameraSysVarCount() { return KaGetStandardCameraMapping().numSysVars; }

int KaCameraSysVarCount()
{
    KaLockableMapping camera;
    KaMakeCameraMapping(camera, KtEulerZYX);
    return camera.numSysVars;
}

// 9 is the highest variable of the basic camera bodies, and 13 in the next test that of the full
// set.
bool KaIsStandardCameraMotion(const KaMotion* motion) { return motion && motion->sysVarCount() == 9; }

bool KaIsCameraMotion(const KaMotion* motion) { return motion && motion->sysVarCount() == 13; }

void KaMakeCameraMotion(KaMotion& motion, int firstId, int lastId)
{
    // Both ends are included, so 5 to 8 gives 4 frames; a reversed range gives an empty motion.
    int count = lastId >= firstId ? lastId - firstId + 1 : 0;
    motion = KaMotion(13, count);
    for (int i = 0; i < motion.frameCount(); ++i)
        for (int k = 0; k < 13; ++k)
            motion.frame(i)->values[k].value = kCameraDefaults[k];
    // Moves the ids from 1 to count up to the requested start: with first id 5 and 4 frames, a
    // shift of 4 turns 1 to 4 into 5 to 8.
    if (firstId > 1 && count > 0)
        motion.shiftFrameIds(1, count, firstId - 1);
}

void KaExtendToCameraMotion(KaMotion& motion)
{
    motion.setSysVarCount(13);
    for (int i = 0; i < motion.frameCount(); ++i) {
        KaFrame* frame = motion.frame(i);
        if (frame->values.count() >= 13) {
            // Variables 12 and 13 are the image scale, whose neutral value is 1 and not 0. They
            // are overwritten even if the motion already had 13 variables.
            frame->values[11].value = 1.0f;
            frame->values[12].value = 1.0f;
        }
    }
}

void KaSetCameraPose(KaFrame& frame, const KaMapping& mapping, const KtPoint& translation, const KtPoint& rotation)
{
    const float values[6] = {translation.x, translation.y, translation.z, rotation.x, rotation.y, rotation.z};
    // Values are assigned by DOF, so rotation.x goes to the variable of rx whatever the rotation
    // order of the mapping.
    for (int dof = 1; dof <= 6; ++dof)
        setValue(frame, mapping, 1, dof, values[dof - 1]);
}

void KaSetCameraFilmBack(KaFrame& frame, const KaMapping& mapping, float width, float height)
{
    setValue(frame, mapping, 2, 1, width);
    setValue(frame, mapping, 2, 2, height);
}

void KaGetCameraFilmBack(const KaFrame& frame, const KaMapping& mapping, float& width, float& height)
{
    // Without a bound variable the width reads as 23.495 and the height as 15.0899, the same
    // defaults that a new camera motion gets.
    width = getValue(frame, mapping, 2, 1, kCameraDefaults[6]);
    height = getValue(frame, mapping, 2, 2, kCameraDefaults[7]);
}

void KaSetCameraFocalLength(KaFrame& frame, const KaMapping& mapping, float focalLength)
{
    setValue(frame, mapping, 3, 1, focalLength);
}

void KaGetCameraFocalLength(const KaFrame& frame, const KaMapping& mapping, float& focalLength)
{
    focalLength = getValue(frame, mapping, 3, 1, kCameraDefaults[8]);
}

void KaSetCameraImageOffset(KaFrame& frame, const KaMapping& mapping, float x, float y)
{
    // The standard mapping has no body 4, so with it both calls do nothing and the getter below
    // returns 0 for x and y.
    setValue(frame, mapping, 4, 1, x);
    setValue(frame, mapping, 4, 2, y);
}

void KaGetCameraImageOffset(const KaFrame& frame, const KaMapping& mapping, float& x, float& y)
{
    x = getValue(frame, mapping, 4, 1, 0.0f);
    y = getValue(frame, mapping, 4, 2, 0.0f);
}

void KaSetCameraImageScale(KaFrame& frame, const KaMapping& mapping, float x, float y)
{
    setValue(frame, mapping, 5, 1, x);
    setValue(frame, mapping, 5, 2, y);
}

void KaGetCameraImageScale(const KaFrame& frame, const KaMapping& mapping, float& x, float& y)
{
    // The fallback is 1, so a camera without image scale variables reads as unscaled.
    x = getValue(frame, mapping, 5, 1, 1.0f);
    y = getValue(frame, mapping, 5, 2, 1.0f);
}

#include "scene/anim_sources.h"

#include "bodydraw/drawable_model.h"
#include "exchange/bvh.h"
#include "exchange/convert/bvh_convert.h"
#include "exchange/convert/htr_convert.h"
#include "exchange/htr.h"
#include "model/model.h"
#include "modeldata/model_data.h"
#include "motion/anim_data.h"
#include "motion/body_scaling.h"
#include "motion/camera_model.h"
#include "motion/error_mark.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "scene/anim.h"
#include "scene/anim_loading.h"
#include "scene/camera.h"
#include "toolkit/path.h"
#include "wavefront/obj_model.h"
#include "wavefront/skin_geometry.h"
#include "wavefront/skin_import.h"

#include <memory>

namespace {

const char* const kCameraName = "[camera]";

// What one build makes; whatever is not handed over is freed.
struct Built {
    std::unique_ptr<KagModel> model;
    std::unique_ptr<KaLockableMapping> mapping;
    std::unique_ptr<KaMotion> motion;
    std::unique_ptr<KaBodyScalingSet> scalings;

    // Hands everything to the node.
    void install(KagAnim& anim)
    {
        anim.setModel(model.get());
        anim.setMapping(mapping.get());
        anim.setMotion(motion.get());
        if (scalings) {
            anim.setScalings(&scalings->scalings);
            KagAdoptScalingSet(anim, scalings.get());
            if (model)
                model->setScalings(*scalings);
        }
        model.release();
        mapping.release();
        motion.release();
        scalings.release();
    }

    // The motion is dropped when it cannot feed every variable of the
    // mapping.
    void checkMotionAgainstMapping(const char* format)
    {
        if (motion && mapping && motion->sysVarCount() < mapping->numSysVars) {
            KtPushWarning(format, mapping->numSysVars, motion->sysVarCount());
            motion.reset();
        }
    }
};

float wavefrontUnitsFactor(const KtStr& units)
{
    if (units == "ft")
        return 12.0f;
    if (units == "mm")
        return 0.03937008f;
    if (units == "cm")
        return 0.39370078f;
    if (units == "m")
        return 39.37008f;
    return 1.0f; // absent, empty, "in" and anything else
}

bool buildOwnModel(Built& out, const KtStr& name, KagAnimSources& sources)
{
    KaErrorMark mark;
    out.model = std::make_unique<KagModel>();
    if (name == kCameraName) {
        KagBuildCameraModel(*out.model);
        return !mark.errorSince();
    }
    KaModelData data;
    data.readFile(KtResolveCompressedName(name.c_str()).c_str(), false);
    if (mark.errorSince())
        return false;
    std::unique_ptr<KaModelData> unexpanded;
    if (data.isEmpty() && data.includes.count() > 0)
        unexpanded = std::make_unique<KaModelData>(data);
    data.processIncludes();
    if (mark.errorSince())
        return false;
    out.model->build(data);
    if (mark.errorSince())
        return false;
    sources.includedModelData = unexpanded.release();
    return true;
}

bool buildOwnMapping(Built& out, const KtStr& name, KagAnimSources& sources)
{
    KaErrorMark mark;
    out.mapping = std::make_unique<KaLockableMapping>();
    if (name == kCameraName) {
        KaAddCameraBodyMaps(*out.mapping, 5);
        return !mark.errorSince();
    }
    out.mapping->readFile(name, false);
    if (mark.errorSince())
        return false;
    std::unique_ptr<KaMapping> unexpanded;
    if (out.mapping->bodyMaps.count() == 0 && out.mapping->includes.count() > 0)
        unexpanded = std::make_unique<KaMapping>(*out.mapping);
    out.mapping->mergeIncludes();
    if (mark.errorSince())
        return false;
    sources.includedMapping = unexpanded.release();
    return true;
}

// A motion that cannot be read only costs a warning.
void readOwnMotion(Built& out, const KtStr& name)
{
    KaErrorMark mark;
    out.motion = std::make_unique<KaMotion>();
    out.motion->readFile(KtResolveCompressedName(name.c_str()).c_str());
    if (mark.errorSince()) {
        mark.warnSince();
        out.motion.reset();
    }
}

// Scalings that cannot be read only cost a warning too.
void readOwnScalings(Built& out, const KtStr& name, KagAnimSources& sources)
{
    KaErrorMark mark;
    out.scalings = std::make_unique<KaBodyScalingSet>();
    out.scalings->readFile(name.c_str(), false);
    std::unique_ptr<KaBodyScalingSet> unexpanded;
    if (!mark.errorSince()) {
        if (out.scalings->scalingCount == 0 && out.scalings->includes.count() > 0)
            unexpanded = std::make_unique<KaBodyScalingSet>(*out.scalings);
        out.scalings->loadIncludes();
    }
    if (mark.errorSince()) {
        mark.warnSince();
        out.scalings.reset();
        return;
    }
    sources.includedScalings = unexpanded.release();
}

// The OBJ file as the only body of a model, its lengths by the
// description's WAVEFRONT_OBJ_UNITS.
bool buildSkinModel(Built& out, const KaAnimData& data)
{
    KaErrorMark mark;
    const KtStr& path = data.skinFile.path;
    KaWFModel obj;
    KaReadWavefrontFiles(obj, path.c_str(), false);
    if (mark.errorSince())
        return false;
    KaModel model;
    KaBody* reference = model.addReferenceBody();
    KaBody* body = model.addBody(1, reference->id(), KtPathBaseName(path.c_str()).c_str(), KtCoordSystem());
    KaAddWavefrontGeometry(model, body->id(), obj, true, false, wavefrontUnitsFactor(data.getWavefrontObjUnits()));
    if (mark.errorSince())
        return false;
    out.model = std::make_unique<KagModel>();
    out.model->build(model);
    return !mark.errorSince();
}

bool buildOwnFiles(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    Built built;
    if (!data.modelFile.path.isNull() && !buildOwnModel(built, data.modelFile.path, sources))
        return false;
    if (!data.mappingFile.path.isNull() && !buildOwnMapping(built, data.mappingFile.path, sources))
        return false;
    if (!data.motionFile.path.isNull())
        readOwnMotion(built, data.motionFile.path);
    if (!data.scalingFile.path.isNull())
        readOwnScalings(built, data.scalingFile.path, sources);
    if (!built.model && !data.skinFile.path.isNull()) {
        if (!buildSkinModel(built, data))
            return false;
        sources.skinModel = true;
    }
    built.checkMotionAgainstMapping(
        "There are more variables in the mapping (%d) than in the motion (%d).  The Motion was not loaded.");
    built.install(anim);
    return true;
}

const char* const kExchangeMotionDropped =
    "There are more variables in the mapping (%d) than in the motion (%d).  Motion was not loaded.";

// Model, mapping and motion filled by an import, the description's skin
// added to the model, then the drawable model.
template <class Import>
bool buildImported(Built& out, const KaAnimData& data, Import import)
{
    KaErrorMark mark;
    KaModel model;
    out.mapping = std::make_unique<KaLockableMapping>();
    out.motion = std::make_unique<KaMotion>();
    import(model, *out.mapping, *out.motion);
    if (mark.errorSince())
        return false;
    if (!data.skinFile.path.isNull()) {
        // A skin that cannot be imported leaves the model without it: the
        // import turns only its last message into a warning, so turn the
        // rest of what it said too.
        KaErrorMark skinMark;
        KaImportSkinFile(model, data.skinFile.path.c_str(), KtStr(), "", "", "", data.getSkinToInchesFactor(1.0f),
                         "", nullptr, true, false);
        skinMark.warnSince();
    }
    out.model = std::make_unique<KagModel>();
    out.model->build(model);
    if (mark.errorSince())
        return false;
    out.checkMotionAgainstMapping(kExchangeMotionDropped);
    return true;
}

bool buildFromHTR(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    if (data.htrFile.path.isNull())
        return true;
    KaErrorMark mark;
    KaHTR htr;
    htr.readFile(data.htrFile.path.c_str());
    if (mark.errorSince())
        return false;
    Built built;
    if (!buildImported(built, data, [&](KaModel& model, KaMapping& mapping, KaMotion& motion) {
            KaImportHTR(model, mapping, motion, htr);
        }))
        return false;
    built.install(anim);
    sources.htrHeader = new KaHTRHeader(htr);
    sources.htrHierarchy = new KtList<KtStrPair>;
    for (const KtStrPair& pair : KtListRange<KtStrPair>(htr.hierarchy))
        sources.htrHierarchy->append(pair);
    return true;
}

bool buildFromBVH(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    sources.bvhFrameTime = 0.0f;
    if (data.bvhFile.path.isNull())
        return true;
    KaErrorMark mark;
    KaBVH bvh;
    bvh.readFile(data.bvhFile.path.c_str());
    if (mark.errorSince())
        return false;
    Built built;
    if (!buildImported(built, data, [&](KaModel& model, KaMapping& mapping, KaMotion& motion) {
            KaImportBVH(model, mapping, motion, bvh, true, 1.0f);
        }))
        return false;
    built.install(anim);
    sources.bvhFrameTime = bvh.frameTime;
    return true;
}

// The node's model and mapping as the exporters want them; false with an
// error when the node lacks them.
bool exportInputs(KaModel& model, KagAnim& anim, const char* format)
{
    if (!anim.model() || !anim.mapping()) {
        KtPushError("Unable to save the motion as %s: the animation has no model or no mapping.", format);
        return false;
    }
    anim.model()->toModel(model);
    return true;
}

void saveAsHTR(KaMotion& motion, const KtStr& path, KagAnim& anim, const KagAnimSources& sources,
               const KtStr& comment)
{
    if (!sources.htrHeader || !sources.htrHierarchy) {
        KtPushError("Unable to save the motion as HTR: the animation was not built from an HTR file.");
        return;
    }
    KaModel model;
    if (!exportInputs(model, anim, "HTR"))
        return;
    KaHTRHeader header = *sources.htrHeader;
    header.numFrames = motion.frameCount();
    KaErrorMark mark;
    KaHTR htr;
    KaExportHTR(htr, header, *sources.htrHierarchy, model, *anim.mapping(), motion);
    if (!mark.errorSince())
        htr.writeFile(path.c_str(), comment.c_str());
}

void saveAsBVH(KaMotion& motion, const KtStr& path, KagAnim& anim, const KagAnimSources& sources)
{
    KaModel model;
    if (!exportInputs(model, anim, "BVH"))
        return;
    KaErrorMark mark;
    KaBVH bvh;
    KaExportBVH(bvh, model, *anim.mapping(), motion, false, false, sources.bvhFrameTime, 1.0f, true);
    if (!mark.errorSince())
        bvh.writeFile(path.c_str());
}

} // namespace

KagAnimSources::~KagAnimSources()
{
    delete htrHeader;
    delete htrHierarchy;
    delete includedModelData;
    delete includedMapping;
    delete includedScalings;
}

bool KagBuildWithSources(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    bool ok = true;
    switch (data.type) {
    case KaAnimData::kVantoType: ok = buildOwnFiles(anim, data, sources); break;
    case KaAnimData::kAsfType:
        KtPushError("ASF type animations are not supported.");
        ok = false;
        break;
    case KaAnimData::kHtrType: ok = buildFromHTR(anim, data, sources); break;
    case KaAnimData::kBvhType: ok = buildFromBVH(anim, data, sources); break;
    default: break;
    }
    if (ok)
        anim.updateFrameRate();
    return ok;
}

void KagSaveAnimMotion(KaMotion& motion, const KtStr& path, KagAnim& anim, const KaAnimData& data,
                       const KagAnimSources& sources, const KtStr& comment)
{
    switch (data.type) {
    case KaAnimData::kVantoType: motion.writeFile(path.c_str()); break;
    case KaAnimData::kAsfType: KtPushError("Saving motions as AMC files is not supported."); break;
    case KaAnimData::kHtrType: saveAsHTR(motion, path, anim, sources, comment); break;
    case KaAnimData::kBvhType: saveAsBVH(motion, path, anim, sources); break;
    default: KtPushError("Unable to save the motion of an animation of type %d.", data.type); break;
    }
}

/*
 * Builds an animation node's model, mapping, motion and scalings from the files its description
 * names, and writes an edited motion back in the same format. KagBuildWithSources picks a builder
 * by the description's type. The builder collects its parts in a Built, watches for errors through
 * a KaErrorMark, and installs the parts only once nothing can fail any more, so a failed build
 * leaves the node untouched. What a later export needs from the files, such as the skeleton,
 * headers and frame time, goes to KagAnimSources, which owns it and is passed again to
 * KagSaveAnimMotion.
 */
#include "scene/anim_sources.h"

#include "bodydraw/drawable_model.h"
#include "exchange/amc.h"
#include "exchange/asf.h"
#include "exchange/bvh.h"
#include "exchange/convert/amc_export.h"
#include "exchange/convert/amc_import.h"
#include "exchange/convert/amc_timecodes.h"
#include "exchange/convert/asf_mapping.h"
#include "exchange/convert/asf_model.h"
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

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Given in place of a file name, this selects the built-in camera model or camera body maps, and
// no file is read.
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
        // The node gets raw pointers, and a part that was not built is passed as null. The owners
        // let go only at the end because the scalings and the model are still used in between.
        anim.setModel(model.get());
        anim.setMapping(mapping.get());
        anim.setMotion(motion.get());
        if (scalings) {
            // The node receives an address inside the set, so the set has to live on;
            // KagAdoptScalingSet hands it over for that reason.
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
    // mapping; true when it was.
    bool checkMotionAgainstMapping(const char* format)
    {
        // Surplus variables in the motion do no harm: a mapping of 60 accepts a motion of 60 or
        // 62, while one of 58 is dropped. With no motion or no mapping there is nothing to
        // compare.
        if (!motion || !mapping || motion->sysVarCount() >= mapping->numSysVars)
            return false;
        // The warning reads the motion's count, so it has to come before the reset.
        KtPushWarning(format, mapping->numSysVars, motion->sysVarCount());
        motion.reset();
        return true;
    }
};

// Inches per unit of the OBJ file, so a length of 2 in metres becomes about 78.74 inches.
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
    // Processing the includes changes data, so a file made up of includes alone is copied
    // beforehand to keep its short form. A file with content of its own needs no copy.
    std::unique_ptr<KaModelData> unexpanded;
    if (data.isEmpty() && data.includes.count() > 0)
        unexpanded = std::make_unique<KaModelData>(data);
    data.processIncludes();
    if (mark.errorSince())
        return false;
    out.model->build(data);
    if (mark.errorSince())
        return false;
    // Handed over last, so that on the earlier returns the copy is freed and sources keeps no
    // trace of a failed model.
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
    // As with the model, a mapping that consists only of includes is copied before mergeIncludes
    // fills it.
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
        // Downgrading the errors lets the build go on, and the null motion is what the later steps
        // test for.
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
    // Includes are followed only if the file itself was read without error. Errors from either
    // step end in the same place below, where the set is discarded and the include-only copy is
    // freed on return.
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
    // The OBJ geometry goes to body 1, which hangs under the reference body and is named after the
    // file.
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
    // The order matters at two points: the skin is considered once it is known whether a model
    // file was given, and the motion is checked once the mapping is there. A bad model, mapping or
    // skin fails the build, while a bad motion or scaling file does not.
    Built built;
    if (!data.modelFile.path.isNull() && !buildOwnModel(built, data.modelFile.path, sources))
        return false;
    if (!data.mappingFile.path.isNull() && !buildOwnMapping(built, data.mappingFile.path, sources))
        return false;
    if (!data.motionFile.path.isNull())
        readOwnMotion(built, data.motionFile.path);
    if (!data.scalingFile.path.isNull())
        readOwnScalings(built, data.scalingFile.path, sources);
    // A model file takes precedence, and the skin file is then not read here.
    if (!built.model && !data.skinFile.path.isNull()) {
        if (!buildSkinModel(built, data))
            return false;
        sources.skinModel = true;
    }
    // The result can be ignored because nothing else kept here depends on the motion, unlike the
    // AMC header in buildFromASF.
    built.checkMotionAgainstMapping(
        "There are more variables in the mapping (%d) than in the motion (%d).  The Motion was not loaded.");
    built.install(anim);
    return true;
}

const char* const kExchangeMotionDropped
    = "There are more variables in the mapping (%d) than in the motion (%d).  Motion was not loaded.";

// Model, mapping and motion filled by an import, the description's skin
// added to the model, then the drawable model.
template <class Import> bool buildImported(Built& out, const KaAnimData& data, Import import)
{
    KaErrorMark mark;
    KaModel model;
    out.mapping = std::make_unique<KaLockableMapping>();
    out.motion = std::make_unique<KaMotion>();
    import(model, *out.mapping, *out.motion);
    // Tested before the skin is read, so that a failed import ends the build while a failed skin
    // does not.
    if (mark.errorSince())
        return false;
    if (!data.skinFile.path.isNull()) {
        // A skin that cannot be imported leaves the model without it: the
        // import turns only its last message into a warning, so turn the
        // rest of what it said too.
        KaErrorMark skinMark;
        KaImportSkinFile(model, data.skinFile.path.c_str(), KtStr(), "", "", "", data.getSkinToInchesFactor(1.0f), "",
            nullptr, true, false);
        skinMark.warnSince();
    }
    // The drawable model is built from the finished KaModel, so the skin has to be in it by now.
    out.model = std::make_unique<KagModel>();
    out.model->build(model);
    // The skin's errors have become warnings by this point, so what shows up here comes from
    // building the drawable model.
    if (mark.errorSince())
        return false;
    out.checkMotionAgainstMapping(kExchangeMotionDropped);
    return true;
}

// The skeleton file's numbers are lengths in units of 1 / scale inches.
float skeletonScale(const KaASF& asf)
{
    const float inches = asf.length.toInches(1.0f);
    // If one unit is half an inch, the scale is 2. A length that is zero or negative falls back to
    // 1 and so avoids a division by zero.
    return inches > 0.0f ? 1.0f / inches : 1.0f;
}

// One flag per skin the skeleton can take (its own skins, and from version
// 2.1 on the description's further skins after them): the description's
// selection, else the first skin.
KtArray<bool> skinSelection(const KaASF& asf, const KaAnimData& data)
{
    const int count
        = asf.version == 1 ? int(asf.skinFiles.size()) : int(asf.skins.size()) + data.additionalSkins.count();
    KtArray<bool> selected(count, false);
    // With two skins of its own and one further skin there are three flags; a selection of 0, 2
    // and 5 sets the first and the last, and 5 is ignored. A selection that is given but empty
    // leaves every skin off, which differs from giving none.
    if (data.enabledSkinsGiven) {
        for (int index : data.enabledSkins)
            if (index >= 0 && index < count)
                selected[index] = true;
    } else if (count > 0) {
        selected[0] = true;
    }
    return selected;
}

// The drawable model of a model built from the skeleton, and the mapping of
// the skeleton.
bool buildSkeletonModel(Built& out, const KaModel& model, const KaASF& skeleton)
{
    // The common last step for skeletons with and without skins. It has a mark of its own, so
    // messages from the caller's earlier steps do not count against it.
    KaErrorMark mark;
    out.model = std::make_unique<KagModel>();
    out.model->build(model);
    if (mark.errorSince())
        return false;
    out.mapping = std::make_unique<KaLockableMapping>();
    KaBuildMappingFromASF(*out.mapping, skeleton, true);
    return !mark.errorSince();
}

// The skeleton's bodies with the selected skins.
bool buildSkinnedSkeletonModel(Built& out, const KaASF& asf, const KaAnimData& data)
{
    KaErrorMark mark;
    const KtArray<bool> selection = skinSelection(asf, data);
    // Copied in the description's order, because the flags from skinSelection after the skeleton's
    // own skins refer to these by position.
    const std::vector<KaASFSkin> moreSkins(data.additionalSkins.begin(), data.additionalSkins.end());
    KaModel model;
    KaBuildModelFromSkeleton(
        model, asf, nullptr, &moreSkins, &selection, data.getSkinToInchesFactor(skeletonScale(asf)), true);
    // A skin that cannot be imported leaves its reader's errors below its
    // warning: only an error on top fails, and the rest becomes warnings.
    if (mark.errorSince() && gMessageList.errorPending())
        return false;
    // Done before the next step, so that a skin that failed is reported and the skeleton is still
    // built.
    mark.warnSince();
    return buildSkeletonModel(out, model, asf);
}

// The bodies of a skeleton that came without skins, and a body for
// elements of no bone.
bool buildBareSkeletonModel(Built& out, const KaASF& skeleton)
{
    KaErrorMark mark;
    KaModel model;
    KaBuildBodiesFromASF(model, skeleton);
    if (mark.errorSince()) {
        KtPushError("Unable to build model.");
        return false;
    }
    // The new id is the number of bodies so far and the parent is body 0. With ids 0 to 19 in use
    // it becomes 20, which relies on the ids having no gaps.
    model.addBody(model.bodies.count(), 0, "stray_element_body", KtCoordSystem());
    return !mark.errorSince() && buildSkeletonModel(out, model, skeleton);
}

// The skeleton an AMC brings along: the file its header names, else the
// one embedded in it.
const KaASF* amcSkeleton(const KaAMC& amc)
{
    return amc.header.asfFileSkeleton ? amc.header.asfFileSkeleton.get() : amc.header.referenceSkeleton.get();
}

std::unique_ptr<KaAMCHeader> newAMCHeader()
{
    const KaUnitSpec none {1.0f, true, 0};
    return std::make_unique<KaAMCHeader>(none, none, none);
}

// Takes a skeleton file, an AMC or both. With the skeleton file alone the node gets no motion, and
// with the AMC alone the skeleton has to come from the AMC.
bool buildFromASF(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    KaErrorMark mark;
    Built built;
    std::unique_ptr<KaASF> asf;
    if (!data.asfFile.path.isNull()) {
        asf = std::make_unique<KaASF>();
        asf->readFile(data.asfFile.path.c_str());
        if (mark.errorSince() || !buildSkinnedSkeletonModel(built, *asf, data))
            return false;
    }
    std::unique_ptr<KaAMC> amc;
    std::unique_ptr<KaAMCHeader> header;
    if (!data.amcFile.path.isNull()) {
        amc = std::make_unique<KaAMC>();
        amc->readFile(data.amcFile.path.c_str(), 0.0f);
        if (mark.errorSince())
            return false;
        header = newAMCHeader();
    }
    // The skeleton file wins over the one the AMC brings. The pointer is borrowed from asf or amc,
    // both of which live until the end of the function.
    const KaASF* skeleton = asf ? asf.get() : amc ? amcSkeleton(*amc) : nullptr;
    // A model exists already if a skeleton file was read, so the bare bodies are built only for a
    // skeleton that came with the AMC.
    if (!built.model && skeleton && !buildBareSkeletonModel(built, *skeleton))
        return false;
    // The scales are taken from the AMC's header even when it has no samples.
    if (amc && built.model) {
        KtList<KaNamedFloat> scales;
        for (const KaNamedFloat& scale : amc->header.asfScales)
            scales.append(scale);
        built.model->setBodyScales(scales);
    }
    KtDArray<KtTimecodeStream> streams;
    // An AMC without samples gives no motion and no timecode streams, and then a missing skeleton
    // is not an error.
    if (amc && !amc->samples.empty()) {
        if (!skeleton) {
            KtPushError("Animation contains an amc but no asf.");
            return false;
        }
        built.motion = std::make_unique<KaMotion>();
        // asf is null when the skeleton came with the AMC, and the import then has only the AMC to
        // go by.
        KaImportAMC(*built.motion, asf.get(), *amc, true);
        if (mark.errorSince())
            return false;
        *header = amc->header;
        KaBuildTimecodeStreams(*amc, streams);
    }
    // The header describes the motion that was just dropped, so it goes too. The node then keeps
    // its frame rate and documentation, and a later save starts from a new header.
    if (built.checkMotionAgainstMapping(kExchangeMotionDropped))
        header.reset();
    built.install(anim);
    if (header) {
        // A rate of zero or less says nothing usable and leaves the node's frame rate alone.
        if (header->samplesPerSecond > 0.0f)
            anim.frameRate = header->samplesPerSecond;
        if (header->version >= 2.1f)
            header->getDocumentationAndFrameRange(anim.amcDocumentation);
    }
    // sources needs a skeleton it owns. The one read from the skeleton file is handed over, while
    // the AMC's belongs to amc and is copied before amc is destroyed.
    sources.asf = asf ? asf.release() : skeleton ? new KaASF(*skeleton) : nullptr;
    sources.amcHeader = header.release();
    sources.timecodeStreams = streams;
    return true;
}

bool buildFromHTR(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    // No file is not a failure: the node is left as it is and the build counts as successful.
    if (data.htrFile.path.isNull())
        return true;
    KaErrorMark mark;
    KaHTR htr;
    htr.readFile(data.htrFile.path.c_str());
    if (mark.errorSince())
        return false;
    Built built;
    if (!buildImported(built, data,
            [&](KaModel& model, KaMapping& mapping, KaMotion& motion) { KaImportHTR(model, mapping, motion, htr); }))
        return false;
    built.install(anim);
    // htr is local, so its header and hierarchy are copied; saveAsHTR refuses to write without
    // both.
    sources.htrHeader = new KaHTRHeader(htr);
    sources.htrHierarchy = new KtList<KtStrPair>;
    for (const KtStrPair& pair : KtListRange<KtStrPair>(htr.hierarchy))
        sources.htrHierarchy->append(pair);
    return true;
}

bool buildFromBVH(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    // Reset before the path is tested, so that a description without a file does not keep an old
    // frame time. The value read below is what saveAsBVH writes out.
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
    // The mapping is tested here although only the model is converted, because the callers
    // dereference anim.mapping() once this returns true.
    if (!anim.model() || !anim.mapping()) {
        KtPushError("Unable to save the motion as %s: the animation has no model or no mapping.", format);
        return false;
    }
    anim.model()->toModel(model);
    return true;
}

// Only the streams the AMC declared keep their specification, and with it
// their value in every sample.
void keepDeclaredTimecodeSpecs(KaAMC& amc, const KaAMCHeader& declared)
{
    std::vector<KaAMCTimecodeSpec>& specs = amc.header.timecodeSpecs;
    // Runs backwards because erasing entry i shifts only the entries after it, which are done.
    // With three specs i takes 2, 1 and 0, and the test before the decrement keeps the unsigned
    // index from wrapping into the loop.
    for (size_t i = specs.size(); i-- > 0;) {
        const KtStr& stream = specs[i].stream;
        if (std::any_of(declared.timecodeSpecs.begin(), declared.timecodeSpecs.end(),
                [&](const KaAMCTimecodeSpec& d) { return d.stream == stream; }))
            continue;
        specs.erase(specs.begin() + long(i));
        // A sample's timecodes stand in the order of the specs, so the same place is removed from
        // each sample; a shorter sample has nothing there.
        for (KaAMCSample& sample : amc.samples)
            if (sample.timecodes.size() > i)
                sample.timecodes.erase(sample.timecodes.begin() + long(i));
    }
}

void saveAsAMC(KaMotion& motion, const KtStr& path, KagAnim& anim, const KaAnimData& data,
    const KagAnimSources& sources, const KaAMCDocumentation& documentation)
{
    if (!sources.asf || !anim.mapping()) {
        KtPushError("Unable to save the motion as AMC: the animation has no skeleton or no mapping.");
        return;
    }
    // A node built without AMC starts from a header of its own.
    std::unique_ptr<KaAMCHeader> fresh;
    // header points either into sources or at fresh, so fresh has to stay alive until the end of
    // the function.
    const KaAMCHeader* header = sources.amcHeader;
    if (!header) {
        fresh = newAMCHeader();
        header = fresh.get();
    }
    KaErrorMark mark;
    KaAMC amc;
    KaExportAMC(amc, *sources.asf, *header, sources.timecodeStreams, *anim.mapping(), motion);
    if (mark.errorSince())
        return;
    keepDeclaredTimecodeSpecs(amc, *header);
    // The skeleton is referred to by the path in the description, and only from version 2.1 on;
    // one that came inside the AMC has no path to write.
    if (amc.header.version >= 2.1f && !data.asfFile.path.isNull())
        amc.header.asfFile = data.asfFile.path;
    amc.header.setDocumentationAndFrameRange(documentation);
    // A version 3 skeleton sets the file's version to 2.2, whatever the export chose.
    if (sources.asf->version == 3)
        amc.header.version = 2.2f;
    amc.writeFile(path.c_str());
}

void saveAsHTR(KaMotion& motion, const KtStr& path, KagAnim& anim, const KagAnimSources& sources, const KtStr& comment)
{
    if (!sources.htrHeader || !sources.htrHierarchy) {
        KtPushError("Unable to save the motion as HTR: the animation was not built from an HTR file.");
        return;
    }
    KaModel model;
    if (!exportInputs(model, anim, "HTR"))
        return;
    KaHTRHeader header = *sources.htrHeader;
    // Edits may have changed the length since the file was read, so the count comes from the
    // motion. The header is a copy, and the one in sources stays as it was read.
    header.numFrames = motion.frameCount();
    KaErrorMark mark;
    KaHTR htr;
    KaExportHTR(htr, header, *sources.htrHierarchy, model, *anim.mapping(), motion);
    // The file is opened only after an export without errors, so a failed one does not touch an
    // existing file.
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
    // The frame time is the one kept from the build, and 0 if the description named no BVH file.
    KaExportBVH(bvh, model, *anim.mapping(), motion, false, false, sources.bvhFrameTime, 1.0f, true);
    if (!mark.errorSince())
        bvh.writeFile(path.c_str());
}

} // namespace

// The builders fill these pointers by release() or new, and no one else frees them. Those a format
// does not use are null, which delete accepts.
KagAnimSources::~KagAnimSources()
{
    delete asf;
    delete amcHeader;
    delete htrHeader;
    delete htrHierarchy;
    delete includedModelData;
    delete includedMapping;
    delete includedScalings;
}

// sources should come in empty, because the builders assign its pointers without freeing earlier
// ones. A type not listed builds nothing and still returns true.
bool KagBuildWithSources(KagAnim& anim, const KaAnimData& data, KagAnimSources& sources)
{
    bool ok = true;
    switch (data.type) {
    case KaAnimData::kVantoType: ok = buildOwnFiles(anim, data, sources); break;
    case KaAnimData::kAsfType: ok = buildFromASF(anim, data, sources); break;
    case KaAnimData::kHtrType: ok = buildFromHTR(anim, data, sources); break;
    case KaAnimData::kBvhType: ok = buildFromBVH(anim, data, sources); break;
    default: break;
    }
    // This has to follow the install, and buildFromASF may already have set the node's frame rate
    // from the AMC.
    if (ok)
        anim.updateFrameRate();
    return ok;
}

// Nothing is returned: failures appear only as pushed errors, so a caller that needs the outcome
// has to set a KaErrorMark beforehand.
void KagSaveAnimMotion(KaMotion& motion, const KtStr& path, KagAnim& anim, const KaAnimData& data,
    const KagAnimSources& sources, const KaAMCDocumentation& documentation, const KtStr& comment)
{
    switch (data.type) {
    // The motion's own format needs neither mapping nor sources, while the other three are
    // converted through them.
    case KaAnimData::kVantoType: motion.writeFile(path.c_str()); break;
    case KaAnimData::kAsfType: saveAsAMC(motion, path, anim, data, sources, documentation); break;
    case KaAnimData::kHtrType: saveAsHTR(motion, path, anim, sources, comment); break;
    case KaAnimData::kBvhType: saveAsBVH(motion, path, anim, sources); break;
    // Building lets an unknown type pass, but here it is an error, since otherwise the motion
    // would go unsaved without a word.
    default: KtPushError("Unable to save the motion of an animation of type %d.", data.type); break;
    }
}

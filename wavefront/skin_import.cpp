/*
 * Imports skin files into a model by a route chosen from the file's header: a model file is read
 * as model data and converted on a copy of the model, while an OBJ file has its groups spread over
 * the bodies. Both routes take the message count at the start to tell a new error from older
 * messages, and turn such an error into a warning. OBJ vertices arrive in model coordinates, so
 * KaLocalizeSkinVertices has to run once after the OBJ skins and before any model file is added.
 */
#include "wavefront/skin_import.h"

#include "model/default_materials.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "modeldata/model_data.h"
#include "toolkit/cstring_helpers.h"
#include "toolkit/message_list.h"
#include "wavefront/material_library.h"
#include "wavefront/obj_model.h"
#include "wavefront/skin_geometry.h"
#include "wavefront/skin_materials.h"

#include <algorithm>
#include <vector>

namespace {

KtStr expanded(const KtStr& path)
{
    KtStr p = path;
    p.expandEnv();
    return p;
}

// The count shows that something was pushed since the caller began, errorPending that an error is
// waiting. A warning on its own therefore does not stop an import.
bool failedSince(int before) { return gMessageList.count() > before && gMessageList.errorPending(); }

// The error that ended a skin becomes a warning, with the skin named.
void demote(const KtStr& path, bool nameSkin)
{
    // The error must be lowered while it is still on top; after the next push, top() would give
    // the new message instead.
    gMessageList.top()->setWarning();
    if (nameSkin)
        KtPushWarning("Unable to import skin file '%s' into model.", path.c_str());
}

// The material names of the geometry's material groups, each once.
std::vector<KtStr> materialNames(const KaModelData& data)
{
    std::vector<KtStr> names;
    for (const KaMDGeometry* g : data.geometries) {
        if (!g)
            continue;
        for (const KaMDMaterialGroup* group : KtListRange<KaMDMaterialGroup*>(g->materialGroups))
            if (std::find(names.begin(), names.end(), group->materialName) == names.end())
                names.push_back(group->materialName);
    }
    return names;
}

// A model file's materials named in its groups but kept outside, from the
// default library; names it lacks become "default_material".
void addExternalMaterials(KaModel& model, KaModelData& data, KtPath* library)
{
    const KtStr path = KaDefaultMaterialLibraryPath();
    KaWFMaterialLibrary materials;
    if (KtFileExists(path.c_str())) {
        const int before = gMessageList.count();
        materials.readFile(path.c_str());
        // An unreadable library does not end the import: its error becomes a warning, and the
        // emptied library sends the names below to the default material.
        if (failedSince(before)) {
            gMessageList.top()->setWarning();
            materials.clear();
        }
        if (library)
            *library = materials.file;
    }
    const KtStr defaultName = KaGetDefaultMaterialName();
    bool needDefault = false;
    // materialNames returns a list of its own, so renaming groups inside the loop does not disturb
    // the walk. The highest id is asked for again at each addition: with 7 the highest, the next
    // two materials get 8 and 9.
    for (const KtStr& name : materialNames(data)) {
        if (const KaWFMaterial* source = materials.findMaterial(name.c_str())) {
            KaMaterial material;
            KaWFMaterialToMaterial(material, *source, model.maxMaterialId() + 1, KtStr());
            model.addMaterial(material);
        } else {
            data.renameMaterial(name.c_str(), defaultName.c_str());
            needDefault = true;
        }
    }
    // The default is added only if some name fell back to it and the model has none yet; the
    // library's own version is preferred to the built-in one.
    if (!needDefault || model.findMaterial(defaultName.c_str()))
        return;
    if (const KaWFMaterial* source = materials.findMaterial(defaultName.c_str())) {
        KaMaterial material;
        KaWFMaterialToMaterial(material, *source, model.maxMaterialId() + 1, KtStr());
        model.addMaterial(material);
    } else {
        model.addDefaultMaterial(model.maxMaterialId() + 1);
    }
}

void importModelFile(KaModel& model, const KtStr& path, KtPath* library)
{
    const int before = gMessageList.count();
    KaModelData data;
    data.readFile(path.c_str(), true);
    if (failedSince(before)) {
        demote(path, false);
        return;
    }
    // Worked on a copy, so that a failure leaves no half-added body or
    // material.
    KaModel work(model);
    if (data.materialsExternal)
        addExternalMaterials(work, data, library);
    else
        data.toModelMaterials(work, false, false);
    // Renamed groups must be in place by now, since the conversion takes the data as it stands.
    data.convertGeometry(work, true);
    if (failedSince(before)) {
        demote(path, true);
        return;
    }
    model = work;
}

void importObjFile(KaModel& model, const KaSkinFileParams& skin, const KtStr& path, KtPath* library,
    bool removeDuplicates, bool report, bool alwaysUseStrayBody)
{
    const int before = gMessageList.count();
    KaWFModel obj;
    // A true result means that reading failed.
    if (KaReadWavefrontFiles(obj, path.c_str(), false)) {
        demote(path, true);
        return;
    }
    // The false argument leaves the vertices in model coordinates; KaImportSkins and
    // KaImportSkinFile localize them afterwards.
    KaAddWavefrontSkin(model, obj, skin.link, skin.removePrefix, skin.putPrefix, skin.lengthFactor, skin.removeSuffix,
        skin.putSuffix, false, removeDuplicates, report, alwaysUseStrayBody);
    if (failedSince(before)) {
        demote(path, true);
        return;
    }
    if (library)
        *library = obj.materialLibrary.file;
}

} // namespace

bool KaIsModelDataFile(const char* path)
{
    // Testing a file of another kind may push messages; putting the saved list back drops them.
    const KtMessageList saved = gMessageList;
    float version = 0;
    const bool result = KtFileExists(path) && KaReadModelDataFileHeader(path, &version);
    gMessageList = saved;
    return result;
}

void KaImportSkin(KaModel& model, const KaSkinFileParams& skin, KtPath* library, bool removeDuplicates, bool report,
    bool alwaysUseStrayBody)
{
    const KtStr path = expanded(skin.path);
    if (KaIsModelDataFile(path.c_str()))
        importModelFile(model, path, library);
    else
        importObjFile(model, skin, path, library, removeDuplicates, report, alwaysUseStrayBody);
}

void KaImportSkins(KaModel& model, const KtArray<KaSkinFileParams>& skins, KtArray<KtPath>* libraries,
    bool removeDuplicates, bool report, bool alwaysUseStrayBody)
{
    std::vector<bool> modelFiles;
    for (int i = 0; i < skins.count(); ++i) {
        modelFiles.push_back(KaIsModelDataFile(expanded(skins[i].path).c_str()));
        if (modelFiles.back())
            continue;
        // libraries may be null or shorter than skins: with three skins and two entries, the third
        // skin gets a null library.
        KaImportSkin(model, skins[i], libraries && i < libraries->count() ? &(*libraries)[i] : nullptr,
            removeDuplicates, report, alwaysUseStrayBody);
        if (gMessageList.errorPending())
            return;
    }
    // This moves the vertices of the whole model, so it stands between the two passes: model-file
    // geometry added earlier would be moved along with the OBJ geometry.
    KaLocalizeSkinVertices(model);
    for (int i = 0; i < skins.count(); ++i) {
        if (!modelFiles[size_t(i)])
            continue;
        KaImportSkin(model, skins[i], libraries && i < libraries->count() ? &(*libraries)[i] : nullptr,
            removeDuplicates, report, alwaysUseStrayBody);
        if (gMessageList.errorPending())
            return;
    }
}

void KaImportSkinFile(KaModel& model, const char* path, const KtStr& link, const KtStr& removePrefix,
    const KtStr& putPrefix, const KtStr& removeSuffix, float lengthFactor, const KtStr& putSuffix, KtPath* library,
    bool removeDuplicates, bool report)
{
    KaSkinFileParams skin;
    skin.path = path;
    skin.link = link;
    skin.removePrefix = removePrefix;
    skin.putPrefix = putPrefix;
    skin.removeSuffix = removeSuffix;
    skin.putSuffix = putSuffix;
    skin.lengthFactor = lengthFactor;
    KaImportSkin(model, skin, library, removeDuplicates, report, true);
    // As in KaImportSkins, only OBJ geometry is localized. The path is expanded again because skin
    // keeps it as given.
    if (!gMessageList.errorPending() && !KaIsModelDataFile(expanded(skin.path).c_str()))
        KaLocalizeSkinVertices(model);
}

namespace {

template <class List> void localize(const List& elements, const KtCoordSystem& toBody)
{
    for (auto* e : elements)
        for (KaVertex& v : e->vertices)
            v.transform(toBody);
}

} // namespace

// Not repeatable, as each call applies the inverse of the body's global transform again. For a
// body shifted by 10 along x, a vertex at x = 12 becomes 2, and a second call would make it -8.
void KaLocalizeSkinVertices(KaModel& model)
{
    for (KaBody* body : model.bodies) {
        if (!body)
            continue;
        KtCoordSystem global, toBody;
        KaGetBodyGlobalTransform(global, *body);
        toBody.setOrthogonalInverse(global);
        localize(body->polygons(), toBody);
        localize(body->texturedPolygons(), toBody);
        localize(body->tmeshes(), toBody);
        localize(body->texturedTMeshes(), toBody);
    }
}

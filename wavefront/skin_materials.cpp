/*
 * Turns the material names of an OBJ into materials of a model, and gives the model data a
 * matching record for those it makes. A name is looked for in the model, then in the material
 * library, and otherwise ends at the default material; names the library lacks gather in a global
 * list. prepareSkinMaterials comes before the geometry, materialId then answers for single names,
 * and reportMissingMaterials finally turns the gathered names into one warning and empties the
 * list.
 */
#include "wavefront/skin_materials.h"

#include "model/default_materials.h"
#include "model/material.h"
#include "model/model.h"
#include "modeldata/model_data.h"
#include "modeldata/model_to_model_data.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/string_utils.h"
#include "wavefront/obj_model.h"

KtList<KtStr> gMissingMaterialNames;
bool gSuppressMissingMaterialWarning = false;

void KaSetSuppressMissingMaterialWarning(bool suppress) { gSuppressMissingMaterialWarning = suppress; }

// Variables are expanded before the test for a leading slash, so $MAPS/skin.rgb with MAPS set to
// /maps counts as absolute and ignores the directory.
KtStr KaResolveTexturePath(const KtStr& name, const KtStr& directory)
{
    KtStr expanded = KtExpandEnv(name);
    if (directory.isNull() || directory.length() == 0 || expanded.c_str()[0] == '/')
        return expanded;
    KtStr base = directory;
    if (base.c_str()[base.length() - 1] != '/')
        base.append("/");
    KtStr resolved = KtMakeAbsolutePath(expanded.c_str(), base.c_str());
    // When no absolute path can be made, the expanded name is used, so the caller still has a file
    // name.
    return resolved.isNull() ? expanded : resolved;
}

// Adds to the material without resetting it, so the caller passes a fresh one. Values that are
// null in the source add no attribute. At most one texture is appended, and an alpha map takes
// effect only together with a texture map.
void KaWFMaterialToMaterial(KaMaterial& material, const KaWFMaterial& source, int id, const KtStr& directory)
{
    material.id = id;
    material.name = source.name;
    if (!source.diffuse.isNull())
        material.addAttribute(KaMatDiffuseAttr(source.diffuse.value()));
    if (!source.specular.isNull())
        material.addAttribute(KaMatSpecularAttr(source.specular.value()));
    if (!source.ambient.isNull())
        material.addAttribute(KaMatAmbientAttr(source.ambient.value()));
    if (!source.alpha.isNull())
        material.addAttribute(KaMatAlphaAttr(source.alpha.value()));
    if (!source.shininess.isNull())
        material.addAttribute(KaMatShininessAttr(source.shininess.value()));
    KaTexture texture;
    texture.sourceKind = KaTexture::IMAGE_FILE;
    texture.unit = -1;
    if (!source.textureMap.isNull()) {
        if (!source.reflectionMap.isNull())
            KtPushWarning("Material '%s' contains both a texture map and a reflection map.  The reflection map will "
                          "be ignored.",
                source.name.c_str());
        texture.type = KaTexture::DECAL_2D;
        texture.fileName = KaResolveTexturePath(source.textureMap, directory);
        if (!source.alphaMap.isNull())
            texture.alphaOverrideImage = KaResolveTexturePath(source.alphaMap, directory);
        material.textures.append(texture);
    } else if (!source.reflectionMap.isNull()) {
        texture.type = KaTexture::ENV_2D;
        texture.fileName = KaResolveTexturePath(source.reflectionMap, directory);
        material.textures.append(texture);
    }
}

// The material must already have its id. Model and model data are filled from the same object, so
// their entries agree. created is only set to true here, so a caller that reads it has to start it
// at false.
int KaWFMaterialResolver::add(const KaMaterial& material, bool* created)
{
    model->addMaterial(material);
    KaMDMaterial record;
    KaMaterialToModelData(record, material);
    data->addMaterial(record);
    if (created)
        *created = true;
    return material.id;
}

// Looking the default up first lets later calls return the same id instead of adding another
// material.
int KaWFMaterialResolver::defaultMaterialId(bool* created)
{
    if (const KaMaterial* m = model->findMaterial(KaGetDefaultMaterialName().c_str()))
        return m->id;
    KaMaterial material;
    KaSetToDefaultMaterial(material, model->firstFreeMaterialId());
    return add(material, created);
}

void KaWFMaterialResolver::indexLibrary(const KaWFMaterialLibrary& library)
{
    // The index holds pointers into the caller's library, which must stay alive while the resolver
    // uses them.
    indexed = &library;
    byName.clear();
    // Null names are never found, as in the library's own look-up.
    for (const KaWFMaterial* m : library.materials)
        if (!m->name.isNull())
            byName.emplace(m->name, m);
    // Filled from the global list, so that a name noted before the indexing is not appended a
    // second time.
    missing.clear();
    for (const KtStr& n : KtListRange<KtStr>(gMissingMaterialNames))
        missing.insert(n);
}

const KaWFMaterial* KaWFMaterialResolver::libraryMaterial(const KaWFMaterialLibrary& library, const KtStr& name) const
{
    // The index serves one library, recognised by its address; another one is searched directly.
    if (indexed != &library)
        return library.findMaterial(name.c_str());
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

void KaWFMaterialResolver::noteMissing(const KtStr& name)
{
    if (indexed) {
        if (missing.insert(name).second)
            gMissingMaterialNames.append(name);
        return;
    }
    for (const KtStr& n : KtListRange<KtStr>(gMissingMaterialNames))
        if (n == name)
            return;
    gMissingMaterialNames.append(name);
}

// A material the model already has wins over a library material of the same name. With "skin" in
// neither, the name is noted and the default's id returned; created is then true only if the
// default had to be made.
int KaWFMaterialResolver::materialId(const KaWFModel& obj, const KtStr& name, bool* created)
{
    if (created)
        *created = false;
    if (name.isNull())
        return defaultMaterialId(created);
    if (const KaMaterial* m = model->findMaterial(name.c_str()))
        return m->id;
    const KaWFMaterialLibrary& library = obj.materialLibrary;
    // With an empty library no name is noted as missing; reportMissingMaterials says nothing for
    // such a library either.
    if (library.materials.count() == 0)
        return defaultMaterialId(created);
    const KaWFMaterial* source = libraryMaterial(library, name);
    if (!source) {
        noteMissing(name);
        return defaultMaterialId(created);
    }
    KaMaterial material;
    KaWFMaterialToMaterial(material, *source, model->firstFreeMaterialId(), library.directory);
    return add(material, created);
}

void KaWFMaterialResolver::prepareSkinMaterials(const KaWFModel& obj)
{
    if (obj.materialLibrary.materials.count() == 0) {
        defaultMaterialId();
        return;
    }
    int createdCount = 0;
    bool defaultMade = false;
    for (const KtStr& name : obj.materialNames) {
        // Names the library lacks are not noted here, but when materialId is asked for them. Here
        // they only make sure, once, that the default exists.
        if (libraryMaterial(obj.materialLibrary, name)) {
            bool created = false;
            materialId(obj, name, &created);
            createdCount += created;
        } else if (!defaultMade) {
            defaultMaterialId();
            defaultMade = true;
        }
    }
    if (obj.materialNames.count() > 0 && createdCount > 0)
        return;
    if (!defaultMade)
        defaultMaterialId();
    // A pending warning is extended rather than covered by a new one, and the last line below goes
    // onto whichever warning is then on top.
    if (gMessageList.warningPending())
        gMessageList.appendToTop("Skin file does not specify any materials to be used.");
    else
        KtPushWarning("Skin file does not specify any materials to be used.");
    gMessageList.appendToTop("Default material 'default_material' created for use with all elements.");
}

void KaWFMaterialLibrary::reportMissingMaterials() const
{
    if (gSuppressMissingMaterialWarning || materials.count() == 0 || file.path.isNull()
        || gMissingMaterialNames.count() == 0)
        return;
    // Names and paths of any length: appended, never formatted.
    KtStr text("Material library ");
    text.append("\"").append(file.path.c_str()).append("\" does not contain the ");
    if (gMissingMaterialNames.count() == 1) {
        for (const KtStr& name : KtListRange<KtStr>(gMissingMaterialNames))
            text.append("material named \"").append(name.c_str()).append("\".");
    } else {
        text.append("following materials: ");
        bool first = true;
        for (const KtStr& name : KtListRange<KtStr>(gMissingMaterialNames)) {
            if (!first)
                text.append(", ");
            text.append(name.c_str());
            first = false;
        }
        text.append(".");
    }
    text.append("\nUsing material \"default_material\" (gray).");
    KtPushWarning(text);
    // Emptied once reported, so that the next report holds only names noted after this one.
    gMissingMaterialNames.clear();
}

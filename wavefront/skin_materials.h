#pragma once

#include "toolkit/linked_list.h"
#include "toolkit/str.h"

#include <map>
#include <set>

class KaMaterial;
class KaModel;
class KaModelData;
class KaWFMaterial;
class KaWFMaterialLibrary;
class KaWFModel;

// The material names that an import used and its library lacked, each once,
// until the import reports them (KaWFMaterialLibrary::reportMissingMaterials).
extern KtList<KtStr> gMissingMaterialNames;
extern bool gSuppressMissingMaterialWarning;
void KaSetSuppressMissingMaterialWarning(bool suppress);

// A model material of an MTL material: its colours, alpha and shininess,
// and one texture (the texture map, else the reflection map).
void KaWFMaterialToMaterial(KaMaterial& material, const KaWFMaterial& source, int id, const KtStr& directory);
// A map name with its $VARIABLES expanded and, when relative, resolved
// against the directory (null or empty: kept).
KtStr KaResolveTexturePath(const KtStr& name, const KtStr& directory);

// Gives every material name of an OBJ a material of the model, and the
// model data the matching MATERIAL record: the model's own, one made from
// the library, or "default_material".
class KaWFMaterialResolver {
public:
    KaWFMaterialResolver(KaModel& m, KaModelData& d)
        : model(&m)
        , data(&d)
    {
    }

    int defaultMaterialId(bool* created = nullptr);
    int materialId(const KaWFModel& obj, const KtStr& name, bool* created = nullptr);
    // The materials a skin names, before any of its geometry is added.
    void prepareSkinMaterials(const KaWFModel& obj);
    // From now on the library's materials (the first of each name) and the
    // names noted missing are found by name, for a resolver that serves a
    // whole import; neither may change meanwhile but through the resolver.
    void indexLibrary(const KaWFMaterialLibrary& library);

    KaModel* model;
    KaModelData* data;

private:
    int add(const KaMaterial& material, bool* created);
    const KaWFMaterial* libraryMaterial(const KaWFMaterialLibrary& library, const KtStr& name) const;
    void noteMissing(const KtStr& name);

    const KaWFMaterialLibrary* indexed = nullptr;
    std::map<KtStr, const KaWFMaterial*> byName;
    std::set<KtStr> missing;
};

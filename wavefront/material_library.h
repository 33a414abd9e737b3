#pragma once

#include "toolkit/array.h"
#include "toolkit/color.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"
#include "toolkit/watched_file.h"

#include <iosfwd>
#include <utility>
#include <vector>

class KaMaterial;
class KaWFGroup;

// One material of an MTL file; the library owns it.
class KaWFMaterial {
public:
    KaWFMaterial() = default;
    KaWFMaterial(const KaWFMaterial&) = default;
    KaWFMaterial& operator=(const KaWFMaterial&) = default;
    ~KaWFMaterial();

    KtStr name; // "newmtl"
    KtNullable<KtFColor> diffuse; // "Kd"
    KtNullable<KtFColor> specular; // "Ks"
    KtNullable<KtFColor> ambient; // "Ka"
    KtNullable<float> alpha; // "d"
    KtNullable<float> shininess; // "Ns"
    KtStr textureMap; // "map_Kd"
    KtStr reflectionMap; // "refl"
    KtStr alphaMap; // "map_d"
};

// The materials of one MTL file, in file order.
class KaWFMaterialLibrary {
public:
    KaWFMaterialLibrary() = default;
    // Copies the file and the materials; the directory stays null.
    KaWFMaterialLibrary(const KaWFMaterialLibrary& other);
    KaWFMaterialLibrary& operator=(const KaWFMaterialLibrary& other);
    ~KaWFMaterialLibrary();

    // A library read again holds only the materials of the new reading.
    void readFile(const char* path);
    void readStream(std::istream& is);
    void writeFile(const char* path) const;
    void writeStream(std::ostream& os) const;

    KaWFMaterial* findMaterial(const char* name) const;
    void addMaterial(const KaWFMaterial& material);
    // Path null, time 0, every material deleted; the directory stays.
    void clear();
    // One warning naming the materials an import used and this library
    // lacked (gMissingMaterialNames, which it empties).
    void reportMissingMaterials() const;
    // MTL materials of model materials, in the order given.
    void addModelMaterials(const std::vector<std::pair<KaWFGroup*, const KaMaterial*>>& materials);

    KtPath file;
    // The directory that map names are resolved against, set by the skin
    // loader.
    KtStr directory;
    KtDArray<KaWFMaterial*> materials;

private:
    // False when a statement failed (its messages are pushed).
    bool parse(std::istream& is);
    void deleteMaterials();
};

// The default MTL library: WF_MTL_LIB (a bare name lives in HOME), else
// HOME/default.mtl, else default.mtl in the application base directory.
KtStr KaDefaultMaterialLibraryPath();

// The three values of a "Ka", "Kd" or "Ks" statement; green and blue left
// out equal red. False without a
// message for the "spectral" and "xyz" forms.
bool KaReadMtlColor(const char* section, std::istream& is, float& r, float& g, float& b);

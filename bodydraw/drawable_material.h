#pragma once

#include "bodydraw/model_component.h"
#include "model/material.h"
#include "toolkit/array.h"
#include "toolkit/color.h"
#include "toolkit/linked_list.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"

#include <cstdint>

class KgTexture;
struct KaMDMaterial;

// A material of the drawable model compiled into one display list, with
// the run-time overrides of the scene: a flat colour (unlit), an alpha and
// a colour the diffuse colour is mixed towards.
class KagMaterial : public Kag_ModelComponent {
public:
    KagMaterial();
    // The values the record sets, in the order emission, ambient, diffuse,
    // specular, shininess, alpha, then every texture read.
    KagMaterial(const KaMDMaterial& record, int id);
    // Id, name, clones of the attributes, and every texture read.
    explicit KagMaterial(const KaMaterial& material);
    // The copy compiles its own list when the source has one; it shares the
    // source's textures.
    KagMaterial(const KagMaterial& other);
    KagMaterial& operator=(const KagMaterial&) = delete;
    ~KagMaterial() override;

    bool isValid() const { return mTag == kTag; }
    int id() const { return mId; }
    void setId(int id) { mId = id; }

    // Id 0, attributes deleted, the current state ended, the list deleted.
    void release();

    // New zero attributes for the caller to fill; the transparent flag is
    // not recomputed.
    Ka_MatAttr* addEmissionAttr();
    Ka_MatAttr* addAmbientAttr();
    Ka_MatAttr* addDiffuseAttr();
    Ka_MatAttr* addSpecularAttr();
    Ka_MatAttr* addShininessAttr();
    Ka_MatAttr* addAlphaAttr();
    // Clones appended; returns the recomputed transparent flag.
    bool addAttributes(const KtList<Ka_MatAttr*>& list);
    // The first attribute of the index takes the values, else a clone is
    // appended.
    void setAttribute(const Ka_MatAttr& attr);
    Ka_MatAttr* findAttribute(int index) const;
    void clearAttributes();

    // Each returns whether anything changed.
    bool setAlpha(float a);
    bool clearAlpha();
    bool setColorBlend(float r, float g, float b, float amount);

    bool addTexture(KgTexture* texture);
    // The texture of the specification from the cache; one that cannot be
    // read leaves warnings and is not added.
    void readTexture(const KaTexture& spec);
    void removeTexture(KgTexture* texture);
    void clearTextures();
    void uploadTextures();
    void bindTextures();

    void compileLists();
    void deleteLists();
    void apply();
    static void endCurrent();
    // A set alpha override alone decides; without one a transparent texture
    // or an alpha attribute below 1 makes the material transparent.
    bool computeTransparency() const;

    // The record form: the last attribute of each index, then the
    // textures; the overrides are not exported.
    void toModelData(KaMDMaterial& record) const;
    // The body-model form, transparent flag included.
    void toKaMaterial(KaMaterial& material) const;
    // A copy under another id and name whose ambient channels are turned
    // over (below 0.5 gives 1, else 0); the caller owns it.
    static KagMaterial* makeContrasting(const KagMaterial& source, int id, const KtStr& name);

    KtStr name;
    int displayList = 0;
    KtList<Ka_MatAttr*> attributes; // owned
    KtNullable<int> flatColor; // 0x00BBGGRR; unlit when set
    KtNullable<float> alpha;
    KtFColor blendColor;
    float blendAmount = 0.0f;
    KtDArray<KgTexture*> textures; // the texture cache's
    bool texturesEnabled = true;
    bool transparentTexture = false;
    bool transparent = false;

private:
    void compileList();
    Ka_MatAttr* append(Ka_MatAttr* attr);

    static constexpr uint64_t kTag = 1237745;
    uint64_t mTag = kTag;
    int mId = 0;
};

// The material last applied, null when none is.
extern KagMaterial* gKagCurrentMaterial;
// Set while the scene adds one light's share at a time: materials applied
// meanwhile emit nothing and flat colours draw black, so that what does not
// come from a light counts once in the frame.
extern bool gKagLightOnlyPass;

// Applies the material unless it is null or already current.
void KagApplyMaterial(KagMaterial* material);

// Ends the current material and draws unlit in the packed colour (red in
// the lowest byte) with the low byte of alpha.
void KagSetFlatColor(unsigned colour, unsigned alpha);
void KagSetFlatColor(float red, float green, float blue, float alpha);

// The low byte of 255 · alpha + 0.5 truncated, the product in single and
// the sum in double precision. Out-of-range values wrap as that byte does;
// +infinity gives 255, -infinity and NaN 0.
unsigned KagAlphaByte(float alpha);

#pragma once

#include "model/light.h"
#include "model/lighting_model.h"
#include "toolkit/linked_list.h"

#include <cstdio>

// A light of the body model set up as one of the eight GL lights.
class KagLight : public KaLight {
public:
    KagLight() = default;
    explicit KagLight(const KaLight& light)
        : KaLight(light)
    {
    }
    KagLight(const KagLight& other);
    ~KagLight() override;

    // Sets GL_LIGHT0 + index from the attributes and enables it; a light
    // that is off is left alone. An index outside 0..7 is refused with an
    // error and false.
    bool setupGL(int index);
    void acquireGLId() { }
    void releaseGLId();

    // The "I" block after its letter: the header's id and on flag, then the
    // element lines up to the one of kind 0. Kinds it does not know are
    // skipped. False after pushing an error.
    bool readBlock(FILE* f);
    // Specular, local-viewer and attenuation attributes are not written.
    bool writeBlock(FILE* f) const;

    int glId = 0;
    int glLight = -1; // GL enum of the last set-up
    float intensity = 1.0f;
};

// The lighting model: it gives GL the global ambient colour.
class KagLightingModel : public KaLightingModel {
public:
    KagLightingModel() = default;
    explicit KagLightingModel(const KaLightingModel& model)
        : KaLightingModel(model)
    {
    }
    ~KagLightingModel() override;

    void clear() { KaLightingModel::clear(); }
    void prepareGL() { prepared = true; }
    void releaseGL() { prepared = false; }
    void applyGL() const;

    // The "G" block after its letter; a kind it does not know is an error.
    // Attributes read before a failure stay.
    bool readBlock(FILE* f);
    bool writeBlock(FILE* f) const;

    bool prepared = false;
};

// GL light ids in use.
extern KtList<int> gKagLightGLIds;

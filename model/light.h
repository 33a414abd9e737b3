#pragma once

#include "model/light_attr.h"

#include <iosfwd>
#include <memory>
#include <vector>

// A light of the body model: an id, flags and owned attributes in the order
// added. The file record carries only the id, the on flag and the
// attributes it can hold (no specular, attenuation or local viewer).
class KaLight {
public:
    KaLight() = default;
    // Takes id, on and fixed to the camera, and the attributes a light draws
    // with; the shadow flags start cleared.
    KaLight(const KaLight& other);
    KaLight& operator=(const KaLight&) = delete;
    virtual ~KaLight();

    // Id, on and fixed to the camera cleared, attributes deleted last first.
    void clear();

    const Ka_LightAttr* findAttr(int index) const;
    const Ka_LightAttr* findDiffuseAttr() const { return findAttr(Ka_LightAttr::DIFFUSE); }
    const Ka_LightAttr* findSpecularAttr() const { return findAttr(Ka_LightAttr::SPECULAR); }
    const Ka_LightAttr* findPositionAttr() const { return findAttr(Ka_LightAttr::POSITION); }
    const Ka_LightAttr* findAttenuationAttr() const { return findAttr(Ka_LightAttr::ATTENUATION); }
    const Ka_LightAttr* findSpotDirectionAttr() const { return findAttr(Ka_LightAttr::SPOT_DIRECTION); }
    const Ka_LightAttr* findSpotLightAttr() const { return findAttr(Ka_LightAttr::SPOT_LIGHT); }

    // Appends a copy; a local-viewer attribute or an unknown index adds
    // nothing.
    void addAttribute(const Ka_LightAttr& attr);

    // Presets: they only append.
    void setToPointLight();
    void setToDirectionalLight();
    void setToSpotLight();
    void setToAmbientLight();

    // The record after its letter "I"; the record written with its letter.
    void read(std::istream& in);
    void write(std::ostream& out) const;

    int id = 0;
    bool on = false;
    bool castsShadows = false;
    bool showsShadowVolumes = false;
    bool fixedToCamera = false;
    std::vector<std::unique_ptr<Ka_LightAttr>> attributes;
};

#pragma once

#include "model/light_attr.h"

#include <iosfwd>
#include <memory>
#include <vector>

// A lighting model of the body model: it uses the ambient colour, the local
// viewer switch and the attenuation.
class KaLightingModel {
public:
    KaLightingModel() = default;
    // Takes id, on, and the ambient, local-viewer and attenuation attributes.
    KaLightingModel(const KaLightingModel& other);
    KaLightingModel& operator=(const KaLightingModel&) = delete;
    virtual ~KaLightingModel();

    void clear();
    // The global ambient colour, or null.
    const Ka_LightAttr* findAttribute() const;
    // Appends a copy of the class the index names; index 0 and unknown
    // indices give a diffuse colour.
    void addAttribute(const Ka_LightAttr& attr);

    // The record after its letter "G"; the record written with its letter.
    void read(std::istream& in);
    void write(std::ostream& out) const;

    int id = 0;
    bool on = false;
    std::vector<std::unique_ptr<Ka_LightAttr>> attributes;
};

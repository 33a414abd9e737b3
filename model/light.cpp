/*
 * Holds a light as an id, flags and an owned list of attributes, and converts it to and from a
 * text record. The setTo methods fill the list through addAttribute, which stores a new object
 * made from its argument, while read appends what it parses directly. Neither clears the list
 * first, so a light that is to be reused needs clear beforehand.
 */
#include "model/light.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <istream>
#include <ostream>

// Attributes are duplicated, so the two lights share none. Local viewer and attenuation are left
// out of the copy.
KaLight::KaLight(const KaLight& other)
    : id(other.id)
    , on(other.on)
    , fixedToCamera(other.fixedToCamera)
{
    for (const auto& a : other.attributes)
        if (a->index != Ka_LightAttr::LOCAL_VIEWER && a->index != Ka_LightAttr::ATTENUATION)
            addAttribute(*a);
}

KaLight::~KaLight() { clear(); }

void KaLight::clear()
{
    id = 0;
    on = false;
    fixedToCamera = false;
    while (!attributes.empty())
        attributes.pop_back();
}

const Ka_LightAttr* KaLight::findAttr(int index) const
{
    // The first match wins: a second attribute with the same index stays in the list but is not
    // found here.
    for (const auto& a : attributes)
        if (a->index == index)
            return a.get();
    return nullptr;
}

void KaLight::addAttribute(const Ka_LightAttr& attr)
{
    // An index outside the range, or the local viewer, is ignored without a message.
    if (attr.index < Ka_LightAttr::DIFFUSE || attr.index > Ka_LightAttr::SPOT_LIGHT
        || attr.index == Ka_LightAttr::LOCAL_VIEWER)
        return;
    attributes.emplace_back(KaNewLightAttr(attr.index, attr));
}

void KaLight::setToPointLight()
{
    // The fourth value 1 makes this a place; setToDirectionalLight uses 0, which in homogeneous
    // coordinates is a direction.
    addAttribute(KaLightPosAttr(0, 0, 1, 1));
    addAttribute(KaLightAmbientAttr(0, 0, 0));
    addAttribute(KaLightDiffuseAttr(1, 1, 1));
    addAttribute(KaLightSpecularAttr(0, 0, 0));
    addAttribute(KaLightAttenuationAttr(1, 0, 0));
}

void KaLight::setToDirectionalLight()
{
    addAttribute(KaLightAmbientAttr(0, 0, 0));
    addAttribute(KaLightDiffuseAttr(1, 1, 1));
    addAttribute(KaLightSpecularAttr(1, 1, 1));
    addAttribute(KaLightAttenuationAttr(1, 0, 0));
    addAttribute(KaLightPosAttr(0, 0, 1, 0));
}

void KaLight::setToSpotLight()
{
    addAttribute(KaLightPosAttr(0, 0, 1, 1));
    addAttribute(KaLightSpotDirectionAttr(0, 0, -1));
    // The first value is the exponent, which read limits to 0 through 128.
    addAttribute(KaLightSpotLightAttr(0, 20));
    addAttribute(KaLightAmbientAttr(0, 0, 0));
    addAttribute(KaLightDiffuseAttr(1, 1, 1));
    addAttribute(KaLightSpecularAttr(0, 0, 0));
    addAttribute(KaLightAttenuationAttr(1, 0, 0));
}

void KaLight::setToAmbientLight()
{
    // Black diffuse and specular leave the ambient colour as the only contribution, so no position
    // is set.
    addAttribute(KaLightAmbientAttr(1, 1, 1));
    addAttribute(KaLightDiffuseAttr(0, 0, 0));
    addAttribute(KaLightSpecularAttr(0, 0, 0));
}

// Starts at the id, so the caller must already have taken the leading "I" that write puts out.
// After an error the light keeps the values and attributes read so far.
void KaLight::read(std::istream& in)
{
    if (!(in >> id)) {
        KtPushError("Unable to read light id.");
        return;
    }
    if (!KaReadOnFlag(in, on)) {
        KtPushError("Unable to read light on/off status.");
        return;
    }
    // A series of codes, each followed by its values, runs until code 0. The record has no end but
    // that 0, so running out of input before it is an error.
    for (;;) {
        int code = 0;
        if (!(in >> code)) {
            KtPushError("Unable to read light attribute status.");
            return;
        }
        float v[4] = {0, 0, 0, 0};
        switch (code) {
        case 0: return;
        case 2:
            if (!KaReadFloats(in, v, 3)) {
                KtPushError("Unable to read light ambient attribute.");
                return;
            }
            attributes.emplace_back(new KaLightAmbientAttr(v[0], v[1], v[2]));
            break;
        case 101:
            if (!KaReadFloats(in, v, 3)) {
                KtPushError("Unable to read light color attribute.");
                return;
            }
            attributes.emplace_back(new KaLightDiffuseAttr(v[0], v[1], v[2]));
            break;
        case 102:
            if (!KaReadFloats(in, v, 4)) {
                KtPushError("Unable to read light position attribute.");
                return;
            }
            attributes.emplace_back(new KaLightPosAttr(v[0], v[1], v[2], v[3]));
            break;
        case 103:
            if (!KaReadFloats(in, v, 3)) {
                KtPushError("Unable to read light spot direction attribute.");
                return;
            }
            attributes.emplace_back(new KaLightSpotDirectionAttr(v[0], v[1], v[2]));
            break;
        case 104: {
            if (!KaReadFloats(in, v, 2)) {
                KtPushError("Unable to read light spot light attribute.");
                return;
            }
            // An exponent of 200 is stored as 128 and one of -3 as 0. This only warns, and reading
            // goes on; the second value is taken as it stands.
            float exponent = v[0] < 0.0f ? 0.0f : v[0] > 128.0f ? 128.0f : v[0];
            if (exponent != v[0]) {
                KtPushWarning("Spot light exponent (%f) should be between 0.0 and 128.0.  Value clipped to %f.",
                    double(v[0]), double(exponent));
                // Adds the light's id to the warning just pushed, which does not name the light.
                gMessageList.prependToTop("Warning while reading light id %i.", id);
            }
            attributes.emplace_back(new KaLightSpotLightAttr(exponent, v[1]));
            break;
        }
        default: KtPushError("Invalid light attribute."); return;
        }
    }
}

namespace {

// What a failed record of each attribute a light writes says; the others
// are not written.
const char* writeFailure(int index)
{
    switch (index) {
    case Ka_LightAttr::DIFFUSE: return "Unable to write color attribute data.";
    case Ka_LightAttr::AMBIENT: return "Unable to write ambient attribute data.";
    case Ka_LightAttr::POSITION: return "Unable to write position attribute data.";
    case Ka_LightAttr::SPOT_DIRECTION: return "Unable to write spot direction attribute data.";
    case Ka_LightAttr::SPOT_LIGHT: return "Unable to write spot light attribute data.";
    default: return nullptr;
    }
}

} // namespace

// Writes what read expects after the "I": id, on flag as 1 or 0, attribute records and the closing
// 0. fixedToCamera is not part of the record.
void KaLight::write(std::ostream& out) const
{
    out << "I   " << id << "   " << (on ? 1 : 0) << std::endl;
    if (!out) {
        KtPushError("Unable to write id and flag indicating whether the light is on or off.");
        return;
    }
    // writeFailure also picks the attributes to write, a null marking those to leave out. After a
    // failed record no closing 0 follows.
    if (!KaWriteLightAttrRecords(out, attributes, writeFailure))
        return;
    out << "0" << std::endl;
    if (!out)
        KtPushError("Unable to write end of light.");
}

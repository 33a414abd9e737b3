/*
 * Copies, reads and writes a lighting model: an id, an on flag and a list of owned parameters.
 * read() and write() mirror each other: after the id and the flag come records of a code and its
 * values, closed by a 0. A further parameter needs an entry in the copy constructor's filter, in
 * the switch of read() and in writeFailure. Failures go to the message list, not into a return
 * value.
 */
#include "model/lighting_model.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <istream>
#include <ostream>

KaLightingModel::KaLightingModel(const KaLightingModel& other)
    : id(other.id)
    , on(other.on)
{
    // addAttribute takes any index, so this filter is what keeps other parameters out of a copy.
    for (const auto& a : other.attributes)
        if (a->index == Ka_LightAttr::AMBIENT || a->index == Ka_LightAttr::LOCAL_VIEWER
            || a->index == Ka_LightAttr::ATTENUATION)
            addAttribute(*a);
}

KaLightingModel::~KaLightingModel() { clear(); }

void KaLightingModel::clear()
{
    id = 0;
    on = false;
    // pop_back destroys from the last element down; vector::clear promises no order.
    while (!attributes.empty())
        attributes.pop_back();
}

const Ka_LightAttr* KaLightingModel::findAttribute() const
{
    for (const auto& a : attributes)
        if (a->index == Ka_LightAttr::AMBIENT)
            return a.get();
    return nullptr;
}

void KaLightingModel::addAttribute(const Ka_LightAttr& attr)
{
    attributes.emplace_back(KaNewLightAttr(attr.index, attr));
}

// Appends to the attributes already held, so an object that is reused needs clear() first. After a
// failure the parts read so far stay.
void KaLightingModel::read(std::istream& in)
{
    if (!(in >> id)) {
        KtPushError("Unable to read lighting model id.");
        return;
    }
    if (!KaReadOnFlag(in, on)) {
        KtPushError("Unable to read lighting model on/off status.");
        return;
    }
    for (;;) {
        int code = 0;
        if (!(in >> code)) {
            KtPushError("Unable to read lighting model attribute type.");
            return;
        }
        float v[3] = {0, 0, 0};
        switch (code) {
        case 0: return;
        case 2:
            if (!KaReadFloats(in, v, 3)) {
                KtPushError("Unable to read lighting model ambient attribute.");
                return;
            }
            attributes.emplace_back(new KaLightAmbientAttr(v[0], v[1], v[2]));
            break;
        case 201:
            if (!KaReadFloats(in, v, 1)) {
                KtPushError("Unable to read lighting model local viewer attribute.");
                return;
            }
            attributes.emplace_back(new KaLightLocalViewerAttr(v[0]));
            break;
        case 202:
            if (!KaReadFloats(in, v, 2)) {
                KtPushError("Unable to read lighting model attenuation attribute.");
                return;
            }
            attributes.emplace_back(new KaLightAttenuationAttr(v[0], v[1], 0.0f));
            break;
        // How many values follow an unknown code cannot be told, so there is no next record to go
        // on from.
        default: KtPushError("Unknown lighting model attribute type %d.", code); return;
        }
    }
}

namespace {

// What a failed record of each attribute a lighting model writes says; the
// others are not written.
const char* writeFailure(int index)
{
    switch (index) {
    case Ka_LightAttr::AMBIENT: return "Unable to write ambient attribute data.";
    case Ka_LightAttr::LOCAL_VIEWER: return "Unable to write local viewer attribute data.";
    case Ka_LightAttr::ATTENUATION: return "Unable to write attenuation attribute data.";
    default: return nullptr;
    }
}

} // namespace

void KaLightingModel::write(std::ostream& out) const
{
    out << "G   " << id << "   " << (on ? 1 : 0) << std::endl;
    if (!out) {
        KtPushError("Unable to write id and flag indicating whether the lighting model is on or off.");
        return;
    }
    // The message of the failed record has been pushed already.
    if (!KaWriteLightAttrRecords(out, attributes, writeFailure))
        return;
    out << "0" << std::endl;
    if (!out)
        KtPushError("Unable to write end of lighting model.");
}

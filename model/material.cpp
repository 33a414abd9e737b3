/*
 * Holds, compares, reads and writes materials, whose attributes are heap objects owned through a
 * list of pointers. Two numberings meet here: the slot index, which picks the class in
 * newAttribute and the row in kAttrFormats, and the code in the file. New attributes pass through
 * append(), which hands them to the list, and clear() deletes them. read() and write() report
 * failures through the message list, and read() also uses that list to decide when to stop.
 */
#include "model/material.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <istream>
#include <ostream>

Ka_MatAttr::~Ka_MatAttr() = default;

float* Ka_MatRGBAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = r;
    *out++ = g;
    *out++ = b;
    return out;
}

// A source of another class leaves the values as they are. Only the colour base is assigned, so
// the index stays that of this slot.
void Ka_MatRGBAttr::copyValues(const Ka_MatAttr& other)
{
    if (auto* c = dynamic_cast<const Ka_MatRGBAttr*>(&other))
        KtFColor::operator=(*c);
}

float* Ka_MatFAttr::pack(float* out) const
{
    *out++ = float(kind());
    *out++ = value;
    return out;
}

void Ka_MatFAttr::copyValues(const Ka_MatAttr& other)
{
    if (auto* f = dynamic_cast<const Ka_MatFAttr*>(&other))
        value = f->value;
}

// The default member values give operator= an empty material to clear and fill.
KaMaterial::KaMaterial(const KaMaterial& other) { *this = other; }

KaMaterial& KaMaterial::operator=(const KaMaterial& other)
{
    // Without this test clear() would delete the very attributes that are to be copied.
    if (this == &other)
        return *this;
    clear();
    version = other.version;
    id = other.id;
    name = other.name;
    transparent = other.transparent;
    // addAttribute builds a new object for each source attribute, so the two materials never share
    // one.
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(other.attributes))
        addAttribute(*a);
    textures = other.textures;
    return *this;
}

KaMaterial::~KaMaterial()
{
    clear();
    mTag = 0;
}

void KaMaterial::clear()
{
    id = 0;
    name = KtStr();
    // The list holds plain pointers, so the attributes are deleted here before the list is
    // emptied.
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(attributes))
        delete a;
    attributes.clear();
}

Ka_MatAttr* KaMaterial::append(Ka_MatAttr* attr)
{
    attributes.append(attr);
    return attr;
}

// A zero-valued attribute of the class that owns the slot; null for none.
static Ka_MatAttr* newAttribute(int index)
{
    switch (index) {
    case Ka_MatAttr::EMISSION: return new KaMatEmissionAttr;
    case Ka_MatAttr::AMBIENT: return new KaMatAmbientAttr;
    case Ka_MatAttr::DIFFUSE: return new KaMatDiffuseAttr;
    case Ka_MatAttr::SPECULAR: return new KaMatSpecularAttr;
    case Ka_MatAttr::SHININESS: return new KaMatShininessAttr;
    case Ka_MatAttr::ALPHA: return new KaMatAlphaAttr;
    default: return nullptr;
    }
}

// The result is the new attribute only when the index is known. Otherwise it is the attribute that
// was last before the call, or null for an empty list.
Ka_MatAttr* KaMaterial::addAttribute(const Ka_MatAttr& attr)
{
    if (Ka_MatAttr* added = newAttribute(attr.index)) {
        added->copyValues(attr);
        append(added);
    }
    KtDLListNode* last = attributes.lastLive();
    return last ? *static_cast<Ka_MatAttr**>(last->data) : nullptr;
}

Ka_MatAttr* KaMaterial::addEmission() { return append(new KaMatEmissionAttr); }
Ka_MatAttr* KaMaterial::addAmbient() { return append(new KaMatAmbientAttr); }
Ka_MatAttr* KaMaterial::addDiffuse() { return append(new KaMatDiffuseAttr); }
Ka_MatAttr* KaMaterial::addSpecular() { return append(new KaMatSpecularAttr); }
Ka_MatAttr* KaMaterial::addShininess() { return append(new KaMatShininessAttr); }
Ka_MatAttr* KaMaterial::addAlpha() { return append(new KaMatAlphaAttr); }

// Floats are compared exactly, without a tolerance. The casts are needed because index is a plain
// public field and does not prove the class.
static bool equalValues(const Ka_MatAttr& a, const Ka_MatAttr& b)
{
    if (a.index != b.index)
        return false;
    if (a.index >= Ka_MatAttr::EMISSION && a.index <= Ka_MatAttr::SPECULAR) {
        auto* ca = dynamic_cast<const Ka_MatRGBAttr*>(&a);
        auto* cb = dynamic_cast<const Ka_MatRGBAttr*>(&b);
        return ca && cb && ca->r == cb->r && ca->g == cb->g && ca->b == cb->b;
    }
    if (a.index == Ka_MatAttr::SHININESS || a.index == Ka_MatAttr::ALPHA) {
        auto* fa = dynamic_cast<const Ka_MatFAttr*>(&a);
        auto* fb = dynamic_cast<const Ka_MatFAttr*>(&b);
        return fa && fb && fa->value == fb->value;
    }
    // For an index outside the known slots, the same index alone counts as equal.
    return true;
}

// Attributes are compared pairwise in list order: ambient then diffuse differs from diffuse then
// ambient, even with the same values. Id, name, version and textures take no part.
bool KaMaterial::hasEqualAttributes(const KaMaterial& other) const
{
    if (transparent != other.transparent || attributes.count() != other.attributes.count())
        return false;
    KtDLListReadCursor a(attributes), b(other.attributes);
    for (; !a.atEnd() && !b.atEnd(); a.next(), b.next())
        if (!equalValues(**static_cast<Ka_MatAttr**>(a.data()), **static_cast<Ka_MatAttr**>(b.data())))
            return false;
    return true;
}

KaMaterial* KaFindEqualMaterial(const KtList<KaMaterial*>& materials, const KaMaterial& material, bool compareTextures)
{
    for (KaMaterial*& m : KtListRange<KaMaterial*>(materials)) {
        if (!m->hasEqualAttributes(material))
            continue;
        if (!compareTextures)
            return m;
        // Equal counts are required first, so the index below is valid in both arrays.
        if (m->textures.count() != material.textures.count())
            continue;
        bool same = true;
        for (int i = 0; i < material.textures.count() && same; ++i)
            same = m->textures[i] == material.textures[i];
        if (same)
            return m;
    }
    return nullptr;
}

namespace {

// What read() and write() need for one slot. The rows of the table must keep the order of
// Ka_MatAttr::Index.
struct AttrFormat {
    // Equals the index plus one for slots 0 to 4, but alpha, slot 5, has code 7.
    int code;
    const char* readFailure;
    // Pushed when the code cannot be written; the next one is for the values.
    const char* typeFailure;
    const char* dataFailure;
};

// By attribute index.
const AttrFormat kAttrFormats[] = {
    {1, "Unable to read material emission attribute.", "Unable to write emission attribute type.",
        "Unable to write emission attribute data."},
    {2, "Unable to read material ambient attribute.", "Unable to write ambient attribute type.",
        "Unable to write ambient attribute data."},
    {3, "Unable to read material diffuse attribute.", "Unable to write diffuse attribute type.",
        "Unable to write diffuse attribute data."},
    {4, "Unable to read material specular attribute.", "Unable to write specular attribute type.",
        "Unable to write specular attribute data."},
    {5, "Unable to read material shininess attribute.", "Unable to write shininess attribute type.",
        "Unable to write shininess attribute data."},
    {7, "Unable to read material alpha attribute.", "Unable to write alpha attribute type.",
        "Unable to write alpha attribute data."},
};

} // namespace

// Set version before the call, since it decides whether textures are accepted. Attributes and
// textures are appended to those already held, and a failure leaves what was read up to then.
void KaMaterial::read(std::istream& in)
{
    if (!(in >> id)) {
        KtPushError("Unable to read id.");
        return;
    }
    // The name is the rest of the id's line and may contain blanks; write() puts two spaces before
    // it, which the trimming takes off.
    name.readLine(in);
    if (!in) {
        KtPushError("Unable to read material name.");
        return;
    }
    name.trimLeft(false);
    name.trimRight();
    name.removeWhiteSpace();
    // A material without a name is called after its id, such as "material_7" for id 7.
    if (name.length() == 0)
        name.format("material_%d", id);

    // Set after the name is read, so the loop ends on errors pushed by the attributes, including
    // those from inside a texture.
    KaMessageMark mark;
    while (!mark.errorPushed()) {
        int code = 0;
        if (!(in >> code)) {
            KtPushError("Unable to read material attribute type.");
            return;
        }
        switch (code) {
        case 1:
        case 2:
        case 3:
        case 4: {
            KtFColor c;
            // Read into a local first, so that a failed read appends no half-filled attribute.
            if (!KaReadFloat(in, c.r) || !KaReadFloat(in, c.g) || !KaReadFloat(in, c.b)) {
                KtPushError("%s", kAttrFormats[code - 1].readFailure);
                return;
            }
            // Codes 1 to 4 are slots 0 to 3, which newAttribute fills with RGB classes, so the
            // cast holds: code 3 gives slot 2, diffuse.
            auto* attr = static_cast<Ka_MatRGBAttr*>(append(newAttribute(code - 1)));
            static_cast<KtFColor&>(*attr) = c;
            break;
        }
        case 5:
        case 7: {
            // Alpha breaks the code-minus-one rule, so the slot is chosen by hand.
            int index = code == 5 ? Ka_MatAttr::SHININESS : Ka_MatAttr::ALPHA;
            float value = 0.0f;
            if (!KaReadFloat(in, value)) {
                KtPushError("%s", kAttrFormats[index].readFailure);
                return;
            }
            static_cast<Ka_MatFAttr*>(append(newAttribute(index)))->value = value;
            break;
        }
        case 100:
            // Widened to double, a float 1.1 is about 1.10000002, so a version 1.1 file passes;
            // 1.0 does not.
            if (double(version) < 1.1) {
                KtPushError("The data file version (%.2f) does not support textures. Support for textures "
                            "began with version 1.10.",
                    double(version));
            } else {
                KaTexture texture;
                KaMessageMark textureMark;
                texture.read(in);
                // The texture is kept even when its read failed; the message pushed next then ends
                // the loop.
                textures.append(texture);
                if (textureMark.errorPushed())
                    KtPushError("Unable to read texture data.");
            }
            break;
        case 101: {
            // A failed read shows at the next code.
            int value = 0;
            in >> value;
            transparent = value != 0;
            break;
        }
        case 0: return;
        // The message ends the loop through the mark, so no return is needed.
        default: KtPushError("Unknown material attribute %d.", code); break;
        }
    }
}

// The order is id and name, attributes, textures, transparency and a closing 0, at which read()
// stops. An alpha of 0.5 becomes the line "7   0.500000".
void KaMaterial::write(std::ostream& out) const
{
    out << "M   " << id;
    if (!out) {
        KtPushError("Unable to write id.");
        return;
    }
    out << "  " << name << std::endl;
    if (!out) {
        KtPushError("Unable to write material name.");
        return;
    }
    out << std::fixed;
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(attributes)) {
        // Keeps the table lookup in range; an attribute with another index has no code and is left
        // out.
        if (a->index < 0 || a->index > Ka_MatAttr::ALPHA)
            continue;
        const AttrFormat& f = kAttrFormats[a->index];
        out << f.code << "   ";
        if (!out) {
            KtPushError("%s", f.typeFailure);
            return;
        }
        out.precision(6);
        if (auto* c = dynamic_cast<const Ka_MatRGBAttr*>(a))
            out << KaFiniteNumber(c->r) << "   " << KaFiniteNumber(c->g) << "   " << KaFiniteNumber(c->b);
        else if (auto* v = dynamic_cast<const Ka_MatFAttr*>(a))
            out << KaFiniteNumber(v->value);
        out << std::endl;
        if (!out) {
            KtPushError("%s", f.dataFailure);
            return;
        }
    }
    for (int i = 0; i < textures.count(); ++i) {
        // texture.write() reports through the message list, so a fresh mark tells whether this
        // texture failed.
        KaMessageMark mark;
        textures[i].write(out);
        if (mark.errorPushed()) {
            KtPushError("Unable to write texture data.");
            return;
        }
    }
    // Written only when set; read() leaves the flag alone when the record is absent.
    if (transparent)
        out << "101"
            << " 1" << std::endl;
    out << "0" << std::endl;
    if (!out)
        KtPushError("Unable to write end of material.");
}

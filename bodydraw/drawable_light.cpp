/*
 * Passes lights and the global ambient colour to fixed-function OpenGL, and reads and writes both
 * as text blocks. A block is a header line with id and on flag, then one attribute per line led by
 * an integer code, then a line with 0. The writers print the header's letter, while the readers
 * expect it to have been consumed already. Attributes gathered by a read are what setupGL and
 * applyGL later turn into GL state. A failed read pushes an error and returns false, keeping what
 * was added before it.
 */
#include "bodydraw/drawable_light.h"

#include "bodydraw/record_line.h"
#include "toolkit/message_list.h"

#include <GL/gl.h>

#include <string>

// The entries are heap-allocated ints; releaseGLId deletes the one it takes out.
KtList<int> gKagLightGLIds;

namespace {
enum {
    LIGHT_AMBIENT = 2,
    LIGHT_DIFFUSE = 101,
    LIGHT_POSITION = 102,
    LIGHT_SPOT_DIRECTION = 103,
    LIGHT_SPOT = 104,
    MODEL_LOCAL_VIEWER = 201,
    MODEL_ATTENUATION = 202,
    BLOCK_END = 0
};

// Stops at the first field that fails, so v may be partly filled when this returns false.
bool takeFloats(KagRecordFields& fields, float* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!fields.takeFloat(v[i]))
            return false;
    return true;
}

// The rest of the letter's line: id and on flag.
bool readHeader(FILE* f, int& id, bool& on, const char* what)
{
    // The on flag changes only when both numbers were read, but id may already be overwritten when
    // the flag is missing.
    std::string line;
    int flag = 0;
    if (KagReadRecordLine(f, line)) {
        KagRecordFields fields(line.c_str());
        if (fields.takeInt(id) && fields.takeInt(flag)) {
            on = flag != 0;
            return true;
        }
    }
    KtPushError("Unable to read the id and on flag of a %s.", what);
    return false;
}

// An attribute's record: its code and packed values.
void writeRecord(FILE* f, const Ka_LightAttr& a)
{
    // Slot 0 is skipped because the kind is printed as an integer instead; the pointer from pack
    // marks the end, so the number of values follows the attribute.
    float values[5];
    const float* end = a.pack(values);
    std::fprintf(f, "%d", a.kind());
    for (const float* v = values + 1; v != end; ++v)
        std::fprintf(f, "   %.6f", double(*v));
    std::fputc('\n', f);
}
} // namespace

// glId is left out on purpose of ownership: if two lights held the same id, the first one
// destroyed would remove the list entry the other still relies on.
KagLight::KagLight(const KagLight& other)
    : KaLight(other)
    , glLight(other.glLight)
    , intensity(other.intensity)
{
}

KagLight::~KagLight() { releaseGLId(); }

// An id of 0 means none is held, so a second call does nothing. Only the first matching entry is
// removed.
void KagLight::releaseGLId()
{
    if (glId != 0) {
        for (int i = 0; i < gKagLightGLIds.count(); ++i) {
            int* held = static_cast<int*>(gKagLightGLIds[i]);
            if (*held == glId) {
                delete static_cast<int*>(gKagLightGLIds.removeAt(i));
                break;
            }
        }
    }
    glId = 0;
}

bool KagLight::setupGL(int index)
{
    // A light that is off counts as success and leaves GL untouched, so it does not disable a GL
    // light enabled earlier under this index.
    if (!on)
        return true;
    // OpenGL guarantees at least eight lights, numbered 0 to 7.
    if (index < 0 || index > 7) {
        KtPushError("Invalid light index %d.", index);
        return false;
    }
    GLenum light = GL_LIGHT0 + index;
    float i = intensity;
    // Only parameters that have an attribute are sent; the others keep whatever this GL light was
    // last given.
    for (const auto& attr : attributes) {
        const Ka_LightAttr* a = attr.get();
        if (auto* c = dynamic_cast<const Ka_LightRGBAttr*>(a)) {
            // Intensity scales the colour but not alpha: red 0.5 at intensity 2 is sent as 1.0.
            float v[4] = {c->r * i, c->g * i, c->b * i, 1.0f};
            if (a->index == Ka_LightAttr::DIFFUSE)
                glLightfv(light, GL_DIFFUSE, v);
            else if (a->index == Ka_LightAttr::AMBIENT)
                glLightfv(light, GL_AMBIENT, v);
            else if (a->index == Ka_LightAttr::SPECULAR)
                glLightfv(light, GL_SPECULAR, v);
        } else if (auto* p = dynamic_cast<const KaLightPosAttr*>(a)) {
            // GL transforms the position by the modelview matrix current at this call, so the view
            // must be loaded beforehand. With w = 0 the light is directional.
            float v[4] = {p->x, p->y, p->z, p->w};
            glLightfv(light, GL_POSITION, v);
        } else if (auto* t = dynamic_cast<const KaLightAttenuationAttr*>(a)) {
            // The quadratic factor is not sent and keeps its GL value.
            glLightf(light, GL_CONSTANT_ATTENUATION, t->constant);
            glLightf(light, GL_LINEAR_ATTENUATION, t->linear);
        } else if (auto* d = dynamic_cast<const Ka_LightVectorAttr*>(a)) {
            // The spot direction also goes through the current modelview matrix, though only its
            // upper 3x3 part.
            float v[3] = {d->x, d->y, d->z};
            glLightfv(light, GL_SPOT_DIRECTION, v);
        } else if (auto* s = dynamic_cast<const KaLightSpotLightAttr*>(a)) {
            glLightf(light, GL_SPOT_EXPONENT, s->exponent);
            glLightf(light, GL_SPOT_CUTOFF, s->cutoff);
        }
    }
    glEnable(light);
    glLight = int(light);
    return true;
}

// Adds to the attributes the light already has. Lines that do not start with an integer and lines
// with an unknown code are skipped, but a known code with too few numbers fails, and so does input
// that ends before the 0 line.
bool KagLight::readBlock(FILE* f)
{
    if (!readHeader(f, id, on, "light"))
        return false;
    std::string line;
    while (KagReadRecordLine(f, line)) {
        KagRecordFields fields(line.c_str());
        int kind = -1;
        if (!fields.takeInt(kind))
            continue;
        if (kind == BLOCK_END)
            return true;
        float v[4];
        // Unknown codes also get 3 here, so the check of known must come before any values are
        // taken. The largest record, a position, just fills v.
        int n = kind == LIGHT_POSITION ? 4 : kind == LIGHT_SPOT ? 2 : 3;
        bool known = kind == LIGHT_AMBIENT || kind == LIGHT_DIFFUSE || kind == LIGHT_POSITION
            || kind == LIGHT_SPOT_DIRECTION || kind == LIGHT_SPOT;
        if (!known)
            continue;
        if (!takeFloats(fields, v, n)) {
            KtPushError("Unable to read light element %d.", kind);
            return false;
        }
        switch (kind) {
        case LIGHT_AMBIENT: addAttribute(KaLightAmbientAttr(v[0], v[1], v[2])); break;
        case LIGHT_DIFFUSE: addAttribute(KaLightDiffuseAttr(v[0], v[1], v[2])); break;
        case LIGHT_POSITION: addAttribute(KaLightPosAttr(v[0], v[1], v[2], v[3])); break;
        case LIGHT_SPOT_DIRECTION: addAttribute(KaLightSpotDirectionAttr(v[0], v[1], v[2])); break;
        default: addAttribute(KaLightSpotLightAttr(v[0], v[1])); break;
        }
    }
    KtPushError("Unexpected end of light block.");
    return false;
}

bool KagLight::writeBlock(FILE* f) const
{
    std::fprintf(f, "I   %d   %d\n", id, on ? 1 : 0);
    for (const auto& attr : attributes) {
        switch (attr->index) {
        case Ka_LightAttr::DIFFUSE:
        case Ka_LightAttr::AMBIENT:
        case Ka_LightAttr::POSITION:
        case Ka_LightAttr::SPOT_DIRECTION:
        case Ka_LightAttr::SPOT_LIGHT: writeRecord(f, *attr); break;
        // Other kinds, specular and attenuation among them, are not saved, and readBlock has no
        // case for these two either. The intensity is not written.
        default: break;
        }
    }
    std::fputs("0\n", f);
    return true;
}

KagLightingModel::~KagLightingModel() { KaLightingModel::clear(); }

void KagLightingModel::applyGL() const
{
    // Without an RGB attribute the ambient light is set to black, which replaces GL's own default
    // of a dim grey.
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (auto* c = dynamic_cast<const Ka_LightRGBAttr*>(findAttribute())) {
        v[0] = c->r;
        v[1] = c->g;
        v[2] = c->b;
    }
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, v);
}

// Stricter than the light's reader: a line without a leading integer or with an unknown code ends
// the read with an error instead of being skipped.
bool KagLightingModel::readBlock(FILE* f)
{
    if (!readHeader(f, id, on, "lighting model"))
        return false;
    std::string line;
    while (KagReadRecordLine(f, line)) {
        KagRecordFields fields(line.c_str());
        int kind = -1;
        if (!fields.takeInt(kind)) {
            KtPushError("Unable to read lighting model element type.");
            return false;
        }
        float v[3];
        // A count of 0 stands for an unknown code. The end code gets 0 as well, so it has to be
        // tested first.
        int n = kind == LIGHT_AMBIENT ? 3 : kind == MODEL_LOCAL_VIEWER ? 1 : kind == MODEL_ATTENUATION ? 2 : 0;
        if (kind == BLOCK_END)
            return true;
        if (n == 0) {
            KtPushError("Unknown lighting model element type %d.", kind);
            return false;
        }
        if (!takeFloats(fields, v, n)) {
            KtPushError("Unable to read lighting model element %d.", kind);
            return false;
        }
        if (kind == LIGHT_AMBIENT)
            addAttribute(KaLightAmbientAttr(v[0], v[1], v[2]));
        else if (kind == MODEL_LOCAL_VIEWER)
            addAttribute(KaLightLocalViewerAttr(v[0]));
        else
            addAttribute(KaLightAttenuationAttr(v[0], v[1], 0.0f));
    }
    KtPushError("Unexpected end of lighting model block.");
    return false;
}

bool KagLightingModel::writeBlock(FILE* f) const
{
    std::fprintf(f, "G   %d   %d\n", id, on ? 1 : 0);
    // Keeps to the three kinds that the reader above accepts; attributes of other kinds are
    // dropped.
    for (const auto& attr : attributes)
        if (attr->index == Ka_LightAttr::LOCAL_VIEWER || attr->index == Ka_LightAttr::ATTENUATION
            || attr->index == Ka_LightAttr::AMBIENT)
            writeRecord(f, *attr);
    std::fputs("0\n", f);
    return true;
}

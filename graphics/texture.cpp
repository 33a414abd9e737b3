/*
 * Turns image files into OpenGL textures in three steps: load() reads texels into client memory
 * and works out transparency, upload() makes the GL name and hands the texels over, and bind()
 * enables the texture on its unit. The base class holds this sequence and the record of what is
 * bound on each unit, while each kind supplies its own loading, upload and GL state. An animated
 * texture has no image of its own and passes upload and binding on to its frames. Sizes are
 * brought to powers of two on the way to GL; the texels in memory keep the size of the file.
 */
#include "graphics/texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/gl_extensions.h"
#include "graphics/gl_wrapper.h"
#include "graphics/texture_image.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"

namespace {

// Shared by all textures: bind() skips its GL calls when the table already names the texture, so
// an entry must never outlive the texture it points to.
KgTexture* gBoundTextures[KgTexture::kMaxUnits] = {};

GLenum PixelFormat(int components)
{
    switch (components) {
    case 1: return GL_LUMINANCE;
    case 2: return GL_LUMINANCE_ALPHA;
    case 4: return GL_RGBA;
    default: return GL_RGB;
    }
}

int FloorPowerOfTwo(int n)
{
    // Comparing with n / 2 keeps p from overflowing for large n. For 300, p climbs to 128, which
    // is at most 150, then to 256, which is not, and 256 is returned. Zero and negative sizes give
    // 0.
    int p = 1;
    while (p <= n / 2)
        p *= 2;
    return n > 0 ? p : 0;
}

// The size gluBuild2DMipmaps gives a side: the nearest power of two, sides
// of 3 x 2^k rounding up.
int MipmapSide(int n)
{
    // For 5, p is 4 and the threshold 6, so the side becomes 4; 6 reaches it and becomes 8. The
    // test p > 1 keeps a side of 1 at 1, where p + p / 2 is also 1 and would double it.
    int p = FloorPowerOfTwo(n);
    return p > 1 && n >= p + p / 2 ? 2 * p : p;
}

// Alpha values of 250 and more count as opaque.
int SnapAlpha(int a) { return a >= 250 ? 255 : a; }

void SnapAllAlpha(unsigned char* texels, int width, int height, int components)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            KgSetPixelAlpha(texels, width, height, components, x, y,
                SnapAlpha(KgGetPixelAlpha(texels, width, height, components, x, y)));
}

// GL and GLU get tight rows (alignment 1): GLU's mipmap builder mishandles
// rows padded to 4 bytes (a 2 x 3 image lost texels of level 0, and it read
// past the end of a 1 x 7 grey one).
void TightAlignment()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// The texels with their rows packed tight, copied into `store` only when
// the rows carry padding.
const unsigned char* TightRows(
    const unsigned char* texels, int width, int height, int components, std::vector<unsigned char>& store)
{
    // The result points either to texels or into store, so both must live as long as it is used. A
    // row of 3 RGB pixels is 9 bytes; if padded to 12, the copy drops 3 bytes from each row.
    const size_t row = size_t(width) * size_t(components), stride = KgTexelStride(width, components);
    if (row == stride)
        return texels;
    store.resize(row * size_t(height));
    for (size_t y = 0; y < size_t(height); ++y)
        memcpy(&store[y * row], texels + y * stride, row);
    return store.data();
}

// Binds the name with its filters and wrapping, rows tight.
void BindForUpload(GLenum target, int name, GLint minFilter, GLint magFilter, GLint wrap)
{
    // Filters and wrapping are stored in the bound texture object, so the binding has to come
    // first.
    glBindTexture(target, GLuint(name));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    TightAlignment();
}

// The largest size of at most d x g, halving both, that the proxy target
// accepts; false when none does. Mesa reports a refused size as width 0.
bool FitProxy(GLenum proxy, int& d, int& g, GLenum format, const unsigned char* texels)
{
    // A proxy target only tests whether a size would be accepted and stores no image. Both sides
    // are halved together to keep their ratio, so 4 x 1 becomes 2 x 0 after one refusal and the
    // search ends with false.
    while (d > 0 && g > 0) {
        glTexImage2D(proxy, 0, GL_RGBA8, d, g, 0, format, GL_UNSIGNED_BYTE, texels);
        GLint w = 0;
        bool failed = KgCheckGLError();
        glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_WIDTH, &w);
        if (!failed && !KgCheckGLError() && w > 0)
            return true;
        d /= 2;
        g /= 2;
    }
    return false;
}

// Loads the texels at d x g, scaled when that is not their own size.
void LoadLevel0(GLenum target, int d, int g, int width, int height, int components, const unsigned char* padded)
{
    GLenum format = PixelFormat(components);
    std::vector<unsigned char> tight;
    const unsigned char* texels = TightRows(padded, width, height, components, tight);
    if (d == width && g == height) {
        glTexImage2D(target, 0, GL_RGBA8, d, g, 0, format, GL_UNSIGNED_BYTE, texels);
        return;
    }
    // The buffer has no room for row padding, so the pack alignment must already be 1 when
    // gluScaleImage writes to it; the callers see to that through BindForUpload.
    std::vector<unsigned char> scaled(size_t(d) * size_t(components) * size_t(g));
    gluScaleImage(format, width, height, GL_UNSIGNED_BYTE, texels, d, g, GL_UNSIGNED_BYTE, scaled.data());
    glTexImage2D(target, 0, GL_RGBA8, d, g, 0, format, GL_UNSIGNED_BYTE, scaled.data());
}

} // namespace

// Each derived destructor calls release() itself, because unbindAll() may call this object's
// unbindAndDisable(), which is pure virtual once only the base part is left. By now the members
// are cleared and this call finds nothing to free. A new kind of texture needs such a destructor
// too.
KgTexture::~KgTexture() { KgTexture::release(); }

void KgTexture::release()
{
    if (glName_ > 0) {
        // All units are unbound, not just this texture's. An entry left behind would dangle, and a
        // new texture at the same address would look bound already.
        unbindAll();
        deleteName(glName_);
        glName_ = 0;
    }
    KgFreeTexels(texels_);
    texels_ = nullptr;
    frames_.clear();
}

KgTexture* KgTexture::boundTexture(int unit) { return unit >= 0 && unit < kMaxUnits ? gBoundTextures[unit] : nullptr; }

int KgTexture::newName()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    return int(name);
}

void KgTexture::deleteName(int name)
{
    GLuint n = GLuint(name);
    glDeleteTextures(1, &n);
}

void KgTexture::upload()
{
    // A texture with frames gets a name too, although no image is loaded into it, and so counts as
    // loaded. Its frames are uploaded once, whereas a plain texture sends its texels again on each
    // call.
    if (glName_ == 0)
        glName_ = newName();
    if (!frames_.empty()) {
        for (KgTexture* frame : frames_)
            if (!frame->isLoaded())
                frame->upload();
        return;
    }
    uploadImage();
}

void KgTexture::bind()
{
    KgTexture* t = this;
    // Follows the current frame down to a texture that has no frames. An index out of range, such
    // as 12 with 10 frames, returns at once and leaves the earlier binding in place.
    while (!t->frames_.empty()) {
        if (t->currentFrame_ < 0 || size_t(t->currentFrame_) >= t->frames_.size())
            return;
        t = t->frames_[size_t(t->currentFrame_)];
    }
    // The unit is the one set on the frame itself, not on the animated texture that bind() was
    // called for.
    const int unit = t->unit_;
    if (unit < 0 || unit >= kMaxUnits || unit >= KgMaxTextureUnits())
        return;
    const bool multi = KgHasExtension(KG_MULTITEXTURE);
    if (!multi && unit > 0)
        return;
    if (gBoundTextures[unit] == t)
        return;
    if (multi)
        KgActiveTexture(unit);
    t->enableAndBind();
    // Unit 0 is made active again because the upload code binds on whichever unit is active.
    if (multi)
        KgActiveTexture(0);
    gBoundTextures[unit] = t;
}

void KgTexture::unbindAll()
{
    for (int unit = 0; unit < kMaxUnits; ++unit) {
        if (!gBoundTextures[unit])
            continue;
        KgActiveTexture(unit);
        // The virtual call lets each kind switch off what it enabled itself, such as the texture
        // coordinate generation of cube and sphere maps.
        gBoundTextures[unit]->unbindAndDisable();
        gBoundTextures[unit] = nullptr;
    }
    KgActiveTexture(0);
}

bool KgTexture::anyFrameTransparent()
{
    bool any = false;
    for (KgTexture* frame : frames_) {
        // Runs for every frame, even after a transparent one was found, so that each frame's own
        // flag is brought up to date.
        frame->computeTransparency();
        any = any || frame->hasTransparency();
    }
    return any;
}

// 2D and 1D textures.

KgTexture2d::~KgTexture2d() { release(); }

// Only client memory changes here; a GL texture already made keeps its old image until the next
// upload().
void KgTexture::allocateTexels(int width, int height, int components)
{
    KgFreeTexels(texels_);
    texels_ = new unsigned char[KgTexelStride(width, components) * size_t(height)];
    width_ = width;
    height_ = height;
    components_ = components;
}

void KgTexture2d::clearTexels()
{
    if (texels_)
        memset(texels_, 0, KgTexelStride(width_, components_) * size_t(height_));
}

bool KgTexture2d::load(const char* path, const char* alphaPath)
{
    // True means the path was a frame pattern, so there is no single image to read.
    if (loadFrames(path))
        return !frames_.empty();
    if (!KtCheckFileReadable(path))
        return false;
    int w = 0, h = 0, c = 0;
    unsigned char* texels = KgReadTextureImage(path, w, h, c, false, alphaPath != nullptr);
    if (!texels) {
        KtPushError("Unable to read texture '%s'.", path);
        return false;
    }
    if (c == 2 || c == 4)
        SnapAllAlpha(texels, w, h, c);
    // The old texels are freed only after the new image has been read, so a failed reload keeps
    // the previous picture.
    KgFreeTexels(texels_);
    texels_ = texels;
    width_ = w;
    height_ = h;
    components_ = c;
    if (alphaPath)
        applyAlphaOverride(alphaPath);
    image_.setPath(path);
    image_.updateTime();
    // This has to follow the alpha override, which can change which texels are transparent.
    computeTransparency();
    return true;
}

void KgTexture2d::applyAlphaOverride(const char* alphaPath)
{
    int w = 0, h = 0, c = 0;
    unsigned char* alpha = KgReadTextureImage(alphaPath, w, h, c, false, false);
    if (!alpha) {
        gMessageList.top()->setWarning(); // the reader's error: the texture keeps its alpha
        return;
    }
    if (c == 1 || c == 2) {
        // Only the overlap is changed: a 64 x 64 mask on a 128 x 32 image sets 64 x 32 texels, and
        // the rest keep their alpha. The mask's grey value becomes the alpha, snapped like alpha
        // from the file, so 252 is stored as 255.
        const int mw = std::min(w, width_), mh = std::min(h, height_);
        for (int y = 0; y < mh; ++y)
            for (int x = 0; x < mw; ++x)
                KgSetPixelAlpha(
                    texels_, width_, height_, components_, x, y, SnapAlpha(KgGetPixelValue(alpha, w, h, c, x, y)));
    } else {
        KtPushWarning("Invalid alpha override image %s. This image has %d components. Expecting an image "
                      "with 1 component (grayscale) or 2 components (grayscale+alpha).",
            alphaPath, c);
    }
    KgFreeTexels(alpha);
    alpha_.setPath(alphaPath);
    alpha_.updateTime();
}

void KgTexture2d::computeTransparency()
{
    transparent_ = false;
    if (!frames_.empty())
        transparent_ = anyFrameTransparent();
    else if (texels_)
        transparent_ = KgHasTransparentTexels(texels_, width_, height_, components_);
}

// A GL name stays with the target of its first binding, so upload, binding and unbinding all have
// to make the same choice by height_.
unsigned KgTexture2d::target() const { return height_ == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D; }

void KgTexture2d::uploadImage()
{
    if (!texels_)
        return;
    const GLenum format = PixelFormat(components_);
    if (height_ != 1) {
        BindForUpload(GL_TEXTURE_2D, glName_, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT);
        std::vector<unsigned char> tight, scaled;
        const unsigned char* rows = TightRows(texels_, width_, height_, components_, tight);
        // The texels reach the mipmap builder at its own size: scaling one side
        // alone, it left the last row of level 0 black (3 x 2 became 4 x 2).
        int w = MipmapSide(width_), h = MipmapSide(height_);
        // A 300 x 200 image is scaled to 256 x 256: 300 lies below the threshold 384 and goes
        // down, 200 lies above 192 and goes up.
        if (w != width_ || h != height_) {
            scaled.resize(size_t(w) * size_t(h) * size_t(components_));
            gluScaleImage(format, width_, height_, GL_UNSIGNED_BYTE, rows, w, h, GL_UNSIGNED_BYTE, scaled.data());
            rows = scaled.data();
        }
        GLint code = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, w, h, format, GL_UNSIGNED_BYTE, rows);
        if (code != 0) {
            const GLubyte* text = gluErrorString(GLenum(code));
            fprintf(stderr, "GL_ERROR> code: 0x%x desc: %s\n", unsigned(code),
                text ? reinterpret_cast<const char*>(text) : "");
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    // Only level 0 is loaded for a 1D texture, and GL_NEAREST does without mipmaps; GL's default
    // minifying filter would leave the texture incomplete.
    BindForUpload(GL_TEXTURE_1D, glName_, GL_NEAREST, GL_NEAREST, GL_CLAMP);
    GLint keptWidth = 0;
    // Tries powers of two downwards until the proxy accepts one, so 300 starts with 256, then 128.
    // A width that is itself a power of two can be loaded unscaled below. If none is accepted,
    // keptWidth stays 0 and no image is loaded.
    for (int f = FloorPowerOfTwo(width_); f >= 1; f /= 2) {
        glTexImage1D(GL_PROXY_TEXTURE_1D, 0, GL_RGBA8, f, 0, format, GL_UNSIGNED_BYTE, texels_);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_1D, 0, GL_TEXTURE_HEIGHT, &h);
        if (w != 0 && h != 0) {
            keptWidth = w;
            break;
        }
    }
    if (keptWidth == width_) {
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, width_, 0, format, GL_UNSIGNED_BYTE, texels_);
    } else if (keptWidth > 0) {
        std::vector<unsigned char> scaled(KgTexelStride(keptWidth, components_));
        gluScaleImage(format, width_, 1, GL_UNSIGNED_BYTE, texels_, keptWidth, 1, GL_UNSIGNED_BYTE, scaled.data());
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, keptWidth, 0, format, GL_UNSIGNED_BYTE, scaled.data());
    }
    glBindTexture(GL_TEXTURE_1D, 0);
}

void KgTexture2d::enableAndBind()
{
    glEnable(target());
    glBindTexture(target(), GLuint(glName_));
}

void KgTexture2d::unbindAndDisable()
{
    glBindTexture(target(), 0);
    glDisable(target());
}

// Cube maps.

KgTextureCube::~KgTextureCube() { release(); }

void KgTextureCube::release()
{
    // The base frees the GL name and face 0, which lives in texels_; the loop frees the other
    // five.
    KgTexture::release();
    for (unsigned char*& face : faces_) {
        KgFreeTexels(face);
        face = nullptr;
    }
}

KtStr KgTextureCube::facePath(const char* path, int face)
{
    static const char* const suffixes[] = {"_r", "_l", "_u", "_d", "_f", "_b"};
    KtStr dir, base, extension;
    // The path "sky/env.png" gives "sky/env_r.png" for face 0, and a bare "env" gives "env_r". The
    // face indexes the suffix table unchecked, so it must be 0 to 5.
    KtSplitPath(path, &dir, &base, &extension);
    std::string out;
    if (!dir.isNull())
        out += std::string(dir.c_str()) + "/";
    if (!base.isNull())
        out += base.c_str();
    out += suffixes[face];
    if (!extension.isNull())
        out += std::string(".") + extension.c_str();
    return KtStr(out.c_str());
}

bool KgTextureCube::load(const char* path, const char*)
{
    if (loadFrames(path))
        return !frames_.empty();
    for (int face = 0; face < 6; ++face) {
        KtStr file = facePath(path, face);
        if (!KtCheckFileReadable(file.c_str()))
            return false;
        int w = 0, h = 0, c = 0;
        unsigned char* texels = KgReadTextureImage(file.c_str(), w, h, c, true, false);
        if (!texels) {
            KtPushError("Unable to read texture '%s'.", file.c_str());
            return false;
        }
        // All six faces share one size and layout, and GL wants them square.
        if (w != h || (face > 0 && (w != width_ || h != height_ || c != components_))) {
            KgFreeTexels(texels);
            KtPushError("Cube map face '%s' is %dx%d with %d components; the faces must be square "
                        "and alike.",
                file.c_str(), w, h, c);
            return false;
        }
        // Face 0 goes into the base class's texels_ and faces 1 to 5 into faces_[0] to faces_[4],
        // the same mapping that faceTexels() uses.
        unsigned char*& slot = face == 0 ? texels_ : faces_[face - 1];
        KgFreeTexels(slot);
        slot = texels;
        width_ = w;
        height_ = h;
        components_ = c;
        KtPath record;
        record.setPath(file);
        record.updateTime();
        faceFiles_.push_back(record);
    }
    computeTransparency();
    return true;
}

bool KgTextureCube::fileChanged() const
{
    for (const KtPath& file : faceFiles_)
        if (file.hasChanged())
            return true;
    return false;
}

void KgTextureCube::computeTransparency()
{
    transparent_ = false;
    if (!frames_.empty()) {
        transparent_ = anyFrameTransparent();
        return;
    }
    // A single face with transparent texels makes the whole cube count as transparent.
    for (int face = 0; face < 6; ++face)
        if (faceTexels(face) && KgHasTransparentTexels(faceTexels(face), width_, height_, components_))
            transparent_ = true;
}

void KgTextureCube::uploadImage()
{
    if (!texels_)
        return;
    const GLenum format = PixelFormat(components_);
    TightAlignment();
    for (int face = 0; face < 6; ++face) {
        // The six face targets are consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so the
        // suffix order _r, _l, _u, _d, _f, _b decides which file lands on which side.
        const GLenum target = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face);
        int d = FloorPowerOfTwo(width_), g = FloorPowerOfTwo(height_);
        if (!FitProxy(GL_PROXY_TEXTURE_CUBE_MAP_ARB, d, g, format, faceTexels(face)))
            return;
        // No mipmaps are made, so the minifying filter must be one that reads level 0 alone.
        // Clamping to the edge keeps border colour out of the seams between faces.
        BindForUpload(GL_TEXTURE_CUBE_MAP_ARB, glName_, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
        LoadLevel0(target, d, g, width_, height_, components_, faceTexels(face));
    }
}

void KgTextureCube::enableAndBind()
{
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, GLuint(glName_));
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    // The coordinates are generated from the view direction and the normal, so geometry drawn with
    // a cube map needs normals but no texture coordinates of its own.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
    // The reflection formula expects normals of unit length, which a scaling modelview matrix
    // would otherwise spoil.
    glEnable(GL_NORMALIZE);
}

void KgTextureCube::unbindAndDisable()
{
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
}

// Sphere maps.

KgTextureSphere::~KgTextureSphere() { release(); }

// The alpha path is ignored, and alpha is kept as read: 252 stays 252 here, while the 2D loader
// would make it 255.
bool KgTextureSphere::load(const char* path, const char*)
{
    if (loadFrames(path))
        return !frames_.empty();
    if (!KtCheckFileReadable(path))
        return false;
    int w = 0, h = 0, c = 0;
    unsigned char* texels = KgReadTextureImage(path, w, h, c, false, false);
    if (!texels) {
        KtPushError("Unable to read texture '%s'.", path);
        return false;
    }
    KgFreeTexels(texels_);
    texels_ = texels;
    width_ = w;
    height_ = h;
    components_ = c;
    image_.setPath(path);
    image_.updateTime();
    computeTransparency();
    return true;
}

void KgTextureSphere::computeTransparency()
{
    transparent_ = false;
    if (!frames_.empty())
        transparent_ = anyFrameTransparent();
    else if (texels_)
        transparent_ = KgHasTransparentTexels(texels_, width_, height_, components_);
}

void KgTextureSphere::uploadImage()
{
    if (!texels_)
        return;
    const GLenum format = PixelFormat(components_);
    TightAlignment();
    // Sides are always rounded down here, so 200 becomes 128, where the 2D upload would choose
    // 256. If the proxy refuses every size, the name is left without an image.
    int d = FloorPowerOfTwo(width_), g = FloorPowerOfTwo(height_);
    if (!FitProxy(GL_PROXY_TEXTURE_2D, d, g, format, texels_))
        return;
    BindForUpload(GL_TEXTURE_2D, glName_, GL_LINEAR, GL_LINEAR, GL_REPEAT);
    LoadLevel0(GL_TEXTURE_2D, d, g, width_, height_, components_, texels_);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void KgTextureSphere::enableAndBind()
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(glName_));
    // Sphere mapping generates just S and T from the normal and view direction, enough to look up
    // a single 2D image.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
}

void KgTextureSphere::unbindAndDisable()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// The mode belongs to the active texture unit, so it must be applied again for each further unit
// that needs it.
void KgTextureEnv::apply() const { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }

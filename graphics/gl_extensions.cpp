/*
 * Finds optional OpenGL features at run time and calls their entry points through pointers.
 * KgHasExtension() looks a feature up in the extension string, resolves its functions through
 * KgGetProcAddress() and keeps the answer once a context is current. The texture-unit calls build
 * on that answer or on the pointers it left behind. All of this state is held once for the
 * process, not per context, so a later context gets the answers of the first.
 */
#include "graphics/gl_extensions.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

typedef KgProc (*GetProcAddress)(const GLubyte*);
typedef void (*ActiveTextureProc)(GLenum);
typedef void (*MultiTexCoord2fProc)(GLenum, GLfloat, GLfloat);

GetProcAddress gGetProcAddress = nullptr;
bool gLibraryTried = false;

ActiveTextureProc gActiveTexture = nullptr;
ActiveTextureProc gClientActiveTexture = nullptr;
KgProc gMultiTexCoord1f = nullptr;
MultiTexCoord2fProc gMultiTexCoord2f = nullptr;
KgProc gMultiTexCoord3f = nullptr;
KgProc gMultiTexCoord4f = nullptr;
KgActiveStencilFaceProc gActiveStencilFace = nullptr;

bool gFeature[3] = {false, false, false};
// Kept apart from the answers, so that a cached "no" differs from a question not yet asked.
bool gFeatureKnown[3] = {false, false, false};
// 0 means not asked yet.
int gMaxTextureUnits = 0;
// -1 until a call with a current context decides it, then 0 or 1.
int gActiveTextureMultitexture = -1;

const GLenum kTexture0 = 0x84C0; // GL_TEXTURE0_ARB
const GLenum kMaxTextureUnits = 0x84E2; // GL_MAX_TEXTURE_UNITS_ARB

bool haveContext() { return glXGetCurrentContext() != nullptr; }

// The extension string is asked first because glXGetProcAddressARB may return a pointer even for a
// function the driver does not support. The first missing entry point ends the search with false,
// though pointers found before it stay set.
bool findMultitexture()
{
    if (!KgHasGLExtension("GL_ARB_multitexture"))
        return false;
    if (!(gActiveTexture = reinterpret_cast<ActiveTextureProc>(KgGetProcAddress("glActiveTextureARB"))))
        return false;
    if (!(gMultiTexCoord1f = KgGetProcAddress("glMultiTexCoord1fARB")))
        return false;
    if (!(gMultiTexCoord2f = reinterpret_cast<MultiTexCoord2fProc>(KgGetProcAddress("glMultiTexCoord2fARB"))))
        return false;
    if (!(gMultiTexCoord3f = KgGetProcAddress("glMultiTexCoord3fARB")))
        return false;
    if (!(gMultiTexCoord4f = KgGetProcAddress("glMultiTexCoord4fARB")))
        return false;
    return true;
}

bool findStencilTwoSide()
{
    if (!KgHasGLExtension("GL_EXT_stencil_two_side"))
        return false;
    gActiveStencilFace = reinterpret_cast<KgActiveStencilFaceProc>(KgGetProcAddress("glActiveStencilFaceEXT"));
    return gActiveStencilFace != nullptr;
}

} // namespace

KgProc KgGetProcAddress(const char* name)
{
    if (!gLibraryTried) {
        // Set before the attempt, so a failed load is reported once and later calls return null
        // without trying again.
        gLibraryTried = true;
        void* library = dlopen("libGL.so.1", RTLD_NOW);
        if (!library) {
            fprintf(stderr, "ERROR: %s\n", dlerror());
            return nullptr;
        }
        gGetProcAddress = reinterpret_cast<GetProcAddress>(dlsym(library, "glXGetProcAddressARB"));
    }
    return gGetProcAddress ? gGetProcAddress(reinterpret_cast<const GLubyte*>(name)) : nullptr;
}

// Whole words are compared: "GL_EXT_texture" does not match "GL_EXT_texture3D", because the
// lengths differ.
bool KgHasToken(const char* name, const char* list)
{
    if (!list || !name)
        return false;
    size_t length = strlen(name);
    const char* p = list;
    while (*p) {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ')
            ++end;
        // Trailing spaces leave an empty word at the end of the list; the length test keeps an
        // empty name from matching it.
        if (size_t(end - p) == length && length > 0 && strncasecmp(p, name, length) == 0)
            return true;
        p = end;
    }
    return false;
}

bool KgHasGLExtension(const char* name)
{
    return KgHasToken(name, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

bool KgHasMesaSwapControl() { return KgHasGLExtension("GLX_MESA_swap_control"); }
bool KgHasSgiSwapControl() { return KgHasGLExtension("GLX_SGI_swap_control"); }
bool KgHasExtSwapControl() { return KgHasGLExtension("GLX_EXT_swap_control"); }

bool KgHasExtension(int feature)
{
    if (feature < 0 || feature > 2)
        return false;
    if (gFeatureKnown[feature])
        return gFeature[feature];
    bool answer = false;
    switch (feature) {
    case 0: answer = KgHasGLExtension("GL_ARB_texture_cube_map"); break;
    case 1: answer = findMultitexture(); break;
    case 2: answer = findStencilTwoSide(); break;
    }
    // Without a context the extension string cannot be trusted to answer, and caching a "no" from
    // that moment would switch the feature off for the rest of the run.
    if (haveContext()) {
        gFeature[feature] = answer;
        gFeatureKnown[feature] = true;
    }
    return answer;
}

// Units outside 0 to 4 are ignored. Unit 3 becomes 0x84C0 + 3 = 0x84C3, as GL numbers the units
// consecutively.
void KgActiveTexture(int unit)
{
    if (gActiveTextureMultitexture < 0) {
        bool answer = KgHasExtension(1);
        if (!haveContext())
            return;
        gActiveTextureMultitexture = answer ? 1 : 0;
    }
    if (!gActiveTextureMultitexture || unit < 0 || unit > 4)
        return;
    // The pointer needs no test here: findMultitexture() answers true only after it was found.
    gActiveTexture(kTexture0 + GLenum(unit));
}

void KgClientActiveTexture(int unit)
{
    if (unit < 0 || unit > 4 || !KgHasExtension(1))
        return;
    // findMultitexture() does not look for this entry point, so it is resolved on first use. If it
    // is missing the call does nothing and the next one looks again.
    if (!gClientActiveTexture)
        gClientActiveTexture = reinterpret_cast<ActiveTextureProc>(KgGetProcAddress("glClientActiveTextureARB"));
    if (gClientActiveTexture)
        gClientActiveTexture(kTexture0 + GLenum(unit));
}

int KgMaxTextureUnits()
{
    if (gMaxTextureUnits)
        return gMaxTextureUnits;
    int units = 1;
    if (KgHasExtension(1)) {
        // Preset to 1 so that a failed query, which leaves the variable untouched, still reports
        // one unit.
        GLint value = 1;
        glGetIntegerv(kMaxTextureUnits, &value);
        units = value;
    }
    if (haveContext())
        gMaxTextureUnits = units;
    return units;
}

// Does nothing until KgHasExtension(1), directly or through another call here, has resolved the
// pointer; this function does not start the search itself.
void KgMultiTexCoord2f(int unit, float s, float t)
{
    if (unit < 0 || unit > 4 || !gMultiTexCoord2f)
        return;
    gMultiTexCoord2f(kTexture0 + GLenum(unit), s, t);
}

KgActiveStencilFaceProc KgActiveStencilFace() { return gActiveStencilFace; }

// Parts that are absent stay 0: "2.1 text" gives 2, 1, 0, since the scan stops at the space. A
// text that starts with a word, such as "OpenGL ES 3.2", gives three zeros. The three output
// pointers must not be null.
void KgParseGLVersion(const char* version, int* major, int* minor, int* release)
{
    int* out[3] = {major, minor, release};
    for (int* o : out)
        *o = 0;
    if (!version || *version == ' ' || *version == '\0')
        return;
    const char* p = version;
    for (int part = 0; part < 3; ++part) {
        *out[part] = int(strtol(p, nullptr, 10));
        const char* dot = p;
        while (*dot && *dot != '.' && *dot != ' ')
            ++dot;
        if (*dot != '.')
            break;
        p = dot + 1;
    }
}

void KgGetGLVersion(int* major, int* minor, int* release)
{
    KgParseGLVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), major, minor, release);
}

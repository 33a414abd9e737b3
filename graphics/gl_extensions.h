#pragma once
// Run-time GL extensions: entry points through glXGetProcAddressARB from
// "libGL.so.1", cached availability tests, texture units, the GL version.
// Answers are cached only when they were asked of a current context.

typedef void (*KgProc)();

KgProc KgGetProcAddress(const char* name);
// True when the space-separated list holds the name, ignoring case.
bool KgHasToken(const char* name, const char* list);
bool KgHasGLExtension(const char* name);
bool KgHasMesaSwapControl();
bool KgHasSgiSwapControl();
bool KgHasExtSwapControl();

enum { KG_CUBE_MAP = 0, KG_MULTITEXTURE = 1, KG_STENCIL_TWO_SIDE = 2 };
bool KgHasExtension(int feature);
void KgActiveTexture(int unit);
// Selects the unit that client-array state (the texture-coordinate array
// and its pointer) goes to: units 0..4, nothing without multitexturing.
void KgClientActiveTexture(int unit);
int KgMaxTextureUnits();
void KgMultiTexCoord2f(int unit, float s, float t);
// The version of glActiveStencilFaceEXT, null until feature 2 was found.
typedef void (*KgActiveStencilFaceProc)(unsigned face);
KgActiveStencilFaceProc KgActiveStencilFace();

// Reads major.minor.release from a GL_VERSION text.
void KgParseGLVersion(const char* version, int* major, int* minor, int* release);
void KgGetGLVersion(int* major, int* minor, int* release);

/*
 * Wraps fixed-function OpenGL so that callers pass small indices and packed colours instead of GL
 * constants. Most calls go straight through a lookup in one table, while a few also record what
 * they set: matrix mode, push depth, raster position, begin state. That record is process-wide and
 * knows nothing of direct GL calls, so matrix mode changes, pushes and pops have to go through
 * these functions. The matrix helpers at the end work on plain arrays of 16 floats in GL's column
 * order and touch no GL state.
 */
#include "graphics/gl_wrapper.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// One table in sections, each starting at a base constant below; zeros fill the gaps. Blend index
// 6 reads entry 8 + 6 = 14, GL_SRC_ALPHA. The last three entries lead back from a GL polygon mode
// to its index. Inserting an entry shifts the sections after it, so their bases must move too.
const int kEnumTable[43] = {
    GL_POINT,
    GL_LINE,
    GL_FILL,
    GL_MODELVIEW,
    GL_PROJECTION,
    GL_TEXTURE,
    0,
    0,
    GL_ZERO,
    GL_ONE,
    GL_DST_COLOR,
    GL_SRC_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
    0x8001 /* GL_CONSTANT_COLOR */,
    0,
    0,
    0,
    0,
    GL_LIGHT0,
    GL_LIGHT1,
    GL_LIGHT2,
    GL_LIGHT3,
    GL_LIGHT4,
    GL_LIGHT5,
    GL_LIGHT6,
    GL_LIGHT7,
    GL_NEVER,
    GL_LESS,
    GL_EQUAL,
    GL_LEQUAL,
    GL_GREATER,
    GL_NOTEQUAL,
    GL_GEQUAL,
    GL_ALWAYS,
    0,
    1,
    2,
};

const int kPolygonModeBase = 0;
const int kMatrixModeBase = 3;
const int kBlendBase = 8;
const int kLightBase = 24;
const int kDepthFuncBase = 32;
const int kPolygonModeReverse = 40;

// The GL modelview stack is only guaranteed 32 deep; from this layer depth
// on the matrices are saved here instead.
const uint16_t kOverflowDepth = 32;

int gMatrixMode = 0;
// Pushes made through KgPushMatrix(), counted separately for modelview, projection and texture.
// The base matrix is not counted, so 0 here matches a GL stack depth of 1.
uint16_t gDepth[3] = {0, 0, 0};
std::vector<std::array<float, 16>> gOverflow;
// Set by the small begin() and end() helpers; KgDrawCircle() calls glBegin() directly and leaves
// it alone.
int gInsideBegin = 0;
// The position as the caller gave it, before GL transforms it to the window.
float gRaster[3] = {0, 0, 0};
int gFontSize = 0;
uint32_t gOverrideMask = 0;
uint32_t gOverrideBits = 0;
KgHooks gHooks;

void begin(GLenum mode)
{
    gInsideBegin = 1;
    glBegin(mode);
}

void end()
{
    gInsideBegin = 0;
    glEnd();
}

// A hook that is not set answers 0.
long callHook(KgHookFunc hook, void* arg) { return hook ? hook(arg) : 0; }

// A zero vector is left as it is, which avoids a division by zero.
void normalise(float v[3])
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

} // namespace

// The index is not checked and must lie in 0 to 42. The functions that add a base likewise expect
// an index within their own section.
int KgEnumValue(int index) { return kEnumTable[index]; }

void KgSetColorOverride(uint32_t mask, uint32_t bits)
{
    gOverrideMask = mask;
    gOverrideBits = bits;
}

void KgGetColorOverride(uint32_t& mask, uint32_t& bits)
{
    mask = gOverrideMask;
    bits = gOverrideBits;
}

// Masked bits are replaced, the others kept: mask 0xFF000000 with bits 0x80000000 turns 0xFF0000FF
// into 0x800000FF. Bits set outside the mask are still OR-ed in, so they should lie within it.
uint32_t KgApplyColorOverride(uint32_t colour) { return (colour & ~gOverrideMask) | gOverrideBits; }

void KgGetRasterPos(float& x, float& y, float& z)
{
    x = gRaster[0];
    y = gRaster[1];
    z = gRaster[2];
}

void KgSetHooks(KgHooks hooks) { gHooks = hooks; }

void KgDrawText(const char* text)
{
    if (gHooks.text)
        gHooks.text(text);
}

long KgCallHook1(void* arg) { return callHook(gHooks.hook1, arg); }
long KgCallHook2(void* arg) { return callHook(gHooks.hook2, arg); }
long KgCallHook3(void* arg) { return callHook(gHooks.hook3, arg); }
long KgCallHook4(void* arg) { return callHook(gHooks.hook4, arg); }
long KgCallHook5(void* arg) { return callHook(gHooks.hook5, arg); }

void KgSetFontSize(int index) { gFontSize = index; }
int KgGetFontSize() { return gFontSize; }
int KgIsInsideBegin() { return gInsideBegin; }

// Both ends are included: x from 10 to 19 reads 10 columns. The buffer must hold (x1 - x0 + 1) *
// (y1 - y0 + 1) floats.
void KgReadDepth(float* out, int x0, int x1, int y0, int y1)
{
    glReadPixels(x0, y0, x1 - x0 + 1, y1 - y0 + 1, GL_DEPTH_COMPONENT, GL_FLOAT, out);
}

int KgGetDepthBits()
{
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    return bits;
}

int KgGetPolygonMode()
{
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    // GL returns the front and the back mode; the back one is used, and KgPolygonMode() sets both
    // alike. The three constants are consecutive, so GL_LINE gives offset 1 and index 1. Anything
    // unexpected counts as filled.
    int offset = modes[1] - GL_POINT;
    if (offset < 0 || offset > 2)
        return 2;
    return kEnumTable[kPolygonModeReverse + offset];
}

// The upper bounds are the last pixels inside: a viewport of 200 x 100 at the origin gives 199 and
// 99. A width of 0 gives x1 = x0 - 1, which KgGetViewportSize() turns back into 0.
void KgGetViewport(int& x0, int& x1, int& y0, int& y1)
{
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    x0 = v[0];
    x1 = v[0] + v[2] - 1;
    y0 = v[1];
    y1 = v[1] + v[3] - 1;
}

void KgGetViewportSize(int64_t& width, int64_t& height)
{
    int x0, x1, y0, y1;
    KgGetViewport(x0, x1, y0, y1);
    width = int64_t(x1) - x0 + 1;
    height = int64_t(y1) - y0 + 1;
}

int KgGetLineWidth()
{
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // Fractions are cut off: a width of 1.5 reads as 1.
    return int(width);
}

void KgGetCurrentMatrix(float m[16]) { glGetFloatv(gMatrixMode == 0 ? GL_MODELVIEW_MATRIX : GL_PROJECTION_MATRIX, m); }

void KgGetModelviewMatrix(float m[16]) { glGetFloatv(GL_MODELVIEW_MATRIX, m); }
void KgGetProjectionMatrix(float m[16]) { glGetFloatv(GL_PROJECTION_MATRIX, m); }

// GL's own count, which starts at 1 and leaves out the matrices kept in gOverflow: after 40
// modelview pushes it is 32. A mode outside 0 to 2 ends the program.
int KgGetMatrixStackDepth(int mode)
{
    static const GLenum names[3] = {GL_MODELVIEW_STACK_DEPTH, GL_PROJECTION_STACK_DEPTH, GL_TEXTURE_STACK_DEPTH};
    if (mode < 0 || mode > 2) {
        fputs("Invalid mode.\n", stderr);
        abort();
    }
    GLint depth = 0;
    glGetIntegerv(names[mode], &depth);
    return depth;
}

// Reading an error also clears it, so a later KgReportGLErrors() will not show the one found here.
bool KgCheckGLError() { return glGetError() != GL_NO_ERROR; }

bool KgReportGLErrors(const char* text)
{
    bool any = false;
    // GL can hold several error flags at once, so they are read until none is left; otherwise an
    // old error would be blamed on later code.
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        any = true;
        const GLubyte* name = gluErrorString(code);
        fprintf(stderr, "%s: (%d) %s\n", text, int(code), name ? reinterpret_cast<const char*>(name) : "");
    }
    return any;
}

void KgPolygonMode(int index) { glPolygonMode(GL_FRONT_AND_BACK, kEnumTable[kPolygonModeBase + index]); }
void KgPolygonOffset(float factor, float units) { glPolygonOffset(factor, units); }
void KgEnablePolygonOffsetFill() { glEnable(GL_POLYGON_OFFSET_FILL); }
void KgDisablePolygonOffsetFill() { glDisable(GL_POLYGON_OFFSET_FILL); }
void KgEnablePolygonOffsetLine() { glEnable(GL_POLYGON_OFFSET_LINE); }
void KgDisablePolygonOffsetLine() { glDisable(GL_POLYGON_OFFSET_LINE); }
void KgEnableLineStipple() { glEnable(GL_LINE_STIPPLE); }
void KgDisableLineStipple() { glDisable(GL_LINE_STIPPLE); }
void KgEnableDepthTest() { glEnable(GL_DEPTH_TEST); }
void KgDisableDepthTest() { glDisable(GL_DEPTH_TEST); }

void KgSetDepthTest(int flag)
{
    if (flag)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void KgEnableLight(int light) { glEnable(kEnumTable[kLightBase + light]); }
void KgDisableLight(int light) { glDisable(kEnumTable[kLightBase + light]); }
void KgPixelZoom(float x, float y) { glPixelZoom(x, y); }

void KgBlendFunc(int src, int dst)
{
    // One and zero mean plain overwriting, so blending is switched off altogether; any other pair
    // switches it on.
    if (src == 1 && dst == 0)
        glDisable(GL_BLEND);
    else
        glEnable(GL_BLEND);
    glBlendFunc(kEnumTable[kBlendBase + src], kEnumTable[kBlendBase + dst]);
}

void KgColorMask(int red, int green, int blue, int alpha) { glColorMask(red != 0, green != 0, blue != 0, alpha != 0); }
void KgDepthMask(int flag) { glDepthMask(flag != 0); }
void KgDepthFunc(int index) { glDepthFunc(kEnumTable[kDepthFuncBase + index]); }
void KgSetFlatShading(int flag) { glShadeModel(flag ? GL_FLAT : GL_SMOOTH); }
void KgLineStipple(int factor, unsigned pattern) { glLineStipple(factor, GLushort(pattern & 0xFFFF)); }
void KgLineWidth(int width) { glLineWidth(float(width)); }

void KgSetBackFaceCulling(int flag)
{
    if (flag) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

// Red is the lowest byte and alpha the highest: 0xFF0000FF is opaque red.
void KgClearColor(uint32_t colour)
{
    glClearColor(float((colour & 0xFF) / 255.0), float(((colour >> 8) & 0xFF) / 255.0),
        float(((colour >> 16) & 0xFF) / 255.0), float(((colour >> 24) & 0xFF) / 255.0));
}

void KgClearIndex(unsigned index) { glClearIndex(float(index)); }
void KgClearColorBuffer() { glClear(GL_COLOR_BUFFER_BIT); }
void KgClearDepthBuffer() { glClear(GL_DEPTH_BUFFER_BIT); }

void KgSetColor(uint32_t colour, uint32_t alpha)
{
    // With lighting on, GL takes colours from the material and not from glColor. Lighting stays
    // off afterwards, so a caller that needs it must enable it again.
    glDisable(GL_LIGHTING);
    // The alpha is OR-ed into the top byte, so that byte of the colour should be 0 and alpha at
    // most 255. The override comes last and can therefore replace the alpha too.
    uint32_t word = KgApplyColorOverride(colour | (alpha << 24));
    glColor4ub(GLubyte(word), GLubyte(word >> 8), GLubyte(word >> 16), GLubyte(word >> 24));
}

void KgSetColor(uint32_t colour) { KgSetColor(colour, 255); }
void KgSetColorIndex(int index) { glIndexi(index); }

void KgBeginPoints() { begin(GL_POINTS); }
void KgBeginLineLoop() { begin(GL_LINE_LOOP); }
void KgBeginLineStrip() { begin(GL_LINE_STRIP); }
void KgBeginPolygon() { begin(GL_POLYGON); }
void KgEndPoints() { end(); }
void KgEndLineLoop() { end(); }
void KgEndLineStrip() { end(); }
void KgEndPolygon() { end(); }

void KgVertex2f(float x, float y) { glVertex2f(x, y); }
void KgVertex3f(float x, float y, float z) { glVertex3f(x, y, z); }
void KgVertex2fv(const float* v) { glVertex2fv(v); }
void KgVertex3fv(const float* v) { glVertex3fv(v); }
void KgVertex2iv(const int* v) { glVertex2iv(v); }
void KgTexCoord2f(float s, float t) { glTexCoord2f(s, t); }
void KgTexCoord2fv(const float* v) { glTexCoord2fv(v); }
void KgNormal3f(float x, float y, float z) { glNormal3f(x, y, z); }
void KgNormal3fv(const float* v) { glNormal3fv(v); }

void KgDrawCircle(float cx, float cy, float r)
{
    glBegin(GL_LINE_LOOP);
    // Each of the 32 steps turns by pi / 16. The point for i = 32 would repeat the first one, and
    // the line loop closes the circle without it.
    for (int i = 0; i < 32; ++i) {
        float a = float(i) * 3.1415927f * 0.0625f;
        glVertex2f(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    glEnd();
}

void KgRasterPos2(float x, float y)
{
    glRasterPos2f(x, y);
    gRaster[0] = x;
    gRaster[1] = y;
    gRaster[2] = 0;
}

void KgRasterPos3(float x, float y, float z)
{
    glRasterPos3f(x, y, z);
    gRaster[0] = x;
    gRaster[1] = y;
    gRaster[2] = z;
}

void KgInitNames() { glInitNames(); }
void KgLoadName(unsigned name) { glLoadName(name); }
void KgPushName(unsigned name) { glPushName(name); }
void KgPopName() { glPopName(); }

void KgMatrixMode(int index)
{
    glMatrixMode(kEnumTable[kMatrixModeBase + index]);
    gMatrixMode = index;
}

void KgLoadIdentity() { glLoadIdentity(); }
void KgLoadMatrix(const float m[16]) { glLoadMatrixf(m); }
void KgMultMatrix(const float m[16]) { glMultMatrixf(m); }

// Returns the new depth. The first 31 modelview pushes fill GL's 32 levels together with the base
// matrix; from the 32nd on, a copy goes to gOverflow. As with glPushMatrix(), the current matrix
// stays unchanged.
uint16_t KgPushMatrix()
{
    uint16_t depth = ++gDepth[gMatrixMode];
    if (gMatrixMode == 0 && depth >= kOverflowDepth) {
        std::array<float, 16> m;
        KgGetCurrentMatrix(m.data());
        gOverflow.push_back(m);
    } else {
        glPushMatrix();
    }
    return depth;
}

// The argument is not used; the recorded depth decides. Each pop needs its own push in the same
// matrix mode, since the unsigned count would wrap from 0 to 65535.
void KgPopMatrix(uint16_t)
{
    if (gMatrixMode == 0 && gDepth[0] >= kOverflowDepth && !gOverflow.empty()) {
        glLoadMatrixf(gOverflow.back().data());
        gOverflow.pop_back();
    } else {
        glPopMatrix();
    }
    // Lowered after the test above: at depth 32 the matrix lies in gOverflow, and counting down
    // first would pop GL's stack instead.
    --gDepth[gMatrixMode];
}

void KgScale(float x, float y, float z) { glScalef(x, y, z); }
void KgTranslate(float x, float y, float z) { glTranslatef(x, y, z); }
// Angles come in radians and GL wants degrees, hence the factor 180 / pi.
void KgRotateX(float angle) { glRotatef(angle * 57.295776f, 1, 0, 0); }
void KgRotateY(float angle) { glRotatef(angle * 57.295776f, 0, 1, 0); }
void KgRotateZ(float angle) { glRotatef(angle * 57.295776f, 0, 0, 1); }

void KgLookAt(float ex, float ey, float ez, float cx, float cy, float cz, float roll)
{
    // The same matrix gluLookAt builds after a roll about the view axis; one
    // routine so that both forms agree, also for a view along the y axis.
    float m[16];
    KgLookAtMatrix(m, ex, ey, ez, cx, cy, cz, roll);
    glMultMatrixf(m);
}

void KgOrtho(float l, float r, float b, float t, float n, float f) { glOrtho(l, r, b, t, n, f); }

void KgFrustum(float l, float r, float b, float t, float n, float f) { glFrustum(l, r, b, t, n, f); }

void KgViewport(int x0, int x1, int y0, int y1) { glViewport(x0, y0, x1 - x0 + 1, y1 - y0 + 1); }

// gluOrtho2D() multiplies the current matrix, so the identity is loaded first. The modelview
// matrix keeps its contents, but its mode is current on return, whatever it was before.
void KgLoadOrtho2D(double left, double right, double bottom, double top)
{
    KgMatrixMode(1);
    glLoadIdentity();
    gluOrtho2D(left, right, bottom, top);
    KgMatrixMode(0);
}

// In GL's column order the result applies a first and then b.
void KgMultMatrices(float out[16], const float a[16], const float b[16])
{
    // Collected in a local array because out may be one of the inputs, as in KgPostMultMatrix().
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = sum;
        }
    KgCopyMatrix(out, r);
}

void KgPostMultMatrix(float a[16], const float b[16]) { KgMultMatrices(a, a, b); }

void KgCopyMatrix(float dst[16], const float src[16])
{
    for (int i = 0; i < 16; ++i)
        dst[i] = src[i];
}

// The angle is in radians, and a positive one turns x towards y.
void KgRotationZMatrix(float out[16], float angle)
{
    for (int i = 0; i < 16; ++i)
        out[i] = 0;
    out[0] = std::cos(angle);
    out[1] = std::sin(angle);
    out[4] = -std::sin(angle);
    out[5] = std::cos(angle);
    out[10] = 1;
    out[15] = 1;
}

// Builds the view from three perpendicular axes: f towards the centre, s to the right, u upwards.
// Eye and centre must differ, or there is no direction to look in.
void KgLookAtMatrix(float out[16], float ex, float ey, float ez, float cx, float cy, float cz, float roll)
{
    float f[3] = {cx - ex, cy - ey, cz - ez};
    normalise(f);
    // Cross product of f and the y axis, which makes y the upward direction of the picture.
    float s[3] = {-f[2], 0, f[0]};
    // For a view along y that product vanishes, so x is taken as the right-hand side. Looking
    // straight down, u then becomes -z.
    if (s[0] == 0 && s[2] == 0)
        s[0] = 1;
    normalise(s);
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // The rows as GL sees them are s, u and -f; the last four values move the eye to the origin.
    float v[16]
        = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -(s[0] * ex + s[1] * ey + s[2] * ez),
            -(u[0] * ex + u[1] * ey + u[2] * ez), f[0] * ex + f[1] * ey + f[2] * ez, 1};
    float r[16];
    // Roll is in degrees and negated, so 90 becomes -pi / 2 and turns the picture clockwise. It is
    // multiplied in after the view, which makes it a turn about the line of sight.
    KgRotationZMatrix(r, roll / -180.0f * 3.1415927f);
    KgMultMatrices(out, v, r);
}

// Alpha is the lowest byte here, unlike in KgSetColor(): 0x11223340 becomes 0x112233BF, as 255 -
// 64 = 191. A second call restores the pixels.
void KgInvertAlpha(uint32_t* pixels, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Widened before multiplying, so a large image does not overflow int.
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF00u) | (255u - (pixels[i] & 0xFFu));
}

// Uses the same lowest-byte alpha and stops at the first pixel below 255. An empty image counts as
// opaque.
bool KgHasTransparency(const uint32_t* pixels, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        if ((pixels[i] & 0xFFu) != 255u)
            return true;
    return false;
}

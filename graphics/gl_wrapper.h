#pragma once
// Thin layer over OpenGL used by every drawing routine. Enumerated
// arguments are small indexes into one table, rectangles are inclusive
// corners (x0, x1, y0, y1), rotation angles are radians, and packed colours
// hold red in the lowest byte. All functions need a current GL context.

#include <cstddef>
#include <cstdint>

// Indexes into the enum table, by what they select.
enum { KG_POINT = 0, KG_LINE = 1, KG_FILL = 2 };
enum { KG_MODELVIEW = 0, KG_PROJECTION = 1, KG_TEXTURE = 2 };

// The GL enumerant stored at a table index (0..42).
int KgEnumValue(int index);

// Hooks a host may install; the text hook draws a string at the raster
// position, hooks 1 to 5 are forwarded to unchanged.
typedef void (*KgTextHook)(const char* text);
typedef long (*KgHookFunc)(void* arg);
struct KgHooks {
    KgTextHook text = nullptr;
    KgHookFunc hook1 = nullptr;
    KgHookFunc hook2 = nullptr;
    KgHookFunc hook3 = nullptr;
    KgHookFunc hook4 = nullptr;
    KgHookFunc hook5 = nullptr;
};

// Layer state.
void KgSetColorOverride(uint32_t mask, uint32_t bits);
void KgGetColorOverride(uint32_t& mask, uint32_t& bits);
uint32_t KgApplyColorOverride(uint32_t colour);
void KgGetRasterPos(float& x, float& y, float& z);
void KgSetHooks(KgHooks hooks);
// Without an installed hook these do nothing and return 0.
void KgDrawText(const char* text);
long KgCallHook1(void* arg);
long KgCallHook2(void* arg);
long KgCallHook3(void* arg);
long KgCallHook4(void* arg);
long KgCallHook5(void* arg);
void KgSetFontSize(int index);
int KgGetFontSize();
int KgIsInsideBegin();

// Queries.
void KgReadDepth(float* out, int x0, int x1, int y0, int y1);
int KgGetDepthBits();
int KgGetPolygonMode();
void KgGetViewport(int& x0, int& x1, int& y0, int& y1);
void KgGetViewportSize(int64_t& width, int64_t& height);
int KgGetLineWidth();
void KgGetCurrentMatrix(float m[16]);
void KgGetModelviewMatrix(float m[16]);
void KgGetProjectionMatrix(float m[16]);
int KgGetMatrixStackDepth(int mode);
bool KgCheckGLError();
bool KgReportGLErrors(const char* text);

// Render state.
void KgPolygonMode(int index);
void KgPolygonOffset(float factor, float units);
void KgEnablePolygonOffsetFill();
void KgDisablePolygonOffsetFill();
void KgEnablePolygonOffsetLine();
void KgDisablePolygonOffsetLine();
void KgEnableLineStipple();
void KgDisableLineStipple();
void KgEnableDepthTest();
void KgDisableDepthTest();
void KgSetDepthTest(int flag);
void KgEnableLight(int light);
void KgDisableLight(int light);
void KgPixelZoom(float x, float y);
void KgBlendFunc(int src, int dst);
void KgColorMask(int red, int green, int blue, int alpha);
void KgDepthMask(int flag);
void KgDepthFunc(int index);
void KgSetFlatShading(int flag);
void KgLineStipple(int factor, unsigned pattern);
void KgLineWidth(int width);
void KgSetBackFaceCulling(int flag);
void KgClearColor(uint32_t colour);
void KgClearIndex(unsigned index);
void KgClearColorBuffer();
void KgClearDepthBuffer();
void KgSetColor(uint32_t colour, uint32_t alpha);
void KgSetColor(uint32_t colour);
void KgSetColorIndex(int index);

// Primitives.
void KgBeginPoints();
void KgBeginLineLoop();
void KgBeginLineStrip();
void KgBeginPolygon();
void KgEndPoints();
void KgEndLineLoop();
void KgEndLineStrip();
void KgEndPolygon();
void KgVertex2f(float x, float y);
void KgVertex3f(float x, float y, float z);
void KgVertex2fv(const float* v);
void KgVertex3fv(const float* v);
void KgVertex2iv(const int* v);
void KgTexCoord2f(float s, float t);
void KgTexCoord2fv(const float* v);
void KgNormal3f(float x, float y, float z);
void KgNormal3fv(const float* v);
void KgDrawCircle(float cx, float cy, float r);
void KgRasterPos2(float x, float y);
void KgRasterPos3(float x, float y, float z);

// Selection names.
void KgInitNames();
void KgLoadName(unsigned name);
void KgPushName(unsigned name);
void KgPopName();

// Matrices. Modelview pushes from depth 32 on are kept by the layer, not
// on the GL stack, so deep body hierarchies never overflow it.
void KgMatrixMode(int index);
void KgLoadIdentity();
void KgLoadMatrix(const float m[16]);
void KgMultMatrix(const float m[16]);
uint16_t KgPushMatrix();
void KgPopMatrix(uint16_t token);
void KgScale(float x, float y, float z);
void KgTranslate(float x, float y, float z);
void KgRotateX(float angle);
void KgRotateY(float angle);
void KgRotateZ(float angle);
// Roll in degrees.
void KgLookAt(float ex, float ey, float ez, float cx, float cy, float cz, float roll);
void KgOrtho(float l, float r, float b, float t, float n, float f);
void KgFrustum(float l, float r, float b, float t, float n, float f);
void KgViewport(int x0, int x1, int y0, int y1);
void KgLoadOrtho2D(double left, double right, double bottom, double top);

// Matrices on the CPU, 16 floats in the layout glLoadMatrixf takes.
void KgMultMatrices(float out[16], const float a[16], const float b[16]);
void KgPostMultMatrix(float a[16], const float b[16]);
void KgCopyMatrix(float dst[16], const float src[16]);
void KgRotationZMatrix(float out[16], float angle);
// A view straight up or down the y axis takes x as its side direction.
void KgLookAtMatrix(float out[16], float ex, float ey, float ez, float cx, float cy, float cz, float roll);

// Pixel words whose lowest byte is alpha.
void KgInvertAlpha(uint32_t* pixels, int width, int height);
bool KgHasTransparency(const uint32_t* pixels, int width, int height);

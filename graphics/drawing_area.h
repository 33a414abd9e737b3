#pragma once
// Drawing targets of OpenGL: the abstract area, its GLX form, the
// process-wide current area with its begin/end nesting, and the GLX
// context helpers.

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cfloat>
#include <cstdint>

#include "toolkit/array.h"
#include "toolkit/str.h"

class KgDrawingArea;
typedef void (*KgPixelProjection)(KgDrawingArea* area, void* userData);

class KgDrawingArea {
public:
    // A picture drawn behind or in front of the scene; the pixels are not
    // owned.
    struct BackgroundImage {
        const uint32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool opaque = false;
        int offsetX = 0;
        int offsetY = 0;
        float scale = 1;
        float zoomX = 1;
        float zoomY = 1;
        float depth = FLT_MAX; // eye distance; FLT_MAX: none
        float alphaScale = 1;
    };

    KgDrawingArea();
    virtual ~KgDrawingArea();
    KgDrawingArea(const KgDrawingArea&) = delete;
    KgDrawingArea& operator=(const KgDrawingArea&) = delete;

    virtual bool isValid() const = 0;
    virtual bool hasSavedContext() const = 0;
    virtual void saveCurrentContext() = 0;
    virtual bool makeCurrent() = 0;
    // Called before another area is made current again.
    virtual void leaveCurrent() { }
    virtual void restoreSavedContext() = 0;
    virtual void setUpPixelProjection();

    // Makes this area current; false when its context could not be bound,
    // and then the current area stays as it was.
    bool beginDrawing();
    void endDrawing();
    virtual bool makeCurrentArea();

    // Colour (and depth when clearDepth) cleared, then the background
    // images of the back and, with drawFrontImagesOnClear, the front.
    void clear();
    // front: the translucent images with depth, drawn after the scene; back:
    // the opaque ones without depth, the translucent ones without depth
    // blended, then the opaque ones with depth.
    void drawBackgroundImages(bool front);
    void setBackgroundImage(const BackgroundImage& image);
    void setBackgroundImage(const uint32_t* pixels, int width, int height, bool opaque, float depth);
    void getBackgroundImageOffset(int* x, int* y, int index) const;

    KtStr name;

    int width = -1;
    int height = -1;
    KgDrawingArea* previousArea = nullptr;
    KgPixelProjection pixelProjection = nullptr;
    void* userData = nullptr;
    bool rgbaMode = false;
    bool clearDepth = false;
    int depthBits = -1;
    bool drawFrontImagesOnClear = true;
    int backgroundColor = 0;
    KtDArray<BackgroundImage> backgroundImages;
    bool backgroundImagesOff = false;

private:
    void drawBackgroundImage(const BackgroundImage& image);
};

// A record whose first field is the GLX context of an area.
struct KgxContextRecord {
    GLXContext context = nullptr;
    bool ownsContext = false;
};

class KgxDrawingArea : public KgDrawingArea {
public:
    bool hasSavedContext() const override;
    void saveCurrentContext() override;
    bool makeCurrent() override;
    void restoreSavedContext() override;
    virtual GLXDrawable glxDrawable() const = 0;
    virtual KgxContextRecord* privateRecord() const = 0;
};

extern KgDrawingArea* gKgCurrentDrawingArea;
extern int gKgDrawingNesting;
extern Display* gKgxDisplay;
extern GLXDrawable gKgxSavedDrawable;
extern GLXContext gKgxSavedContext;

GLXFBConfig* KgxChooseFBConfigs(Display* display, bool stencil, bool singleBuffered, bool alpha, int* count = nullptr);
// With a share slot the new context shares display lists with the slot's
// context, and an empty slot takes the new one.
void KgxCreateContext(
    KgxContextRecord* record, Display* display, XVisualInfo* visual, bool direct, GLXContext* shareSlot);
void KgxDestroyContext(GLXContext context);
void KgxSetDisplay(Display* display);
Display* KgxGetDisplay();
bool KgxMakeCurrent(GLXDrawable drawable, GLXContext context);

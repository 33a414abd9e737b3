#pragma once
// Drawing targets of OpenGL: the abstract area, its GLX form, the
// process-wide current area with its begin/end nesting, and the GLX
// context helpers.

#include <X11/Xlib.h>
#include <GL/glx.h>

class KgDrawingArea;
typedef void (*KgPixelProjection)(KgDrawingArea* area, void* userData);

class KgDrawingArea {
 public:
  KgDrawingArea();
  virtual ~KgDrawingArea();
  KgDrawingArea(const KgDrawingArea&) = delete;
  KgDrawingArea& operator=(const KgDrawingArea&) = delete;

  virtual bool isValid() const = 0;
  virtual bool hasSavedContext() const = 0;
  virtual void saveCurrentContext() = 0;
  virtual bool makeCurrent() = 0;
  // Called before another area is made current again.
  virtual void leaveCurrent() {}
  virtual void restoreSavedContext() = 0;
  virtual void setUpPixelProjection();

  // Makes this area current; false when its context could not be bound,
  // and then the current area stays as it was.
  bool beginDrawing();
  void endDrawing();
  virtual bool makeCurrentArea();

  void clear();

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
  bool backgroundImagesOff = false;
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

GLXFBConfig* KgxChooseFBConfigs(Display* display, bool stencil, bool singleBuffered,
                                bool alpha, int* count = nullptr);
// With a share slot the new context shares display lists with the slot's
// context, and an empty slot takes the new one.
void KgxCreateContext(KgxContextRecord* record, Display* display, XVisualInfo* visual,
                      bool direct, GLXContext* shareSlot);
void KgxDestroyContext(GLXContext context);
void KgxSetDisplay(Display* display);
Display* KgxGetDisplay();
bool KgxMakeCurrent(GLXDrawable drawable, GLXContext context);

#include "graphics/drawing_area.h"

#include <GL/gl.h>

#include <cstdio>

#include "graphics/gl_wrapper.h"
#include "graphics/x_font.h"

KgDrawingArea* gKgCurrentDrawingArea = nullptr;
int gKgDrawingNesting = 0;
Display* gKgxDisplay = nullptr;
GLXDrawable gKgxSavedDrawable = 0;
GLXContext gKgxSavedContext = nullptr;

KgDrawingArea::KgDrawingArea() = default;

KgDrawingArea::~KgDrawingArea() {
  if (gKgCurrentDrawingArea == this) gKgCurrentDrawingArea = nullptr;
}

void KgDrawingArea::setUpPixelProjection() {
  if (pixelProjection)
    pixelProjection(this, userData);
  else
    KgLoadOrtho2D(-0.5, width - 1 + 0.5, -0.5, height - 1 + 0.5);
}

bool KgDrawingArea::makeCurrentArea() {
  if (!makeCurrent()) return false;
  gKgCurrentDrawingArea = this;
  return true;
}

bool KgDrawingArea::beginDrawing() {
  if (gKgCurrentDrawingArea != this) {
    // Only an area that really becomes current remembers what it replaced;
    // a nested begin on the current area must not point it at itself.
    KgDrawingArea* previous = gKgCurrentDrawingArea;
    if (!makeCurrentArea()) return false;
    previousArea = previous;
  }
  ++gKgDrawingNesting;
  return true;
}

void KgDrawingArea::endDrawing() {
  if (gKgDrawingNesting > 0) --gKgDrawingNesting;
  if (gKgDrawingNesting > 0) {
    if (previousArea && previousArea != gKgCurrentDrawingArea) {
      leaveCurrent();
      previousArea->makeCurrentArea();
    }
  } else {
    gKgCurrentDrawingArea = nullptr;
  }
}

void KgDrawingArea::clear() {
  if (rgbaMode) {
    glClearColor((backgroundColor & 0xFF) / 255.0f, ((backgroundColor >> 8) & 0xFF) / 255.0f,
                 ((backgroundColor >> 16) & 0xFF) / 255.0f, 0);
  } else {
    glClearIndex(float(backgroundColor));
  }
  glClear(clearDepth ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
}

bool KgxDrawingArea::hasSavedContext() const { return gKgxSavedDrawable != 0; }

void KgxDrawingArea::saveCurrentContext() {
  gKgxSavedDrawable = glXGetCurrentDrawable();
  gKgxSavedContext = glXGetCurrentContext();
}

bool KgxDrawingArea::makeCurrent() {
  return KgxMakeCurrent(glxDrawable(), privateRecord()->context);
}

void KgxDrawingArea::restoreSavedContext() {
  KgxMakeCurrent(gKgxSavedDrawable, gKgxSavedContext);
  gKgxSavedDrawable = 0;
}

GLXFBConfig* KgxChooseFBConfigs(Display* display, bool stencil, bool singleBuffered,
                                bool alpha, int* count) {
  int attributes[32];
  int n = 0;
  if (singleBuffered) {
    attributes[n++] = GLX_DOUBLEBUFFER;
    attributes[n++] = False;
  }
  attributes[n++] = GLX_RED_SIZE;
  attributes[n++] = 8;
  attributes[n++] = GLX_GREEN_SIZE;
  attributes[n++] = 8;
  attributes[n++] = GLX_BLUE_SIZE;
  attributes[n++] = 8;
  attributes[n++] = GLX_DEPTH_SIZE;
  attributes[n++] = 16;
  if (alpha) {
    attributes[n++] = GLX_ALPHA_SIZE;
    attributes[n++] = 8;
  }
  attributes[n++] = GLX_STENCIL_SIZE;
  attributes[n++] = stencil ? 8 : 0;
  attributes[n++] = GLX_RENDER_TYPE;
  attributes[n++] = GLX_RGBA_BIT;
  attributes[n++] = GLX_DRAWABLE_TYPE;
  attributes[n++] = GLX_WINDOW_BIT | GLX_PBUFFER_BIT;
  attributes[n++] = GLX_ACCUM_RED_SIZE;
  attributes[n++] = 4;
  attributes[n++] = GLX_ACCUM_GREEN_SIZE;
  attributes[n++] = 4;
  attributes[n++] = GLX_ACCUM_BLUE_SIZE;
  attributes[n++] = 4;
  attributes[n++] = GLX_ACCUM_ALPHA_SIZE;
  attributes[n++] = 4;
  attributes[n++] = None;
  int found = 0;
  GLXFBConfig* configs =
      glXChooseFBConfig(display, DefaultScreen(display), attributes, &found);
  if (configs && found <= 0) {
    XFree(configs);
    configs = nullptr;
  }
  if (count) *count = configs ? found : 0;
  return configs;
}

void KgxCreateContext(KgxContextRecord* record, Display* display, XVisualInfo* visual,
                      bool direct, GLXContext* shareSlot) {
  GLXContext share = shareSlot ? *shareSlot : nullptr;
  record->context = glXCreateContext(display, visual, share, direct ? True : False);
  if (shareSlot && !*shareSlot) *shareSlot = record->context;
  record->ownsContext = true;
  KgxSetDisplay(display);
  if (!record->context) return;
  if (direct) {
    if (!glXIsDirect(display, record->context))
      fputs("GLX: direct rendering context requested, but not granted.\n", stderr);
  } else {
    fputs("GLX: not requesting a direct rendering context.\n", stderr);
  }
}

void KgxDestroyContext(GLXContext context) {
  if (!context) return;
  // Font display lists can only be deleted while their context is current.
  bool current = glXGetCurrentContext() == context;
  KgxForgetFonts(context, current);
  if (current) glXMakeCurrent(gKgxDisplay, None, nullptr);
  glXDestroyContext(gKgxDisplay, context);
}

void KgxSetDisplay(Display* display) { gKgxDisplay = display; }
Display* KgxGetDisplay() { return gKgxDisplay; }

bool KgxMakeCurrent(GLXDrawable drawable, GLXContext context) {
  return glXMakeCurrent(gKgxDisplay, drawable, context) == True;
}

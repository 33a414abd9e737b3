/*
 * Tracks which area OpenGL draws into and switches contexts when drawing moves from one area to
 * another. beginDrawing() and endDrawing() come in pairs: the first binds the area's context and
 * remembers the area it replaced, the second returns to that one while an outer pair is still
 * open. clear() empties the buffers and then paints the background images in depth order. The GLX
 * helpers share one process-wide display, which KgxSetDisplay() or KgxCreateContext() must store
 * before a context is bound or destroyed.
 */
#include "graphics/drawing_area.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "graphics/gl_wrapper.h"
#include "graphics/lrect.h"
#include "graphics/x_font.h"

KgDrawingArea* gKgCurrentDrawingArea = nullptr;
int gKgDrawingNesting = 0;
Display* gKgxDisplay = nullptr;
GLXDrawable gKgxSavedDrawable = 0;
GLXContext gKgxSavedContext = nullptr;

KgDrawingArea::KgDrawingArea() = default;

// An area destroyed while current would otherwise leave a dangling pointer, which the next
// beginDrawing() would remember as its previous area.
KgDrawingArea::~KgDrawingArea()
{
    if (gKgCurrentDrawingArea == this)
        gKgCurrentDrawingArea = nullptr;
}

// Integer coordinates fall on pixel centres: a width of 200 gives the range -0.5 to 199.5, so x =
// 0 is the middle of the first column. A pixelProjection callback replaces this mapping
// completely.
void KgDrawingArea::setUpPixelProjection()
{
    if (pixelProjection)
        pixelProjection(this, userData);
    else
        KgLoadOrtho2D(-0.5, width - 1 + 0.5, -0.5, height - 1 + 0.5);
}

bool KgDrawingArea::makeCurrentArea()
{
    if (!makeCurrent())
        return false;
    gKgCurrentDrawingArea = this;
    return true;
}

bool KgDrawingArea::beginDrawing()
{
    if (gKgCurrentDrawingArea != this) {
        // Only an area that really becomes current remembers what it replaced;
        // a nested begin on the current area must not point it at itself.
        KgDrawingArea* previous = gKgCurrentDrawingArea;
        if (!makeCurrentArea())
            return false;
        previousArea = previous;
    }
    ++gKgDrawingNesting;
    return true;
}

// With A begun and B begun inside it, ending B lowers the nesting from 2 to 1 and makes A current
// again. Ending A reaches 0 and just forgets the area: its context stays bound, and the null
// pointer makes the next beginDrawing() bind afresh.
void KgDrawingArea::endDrawing()
{
    if (gKgDrawingNesting > 0)
        --gKgDrawingNesting;
    if (gKgDrawingNesting > 0) {
        if (previousArea && previousArea != gKgCurrentDrawingArea) {
            leaveCurrent();
            previousArea->makeCurrentArea();
        }
    } else {
        gKgCurrentDrawingArea = nullptr;
    }
}

void KgDrawingArea::clear()
{
    if (rgbaMode) {
        glClearColor((backgroundColor & 0xFF) / 255.0f, ((backgroundColor >> 8) & 0xFF) / 255.0f,
            ((backgroundColor >> 16) & 0xFF) / 255.0f, 0);
    } else {
        glClearIndex(float(backgroundColor));
    }
    glClear(clearDepth ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    drawBackgroundImages(false);
    if (drawFrontImagesOnClear)
        drawBackgroundImages(true);
}

void KgDrawingArea::drawBackgroundImage(const BackgroundImage& image)
{
    if (!image.pixels)
        return;
    float zx = image.zoomX * image.scale, zy = image.zoomY * image.scale;
    KgPixelZoom(zx, zy);
    // Centred in the area, then moved by the offset.
    int x = int(std::floor(image.offsetX + (width - image.width * zx) * 0.5));
    // floor() also rounds downwards for an image larger than the area: 201 rows in a height of 100
    // start at -51, where a plain cast would give -50.
    int y = int(std::floor(image.offsetY + (height - image.height * zy) * 0.5));
    KgDrawPixels(image.pixels, x, y, image.width, image.height, image.depth, image.alphaScale);
    // The zoom is GL state and would distort later pixel drawing if it stayed set.
    KgPixelZoom(1, 1);
}

void KgDrawingArea::drawBackgroundImages(bool front)
{
    if (backgroundImagesOff)
        return;
    // Indices are sorted instead of the images, so the positions that getBackgroundImageOffset()
    // takes keep their meaning.
    std::vector<int> order(size_t(backgroundImages.count()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Farthest first; images without depth (FLT_MAX) lead.
    std::stable_sort(order.begin(), order.end(),
        [this](int a, int b) { return backgroundImages[a].depth > backgroundImages[b].depth; });
    auto run = [&](bool opaque, bool withDepth) {
        for (int i : order) {
            const BackgroundImage& image = backgroundImages[i];
            if (image.opaque == opaque && (image.depth != FLT_MAX) == withDepth)
                drawBackgroundImage(image);
        }
    };
    if (front) {
        run(false, true);
        return;
    }
    run(true, false);
    // Source alpha is blended over what is there, without depth writes, so a picture that has no
    // depth leaves none behind. Both states are put back before the opaque images with depth are
    // drawn.
    KgBlendFunc(6, 7);
    KgDepthMask(0);
    run(false, false);
    KgDepthMask(1);
    KgBlendFunc(1, 0);
    run(true, true);
}

void KgDrawingArea::setBackgroundImage(const BackgroundImage& image)
{
    if (backgroundImages.count() != 1) {
        // A list of any other length is cut or grown to one entry, and that entry is constructed
        // in place so that the assignment below has a live object to write to.
        backgroundImages.setSize(1);
        new (&backgroundImages[0]) BackgroundImage;
    }
    backgroundImages[0] = image;
}

// Starts from a copy of the first image, so its offset, scale, zoom and alphaScale survive a
// change of picture. An empty list gives the defaults.
void KgDrawingArea::setBackgroundImage(const uint32_t* pixels, int w, int h, bool opaque, float depth)
{
    BackgroundImage image = backgroundImages.count() > 0 ? backgroundImages[0] : BackgroundImage();
    image.pixels = pixels;
    image.width = w;
    image.height = h;
    image.opaque = opaque;
    image.depth = depth;
    setBackgroundImage(image);
}

void KgDrawingArea::getBackgroundImageOffset(int* x, int* y, int index) const
{
    if (index < 0 || index >= backgroundImages.count()) {
        *x = *y = 0;
        return;
    }
    *x = backgroundImages[index].offsetX;
    *y = backgroundImages[index].offsetY;
}

bool KgxDrawingArea::hasSavedContext() const { return gKgxSavedDrawable != 0; }

// One slot serves the whole process, so a second save overwrites the first. With no context bound
// GLX returns a zero drawable, and hasSavedContext() then answers false.
void KgxDrawingArea::saveCurrentContext()
{
    gKgxSavedDrawable = glXGetCurrentDrawable();
    gKgxSavedContext = glXGetCurrentContext();
}

bool KgxDrawingArea::makeCurrent() { return KgxMakeCurrent(glxDrawable(), privateRecord()->context); }

void KgxDrawingArea::restoreSavedContext()
{
    KgxMakeCurrent(gKgxSavedDrawable, gKgxSavedContext);
    // The drawable alone marks the slot as filled, so the context pointer can stay. Restoring
    // therefore needs a save before it each time.
    gKgxSavedDrawable = 0;
}

// The caller releases the result with XFree(). The colour, depth and alpha sizes are minimums, so
// a deeper buffer also qualifies.
GLXFBConfig* KgxChooseFBConfigs(Display* display, bool stencil, bool singleBuffered, bool alpha, int* count)
{
    // With both options set the list takes 27 entries: 13 pairs and the closing None. New
    // attributes must keep it within 32.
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
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &found);
    if (configs && found <= 0) {
        XFree(configs);
        configs = nullptr;
    }
    if (count)
        *count = configs ? found : 0;
    return configs;
}

// The first call with an empty slot makes an unshared context and fills the slot; the next call
// shares with it. If creation fails the record holds a null context, which KgxDestroyContext()
// ignores, and an empty slot stays empty.
void KgxCreateContext(
    KgxContextRecord* record, Display* display, XVisualInfo* visual, bool direct, GLXContext* shareSlot)
{
    GLXContext share = shareSlot ? *shareSlot : nullptr;
    record->context = glXCreateContext(display, visual, share, direct ? True : False);
    if (shareSlot && !*shareSlot)
        *shareSlot = record->context;
    record->ownsContext = true;
    KgxSetDisplay(display);
    if (!record->context)
        return;
    if (direct) {
        if (!glXIsDirect(display, record->context))
            fputs("GLX: direct rendering context requested, but not granted.\n", stderr);
    } else {
        fputs("GLX: not requesting a direct rendering context.\n", stderr);
    }
}

void KgxDestroyContext(GLXContext context)
{
    if (!context)
        return;
    // Font display lists can only be deleted while their context is current.
    bool current = glXGetCurrentContext() == context;
    KgxForgetFonts(context, current);
    // GLX postpones the destruction of a context that is still current, so it is released first,
    // but not before the fonts are dealt with.
    if (current)
        glXMakeCurrent(gKgxDisplay, None, nullptr);
    glXDestroyContext(gKgxDisplay, context);
}

void KgxSetDisplay(Display* display) { gKgxDisplay = display; }
Display* KgxGetDisplay() { return gKgxDisplay; }

bool KgxMakeCurrent(GLXDrawable drawable, GLXContext context)
{
    return glXMakeCurrent(gKgxDisplay, drawable, context) == True;
}

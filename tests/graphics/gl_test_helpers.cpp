/*
 * Gives each GL test its own pixel buffer on a display connection shared by the process, and
 * counts X errors through a replaced Xlib handler. SetUp makes the buffer current, readBack copies
 * pixels from it, and TearDown ends drawing before deleting it. The error count is one
 * process-wide number, so two counters alive at once would disturb each other.
 */
#include "gl_test_helpers.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {
int gXErrors = 0;
int countError(Display*, XErrorEvent*)
{
    ++gXErrors;
    return 0;
}
} // namespace

void GLTest::SetUp()
{
    // One connection for the whole process: the library keeps the display
    // and its fonts in process-wide state.
    static Display* shared = XOpenDisplay(nullptr);
    display = shared;
    ASSERT_NE(display, nullptr) << "tests need an X display (run under xvfb-run)";
    area = new KgxPBuffer;
    area->requestStencil(true);
    ASSERT_TRUE(area->init(display, kWidth, kHeight));
    ASSERT_TRUE(area->beginDrawing());
}

void GLTest::TearDown()
{
    // TearDown also runs after a failed assertion in SetUp, when the area may not have been
    // created.
    if (area) {
        area->endDrawing();
        delete area;
    }
}

std::vector<uint32_t> GLTest::readBack(int x0, int y0, int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Bytes arrive as A, B, G, R, so on a little-endian machine red is the top byte of a word and
    // alpha the lowest.
    glReadPixels(x0, y0, width, height, GL_ABGR_EXT, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

XErrorCounter::XErrorCounter(Display* display)
    : display_(display)
{
    // Waits until errors of earlier requests have gone to the old handler, so they are not counted
    // here.
    XSync(display_, False);
    gXErrors = 0;
    previous_ = XSetErrorHandler(countError);
}

XErrorCounter::~XErrorCounter()
{
    // Late errors must arrive while countError is still installed; the old handler might end the
    // process.
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

int XErrorCounter::count()
{
    XSync(display_, False);
    return gXErrors;
}

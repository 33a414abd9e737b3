// Per-frame costs of the renderer's outputs: colour and depth read-back from
// the pixel buffer, a PNG24 image encoded and written, a JPEG frame encoded
// and added to a movie. Run under an X server (xvfb-run).

#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/image.h"
#include "graphics/movie_writer.h"
#include "graphics/pbuffer.h"

namespace {

// Draws one scene into an off-screen buffer at two sizes and times what happens to the pixels
// afterwards. main runs each step through MillisecondsPerCall, which makes one untimed call and
// averages the rest. The colour read-back must come first, because it fills the pixel array that
// the image and movie steps then encode. Those two steps get the same picture on each call, so
// their figures are for unchanging content.
double MillisecondsPerCall(int calls, const std::function<void()>& work)
{
    work(); // warm-up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        work();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

void Draw(int frame)
{
    glClearColor(0.2f, 0.3f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 64; ++i) {
        // As 37 and 64 have no common factor, the 64 triangles get 64 different x positions from
        // -1 to just under 1. For i = 1 and frame 0, x is 37 / 32 - 1 = 0.15625 and y is -0.75.
        float x = float((i * 37 + frame) % 64) / 32 - 1, y = float(i % 8) / 4 - 1;
        glColor3f(float(i % 3) / 2, float(i % 5) / 4, float(i % 7) / 6);
        // The corners differ in z, so the depth buffer holds slopes rather than one flat value.
        glVertex3f(x, y, -0.5f);
        glVertex3f(x + 0.4f, y, 0.3f);
        glVertex3f(x, y + 0.5f, 0.9f);
    }
    glEnd();
    // Finishes the drawing here, so the first timed read-back does not wait for it.
    glFinish();
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    char dir[] = "/tmp/pixreel-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string png = std::string(dir) + "/frame.png", mov = std::string(dir) + "/m.mov";
    printf("%-10s %12s %12s %14s %16s\n", "size", "colour (ms)", "depth (ms)", "PNG24 (ms)", "JPEG+movie (ms)");
    for (auto [width, height, calls] : {std::tuple {640, 480, 30}, {1920, 1080, 10}}) {
        const int w = width, h = height; // C++17 lambdas cannot capture bindings
        KgxPBuffer area;
        area.requestStencil(true);
        if (!area.init(display, w, h) || !area.beginDrawing()) {
            fprintf(stderr, "no pixel buffer of %dx%d\n", w, h);
            return 1;
        }
        Draw(0);
        std::vector<uint32_t> pixels(size_t(w) * size_t(h));
        std::vector<float> depth(size_t(w) * size_t(h));
        // Both formats take 4 bytes per pixel, so rows need no padding and w * h elements hold the
        // picture exactly.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        double colour = MillisecondsPerCall(
            calls, [&] { glReadPixels(0, 0, w, h, GL_ABGR_EXT, GL_UNSIGNED_BYTE, pixels.data()); });
        double depthRead
            = MillisecondsPerCall(calls, [&] { glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data()); });
        double png24
            = MillisecondsPerCall(calls, [&] { KgWriteImage(png.c_str(), w, h, 100, pixels.data(), kKgWritePng24); });
        double movie;
        {
            // The writer is created and destroyed outside the timed call, so the figure covers
            // addFrame alone.
            KgMovieWriter writer(mov.c_str(), w, h, 90, 0, 60, 0, 0);
            movie = MillisecondsPerCall(calls, [&] { writer.addFrame(pixels.data()); });
        }
        area.endDrawing();
        char size[32];
        snprintf(size, sizeof size, "%dx%d", w, h);
        printf("%-10s %12.2f %12.2f %14.2f %16.2f\n", size, colour, depthRead, png24, movie);
    }
    unlink(png.c_str());
    unlink(mov.c_str());
    rmdir(dir);
    // Closed after the loop, when the buffers that were set up on this display have gone out of
    // scope.
    XCloseDisplay(display);
    return 0;
}

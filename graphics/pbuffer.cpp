/*
 * Sets up an off-screen GLX drawable with its own context by trial and error. init() goes through
 * the offered configurations, gives each a context and a test clear in a 1 x 1 buffer, and makes
 * the full-sized buffer from the first that passes. X reports errors late and through a
 * process-wide handler, so a trap object spans the whole set-up and is asked after each step. The
 * caller's GLX binding is noted before the trials and put back after them. release() undoes a
 * successful init() and also runs at the start of each init() and in the destructor.
 */
#include "graphics/pbuffer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Catches X errors while the pixel buffer is set up, so that a refused
// request becomes a set-up failure instead of Xlib ending the process.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display)
        : display_(display)
    {
        // Errors of requests sent before the trap must still reach the old handler, so the queue
        // is drained before the handlers are swapped.
        XSync(display_, False);
        caught_ = false;
        previous_ = XSetErrorHandler(handler);
    }
    ~XErrorTrap()
    {
        // Draining here lets late errors of trapped requests arrive while this handler is still
        // installed; after the swap they would go to the previous one.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // True when an X error arrived since the last call.
    bool failed()
    {
        // Xlib buffers requests and the server answers errors asynchronously. The round trip makes
        // every error of the step just done arrive now, so that it isn't blamed on the next step.
        XSync(display_, False);
        bool failed = caught_;
        caught_ = false;
        return failed;
    }
    // The text of the last error caught.
    void describe()
    {
        char text[256] = "";
        XGetErrorText(display_, error_.error_code, text, sizeof text);
        printf("Error: pbuffer init - X error: %s (request %d.%d)\n", text, int(error_.request_code),
            int(error_.minor_code));
    }

private:
    static int handler(Display*, XErrorEvent* event)
    {
        // Only the first error since the last failed() call is kept, since later ones are often
        // its consequences. error_ outlives the reset of caught_, so describe() still works after
        // failed().
        if (!caught_)
            error_ = *event;
        caught_ = true;
        return 0;
    }

    Display* display_;
    XErrorHandler previous_;
    // An Xlib error handler gets no user pointer, so the state is static and shared by all traps;
    // two alive at once would mix up their errors.
    static bool caught_;
    static XErrorEvent error_;
};

bool XErrorTrap::caught_ = false;
XErrorEvent XErrorTrap::error_;

enum class Failure { kNone, kConfig, kVisual, kContext, kPbuffer, kDraw, kSize };

void printFailure(Failure failure)
{
    switch (failure) {
    case Failure::kConfig: puts("Error: init - Couldn't get fbconfig"); break;
    case Failure::kVisual: puts("Error: pbuffer init - Couldn't get a visual"); break;
    case Failure::kContext: puts("Error: pbuffer init - Call to glXCreateContext failed!"); break;
    case Failure::kPbuffer: puts("Error: pbuffer init - Call to glXCreatePbuffer failed!"); break;
    case Failure::kDraw: puts("Error: pbuffer init - Unable to draw into the pixel buffer"); break;
    case Failure::kNone:
    case Failure::kSize: break;
    }
}

GLXPbuffer createPbuffer(Display* display, GLXFBConfig config, int width, int height)
{
    // With GLX_LARGEST_PBUFFER False, a buffer that doesn't fit is refused instead of being
    // quietly made smaller. None ends the list.
    int attributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_LARGEST_PBUFFER, False, None};
    return glXCreatePbuffer(display, config, attributes);
}

// The caller's binding, put back after the trial draw.
struct CurrentBinding {
    // The initialisers take the snapshot when the object is constructed, so it has to be declared
    // before the first glXMakeCurrent of the set-up.
    Display* display = glXGetCurrentDisplay();
    GLXDrawable draw = glXGetCurrentDrawable();
    GLXDrawable read = glXGetCurrentReadDrawable();
    GLXContext context = glXGetCurrentContext();
    void restore(Display* fallback)
    {
        // Without a current context, display is null as well, and the unbinding call needs the
        // fallback.
        if (context)
            glXMakeContextCurrent(display, draw, read, context);
        else
            glXMakeCurrent(fallback, None, nullptr);
    }
};

} // namespace

void KgxPBufferPrivate::destroyContext()
{
    KgxDestroyContext(context);
    ownsContext = false;
    context = nullptr;
}

KgxPBuffer::KgxPBuffer()
    : p(new KgxPBufferPrivate)
{
}

KgxPBuffer::~KgxPBuffer()
{
    release();
    delete p;
}

bool KgxPBuffer::isValid() const { return p->pbuffer != 0; }
GLXDrawable KgxPBuffer::glxDrawable() const { return p->pbuffer; }
KgxContextRecord* KgxPBuffer::privateRecord() const { return p; }
void KgxPBuffer::requestStencil(bool on) { p->stencil = on; }
void KgxPBuffer::requestAlpha(bool on) { p->alpha = on; }

bool KgxPBuffer::init(Display* display, int w, int h, GLXContext* shareSlot)
{
    if (gKgCurrentDrawingArea == this)
        gKgCurrentDrawingArea = nullptr;
    release();
    if (!display) {
        puts("Error: pbuffer init - No X display");
        return false;
    }
    if (w <= 0 || h <= 0) {
        printf("Error: pbuffer init - Invalid size %d x %d\n", w, h);
        return false;
    }

    struct Attempt {
        bool singleBuffered, alpha;
    };
    // Order of preference: single-buffered first, then not, both with the requested alpha. A
    // request for alpha adds a third attempt that gives alpha up, so it can end in a buffer
    // without alpha rather than in a failure.
    std::vector<Attempt> attempts = {{true, p->alpha}, {false, p->alpha}};
    if (p->alpha)
        attempts.push_back({false, false});

    XErrorTrap trap(display);
    CurrentBinding caller;
    std::vector<GLXFBConfig> tried;
    Failure failure = Failure::kConfig;
    bool xError = false;
    GLXFBConfig chosen = nullptr;
    GLint maxSize[2] = {0, 0};
    // The share slot takes the new context only once the buffer stands.
    GLXContext slot = shareSlot ? *shareSlot : nullptr;

    // One configuration: visual, context, and a trial draw into a small
    // buffer, since some configurations are handed out but fail on first
    // drawing (single-buffered with alpha on Xvfb).
    auto tryConfig = [&](GLXFBConfig config) -> Failure {
        XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
        // trap.failed() stands first in these conditions so that it runs whatever the pointer is;
        // its result stays in xError for the final report.
        if ((xError = trap.failed()) || !visual) {
            if (visual)
                XFree(visual);
            return Failure::kVisual;
        }
        // Each try starts from the caller's share context again, so nothing left in slot by a
        // failed try is shared with.
        slot = shareSlot ? *shareSlot : nullptr;
        KgxCreateContext(p, display, visual, true, shareSlot ? &slot : nullptr);
        XFree(visual);
        if ((xError = trap.failed()) || !p->context)
            return Failure::kContext;
        GLXPbuffer probe = createPbuffer(display, config, 1, 1);
        // The id is allotted on the client side, so it can be non-zero although the server refused
        // the request; both signs are checked.
        if ((xError = trap.failed()) || !probe) {
            if (probe)
                glXDestroyPbuffer(display, probe);
            return Failure::kPbuffer;
        }
        bool bound = glXMakeCurrent(display, probe, p->context) == True;
        if (bound) {
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxSize);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            // glFinish forces the clear to be carried out, so that a configuration that fails on
            // drawing shows it before the trap is read below.
            glFinish();
            glXMakeCurrent(display, None, nullptr);
        }
        xError = trap.failed();
        glXDestroyPbuffer(display, probe);
        if (xError || !bound)
            return Failure::kDraw;
        return Failure::kNone;
    };

    for (const Attempt& attempt : attempts) {
        int count = 0;
        GLXFBConfig* configs = KgxChooseFBConfigs(display, p->stencil, attempt.singleBuffered, attempt.alpha, &count);
        for (int i = 0; i < count && !chosen; ++i) {
            // The attempts can return the same configuration more than once; one that has failed
            // isn't tried again.
            if (std::find(tried.begin(), tried.end(), configs[i]) != tried.end())
                continue;
            tried.push_back(configs[i]);
            failure = tryConfig(configs[i]);
            if (failure == Failure::kNone) {
                chosen = configs[i];
            } else {
                if (p->context)
                    p->destroyContext();
                p->ownsContext = false;
                // Errors from tearing down the failed context are swallowed here, or the next
                // configuration would be blamed for them.
                trap.failed();
            }
        }
        if (configs)
            XFree(configs);
        if (chosen)
            break;
    }
    caller.restore(display);

    if (!chosen) {
        if (xError)
            trap.describe();
        // failure still holds kConfig when no configuration was offered at all; otherwise it tells
        // why the last one tried was turned down.
        printFailure(failure);
        return false;
    }
    // The limit was read from the trial context. With a limit of 16384 x 16384, a request for
    // 20000 x 100 ends here although its area is small.
    if (w > maxSize[0] || h > maxSize[1]) {
        printf("Error: pbuffer init - Size %d x %d is beyond the largest viewport %d x %d\n", w, h, int(maxSize[0]),
            int(maxSize[1]));
        p->destroyContext();
        return false;
    }
    p->pbuffer = createPbuffer(display, chosen, w, h);
    xError = trap.failed();
    if (!p->pbuffer || xError) {
        if (xError)
            trap.describe();
        printFailure(Failure::kPbuffer);
        if (p->pbuffer)
            glXDestroyPbuffer(display, p->pbuffer);
        p->pbuffer = 0;
        p->destroyContext();
        return false;
    }
    // The context was first bound to the trial buffer; give it the viewport
    // and scissor box a first binding to this buffer would have given.
    if (glXMakeCurrent(display, p->pbuffer, p->context)) {
        glViewport(0, 0, w, h);
        glScissor(0, 0, w, h);
    }
    caller.restore(display);
    // The failure paths above leave the caller's slot untouched.
    if (shareSlot)
        *shareSlot = slot;
    rgbaMode = true;
    width = w;
    height = h;
    return true;
}

// The context goes before the buffer, and is unbound first when this is the current area. Handles
// are zeroed on the way, so a second call does nothing. The buffer is destroyed on gKgxDisplay,
// which must therefore be the display given to init().
void KgxPBuffer::release()
{
    if (p->ownsContext) {
        if (gKgCurrentDrawingArea == this) {
            KgxMakeCurrent(0, nullptr);
            gKgCurrentDrawingArea = nullptr;
        }
        p->destroyContext();
    }
    if (p->pbuffer) {
        glXDestroyPbuffer(gKgxDisplay, p->pbuffer);
        p->pbuffer = 0;
    }
    if (previousArea == this)
        previousArea = nullptr;
}

void KgxPBuffer::flush() { glFlush(); }

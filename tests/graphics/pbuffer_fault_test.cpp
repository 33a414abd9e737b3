// Set-up failures of the pixel buffer, forced by wrapping the GLX calls the
// library makes: the wrappers in this executable take the place of libGL's
// and either fail outright or hand the real call a request it refuses.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "gl_test_helpers.h"
#include "graphics/pbuffer.h"

namespace {

enum class Fault {
    kNone,
    kNoConfig, // the server offers no matching configuration
    kNoAlphaConfig, // ... none with alpha
    kNoVisual,
    kNullContext,
    kContextXError, // the real call is refused with an X error
    kNullPbuffer,
    kPbufferXError,
};
// The wrappers read this on every call, and kNone passes calls straight through. Set it just
// before the init under test and clear it afterwards, because the fixture's own GLX calls take the
// same path.
Fault gFault = Fault::kNone;

// RTLD_NEXT looks past this executable to the next library that defines the name. An ordinary
// lookup could find the wrapper itself and recurse without end. F must be the function's exact
// pointer type, as the cast checks nothing.
template <typename F> F real(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

// The list holds name and value pairs ended by None, hence the step of two. Asking for an alpha
// size of 0 does not count as asking for alpha.
bool asksAlpha(const int* attributes)
{
    for (const int* a = attributes; *a != None; a += 2)
        if (a[0] == GLX_ALPHA_SIZE && a[1] > 0)
            return true;
    return false;
}

// Looks at the first pair alone, so it relies on the width being listed first. The pbuffer faults
// let requests of width 1 through and strike the full-size buffer instead.
bool isTrialSize(const int* attributes) { return attributes[0] == GLX_PBUFFER_WIDTH && attributes[1] == 1; }

} // namespace

extern "C" {

GLXFBConfig* glXChooseFBConfig(Display* display, int screen, const int* attributes, int* count)
{
    // An empty result is a null list with a zero count. Under kNoAlphaConfig a later request
    // without alpha still reaches the real call.
    if (gFault == Fault::kNoConfig || (gFault == Fault::kNoAlphaConfig && asksAlpha(attributes))) {
        *count = 0;
        return nullptr;
    }
    using F = GLXFBConfig* (*)(Display*, int, const int*, int*);
    return real<F>("glXChooseFBConfig")(display, screen, attributes, count);
}

XVisualInfo* glXGetVisualFromFBConfig(Display* display, GLXFBConfig config)
{
    if (gFault == Fault::kNoVisual)
        return nullptr;
    using F = XVisualInfo* (*)(Display*, GLXFBConfig);
    return real<F>("glXGetVisualFromFBConfig")(display, config);
}

GLXContext glXCreateContext(Display* display, XVisualInfo* visual, GLXContext share, Bool direct)
{
    if (gFault == Fault::kNullContext)
        return nullptr;
    using F = GLXContext (*)(Display*, XVisualInfo*, GLXContext, Bool);
    if (gFault == Fault::kContextXError) {
        // The change is made in a copy, so the caller's visual stays intact. The false id makes
        // the real call fail with an X error instead of a plain null.
        XVisualInfo unknown = *visual;
        unknown.visualid = 0x7FFFFF;
        return real<F>("glXCreateContext")(display, &unknown, share, direct);
    }
    return real<F>("glXCreateContext")(display, visual, share, direct);
}

GLXPbuffer glXCreatePbuffer(Display* display, GLXFBConfig config, const int* attributes)
{
    using F = GLXPbuffer (*)(Display*, GLXFBConfig, const int*);
    if (gFault == Fault::kNullPbuffer && !isTrialSize(attributes))
        return 0;
    if (gFault == Fault::kPbufferXError && !isTrialSize(attributes)) {
        // The negative width is what gets this request refused.
        const int bad[] = {GLX_PBUFFER_WIDTH, -5, GLX_PBUFFER_HEIGHT, 8, None};
        return real<F>("glXCreatePbuffer")(display, config, bad);
    }
    return real<F>("glXCreatePbuffer")(display, config, attributes);
}

} // extern "C"

class PBufferFaultTest : public GLTest {
protected:
    // The fault goes first, so the base tear-down meets the real GLX calls even when a failed
    // ASSERT ended the test early.
    void TearDown() override
    {
        gFault = Fault::kNone;
        GLTest::TearDown();
    }
};

TEST_F(PBufferFaultTest, EachSetUpFailureIsReportedAndSurvived)
{
    struct Case {
        Fault fault;
        const char* message;
    } cases[] = {
        {Fault::kNoConfig, "Error: init - Couldn't get fbconfig\n"},
        {Fault::kNoVisual, "Error: pbuffer init - Couldn't get a visual\n"},
        {Fault::kNullContext, "Error: pbuffer init - Call to glXCreateContext failed!\n"},
        {Fault::kContextXError, "Error: pbuffer init - Call to glXCreateContext failed!\n"},
        {Fault::kNullPbuffer, "Error: pbuffer init - Call to glXCreatePbuffer failed!\n"},
        {Fault::kPbufferXError, "Error: pbuffer init - Call to glXCreatePbuffer failed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        gFault = c.fault;
        KgxPBuffer buffer;
        buffer.requestStencil(true);
        // The library prints these errors to standard output, so they are captured there and not
        // taken from the message list.
        testing::internal::CaptureStdout();
        bool ok = buffer.init(display, 320, 240);
        std::string out = testing::internal::GetCapturedStdout();
        // Cleared before the checks, so that they and the buffer's destructor run without the
        // fault.
        gFault = Fault::kNone;
        EXPECT_FALSE(ok);
        EXPECT_FALSE(buffer.isValid());
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        bool xError = c.fault == Fault::kContextXError || c.fault == Fault::kPbufferXError;
        // The X error line must open the output in the two cases that provoke one, ahead of the
        // failure message, and must not open it in the others.
        EXPECT_EQ(out.find("Error: pbuffer init - X error: ") == 0, xError) << out;
        // The running context was left alone.
        EXPECT_EQ(glXGetCurrentDrawable(), area->glxDrawable());
    }
}

TEST_F(PBufferFaultTest, AlphaFallsBackToConfigurationWithout)
{
    // A request with alpha now finds nothing, so init can succeed only by asking again without it.
    gFault = Fault::kNoAlphaConfig;
    KgxPBuffer buffer;
    buffer.requestAlpha(true);
    ASSERT_TRUE(buffer.init(display, 32, 32));
    ASSERT_TRUE(buffer.beginDrawing());
    // Starts at -1 so that a query that wrote nothing cannot pass for zero bits.
    GLint alphaBits = -1;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    EXPECT_EQ(alphaBits, 0);
    buffer.endDrawing();
}

/*
 * Checks text drawn with an X font through GL display lists, and what happens when the X server
 * lacks that font. The first test watches the list count: it grows with a new size or context,
 * stays put when text is drawn again, and falls when a context is released. The second starts a
 * private X server and runs in a process of its own, because a loaded font stays with the process.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gl_test_helpers.h"
#include "graphics/gl_wrapper.h"
#include "graphics/x_font.h"

using XFontTest = GLTest;

TEST_F(XFontTest, TextDrawsFromListsBuiltOncePerContextAndSize)
{
    KgSetFontSize(0);
    ASSERT_NE(KgxGetFont(), nullptr);
    EXPECT_GT(KgxFontHeight(), 0);
    EXPECT_EQ(KgxFontBaseline(), KgxFontAscent() - 2);
    EXPECT_GT(KgxStringWidth("Axes"), KgxStringWidth("A"));

    KgClearColor(0);
    KgClearColorBuffer();
    KgLoadOrtho2D(0, 640, 0, 480);
    KgLoadIdentity();
    KgSetColor(0xFFFFFF);
    KgRasterPos2(100, 100);
    // Lists from earlier tests may still exist, so the checks below are relative to this count.
    int before = KgxFontListCount();
    KgxDrawString("Axes");
    KgRasterPos2(100, 200);
    KgxDrawString("Axes");
    // Two draws with the same context and size add one set of lists, not two.
    EXPECT_EQ(KgxFontListCount(), before + 1);
    // The background was cleared to black, so a pixel with any colour belongs to a glyph.
    std::vector<uint32_t> pixels = readBack(100, 100, 60, 20);
    int lit = 0;
    for (uint32_t p : pixels)
        lit += (p >> 8) != 0;
    EXPECT_GT(lit, 10) << "glyphs at the raster position";

    KgSetFontSize(1);
    KgxDrawString("Axes");
    EXPECT_EQ(KgxFontListCount(), before + 2);
    // Back at size 0, the draw in the other context differs from the first one by its context
    // alone, and still needs lists of its own.
    KgSetFontSize(0);

    // A context that goes takes its lists with it.
    KgxPBuffer other;
    ASSERT_TRUE(other.init(display, 32, 32));
    ASSERT_TRUE(other.beginDrawing());
    KgxDrawString("x");
    EXPECT_EQ(KgxFontListCount(), before + 3);
    other.release();
    EXPECT_EQ(KgxFontListCount(), before + 2);
    ASSERT_TRUE(area->makeCurrentArea());
    other.endDrawing();
}

namespace {

// A private X server whose only fonts are the misc bitmaps: no helvetica.
class BareServer {
public:
    BareServer()
    {
        // fds[1] is the end the server writes its display number to, and fds[0] the end read here.
        // If pipe fails, pid_ stays -1 and the destructor has nothing to stop.
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // The server must not hold the test's pipes open.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != fds[1])
                    close(fd);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-fp", "/usr/share/fonts/X11/misc", "-screen", "0",
                "320x240x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            // Reached when Xvfb could not be started, as a successful exec does not return. _exit
            // skips the exit handlers and buffers copied from the parent.
            _exit(127);
        }
        // The parent must give up its own write end. Otherwise read would see no end of file if
        // the server died early, and would wait forever.
        close(fds[1]);
        // The server writes the number, then a newline; the pipe stays open
        // until both arrived.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        // A server that writes "7" and a newline gives ":7".
        if (!number.empty())
            display_ = ":" + number;
    }
    ~BareServer()
    {
        // The test for a positive pid matters: kill with -1 would signal every process the user
        // may signal. waitpid then collects the child.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace

TEST(XFont, MissingFontIsReportedAndTheProcessGoesOn)
{
    // A fresh process, so that no font is loaded yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result: 2 means no connection, 3 the expected behaviour, 4 a wrong
    // one. The inner block ends before exit, which does not run destructors of locals, so the
    // server is stopped. The expected output is a regular expression, hence the escaped asterisks.
    EXPECT_EXIT(
        {
            int status = 2;
            {
                BareServer server;
                Display* display = XOpenDisplay(server.display().c_str());
                if (display) {
                    KgxSetDisplay(display);
                    KgSetFontSize(0);
                    bool missing = KgxGetFont() == nullptr && KgxFontHeight() == 0 && KgxStringWidth("abc") == 0;
                    KgxDrawString("abc"); // draws nothing, builds nothing
                    status = missing && KgxFontListCount() == 0 ? 3 : 4;
                    // Closed while the server still runs. Its destructor comes at the end of the
                    // enclosing block, and a lost connection is fatal in Xlib by default.
                    XCloseDisplay(display);
                }
            }
            exit(status);
        },
        testing::ExitedWithCode(3),
        "Font not found: -adobe-helvetica-medium-r-normal-\\*-\\*-120-\\*-\\*-\\*-\\*-\\*-\\*\n"
        "No font found for GL\n");
}

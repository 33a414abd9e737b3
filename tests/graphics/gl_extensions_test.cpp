/*
 * Checks the queries about extensions, texture units and versions, and how unit selection guards
 * its range. The fixture test expects the features of the GL server it runs on, while the token
 * and version tests pass plain strings and need no display. One test works in a child process,
 * because it must ask its questions before a context is current there.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl_test_helpers.h"
#include "graphics/gl_extensions.h"

using GLExtensionsTest = GLTest;

TEST_F(GLExtensionsTest, FeaturesAndTextureUnitsOfThisServer)
{
    // These answers describe the server in use, so running on another GL implementation can change
    // them.
    EXPECT_TRUE(KgHasExtension(KG_CUBE_MAP));
    EXPECT_TRUE(KgHasExtension(KG_MULTITEXTURE));
    EXPECT_TRUE(KgHasExtension(KG_STENCIL_TWO_SIDE));
    EXPECT_TRUE(KgHasGLExtension("GL_EXT_abgr"));
    EXPECT_FALSE(KgHasExtension(3));
    EXPECT_NE(KgActiveStencilFace(), nullptr);
    EXPECT_EQ(KgMaxTextureUnits(), 8);

    KgActiveTexture(3);
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0 + 3);
    KgActiveTexture(5); // beyond the units the layer serves: ignored
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0 + 3);
    KgActiveTexture(0);

    KgClientActiveTexture(2);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0 + 2);
    KgClientActiveTexture(5);
    // A negative unit is ignored like one that is too high, so unit 2 stays selected.
    KgClientActiveTexture(-1);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0 + 2);
    KgClientActiveTexture(0);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0);

    int major = 0, minor = 0, release = 0;
    KgGetGLVersion(&major, &minor, &release);
    // 13 stands for version 1.3, the one that made multitexture and cube maps part of core GL.
    EXPECT_GE(major * 10 + minor, 13);
}

TEST(GLExtensions, AnswersWithoutContextAreNotKept)
{
    // A fresh process, not a fork of one whose GL driver threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the early questions got "no extension" and one unit, and the
    // same questions get the real answers once the buffer is current. Selecting unit 2 must then
    // reach GL. If the first answers were remembered, the late ones would still be negative and
    // the exit code would be 1.
    EXPECT_EXIT(
        {
            // Asked before any context is current: no answer to keep.
            bool early = KgHasExtension(KG_MULTITEXTURE) || KgMaxTextureUnits() != 1;
            KgActiveTexture(1);
            Display* display = XOpenDisplay(nullptr);
            KgxPBuffer area;
            bool ok = display && area.init(display, 8, 8) && area.beginDrawing();
            bool late = ok && KgHasExtension(KG_MULTITEXTURE) && KgMaxTextureUnits() == 8;
            KgActiveTexture(2);
            GLint unit = 0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
            exit(!early && late && unit == GL_TEXTURE0 + 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GLExtensions, TokensMatchWholeNamesIgnoringCase)
{
    // The double blank checks that an empty gap between names does not stop the search.
    const char* list = "GL_EXT_abgr GL_ARB_multitexture  GL_ARB_texture_cube_map";
    struct Case {
        const char* name;
        const char* list;
        // A name that is only the start of a token, or longer than it, does not count; neither
        // does an empty name or a null list.
        bool found;
    } cases[] = {
        {"gl_arb_multitexture", list, true},
        {"GL_ARB_texture_cube_map", list, true},
        {"GL_ARB_multi", list, false},
        {"GL_EXT_abgr_more", list, false},
        {"GL_EXT_abgr", nullptr, false},
        {"", list, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KgHasToken(c.name, c.list), c.found) << c.name;
}

TEST(GLExtensions, VersionTextSplitsIntoThreeNumbers)
{
    // Parsing begins at the first character, so a leading blank gives three zeros, as null and
    // empty text do. Parts that are absent become 0: "1.4" gives 1, 4, 0.
    struct Case {
        const char* text;
        int major, minor, release;
    } cases[] = {
        {"2.1.2 NVIDIA 3.4.5", 2, 1, 2},
        {"1.4", 1, 4, 0},
        {"3.0 Mesa", 3, 0, 0},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, 0},
        {" 2.1", 0, 0, 0},
        {"", 0, 0, 0},
        {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that a 0 was really written and not just left over.
        int major = -1, minor = -1, release = -1;
        KgParseGLVersion(c.text, &major, &minor, &release);
        EXPECT_EQ(major, c.major) << (c.text ? c.text : "null");
        EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "null");
        EXPECT_EQ(release, c.release) << (c.text ? c.text : "null");
    }
}

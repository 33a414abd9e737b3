// How the set-up places the camera, lights the scene and hides bodies,
// seen in the images of whole runs of the built program.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The macro must expand to a string literal, since it is joined to "/tool" at compile time. The
// runs below use this as their working directory, so names like wall.vpt and wall.anim resolve
// there.
const std::string kData = PIXREEL_TEST_DATA "/tool";

// Bytes of one pixel (column, row from the top) of an image, in the raw
// form asked for ("gray" 16-bit big-endian or "rgb" 8-bit).
std::string PixelAt(const std::string& path, int x, int y, const char* form)
{
    // The crop cuts out the one pixel and the trailing ":-" sends its raw bytes to standard
    // output. Only the first letter of `form` picks the depth, and MSB puts the high byte first,
    // as DepthAt expects.
    return ToolOutput({"convert", path, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth",
        form[0] == 'g' ? "16" : "8", "-endian", "MSB", std::string(form) + ":-"});
}

int DepthAt(const std::string& path, int x, int y)
{
    // The casts to uint8_t keep bytes above 0x7F from turning negative. For 2540 the bytes are
    // 0x09 and 0xEC, and 9 * 256 + 236 gives 2540. Output of any other length gives -1, which no
    // 16-bit depth can equal.
    std::string raw = PixelAt(path, x, y, "gray");
    return raw.size() == 2 ? (uint8_t(raw[0]) << 8 | uint8_t(raw[1])) : -1;
}

// The wall's centre depth of one frame rendered with `camera` options.
struct CameraCase {
    std::vector<std::string> camera;
    const char* warning; // null: none
};

TEST(RenderSetUp, EveryWayOfPlacingTheCameraSeesTheWallFromItsDistance)
{
    // The last two cases pair a viewpoint file with the wrong use of the attaching option. They
    // must warn, yet still render the wall at the same depth as the others.
    const CameraCase cases[] = {
        {{"-viewpoint", "wall.vpt"}, nullptr},
        {{"-camera_anim", "camera.anim"}, nullptr},
        {{"-viewpoint", "attached.vpt", "-viewpoint_attached_to", "wall", "tz"}, nullptr},
        {{"-viewpoint", "attached.vpt"},
            "An attached viewpoint file is being used, but the\n         -viewpoint_attached_to "
            "option was not specified."},
        {{"-viewpoint", "wall.vpt", "-viewpoint_attached_to", "wall", "txx,rz"},
            "The option -viewpoint_attached_to was specified but an unattached\n         viewpoint "
            "file is being used."},
    };
    for (const CameraCase& c : cases) {
        ScratchDir out;
        std::vector<std::string> args = c.camera;
        args.insert(args.end(),
            {"-floor_surface", "off", "-floor_grid", "off", "-range", "1", "1", "-depth_images", "MS1",
                out.file("x#.png"), "-depths", out.file("depths.txt"), "wall.anim"});
        PixreelRun run = RunPixreel(args, kData);
        std::string shown = ::testing::PrintToString(c.camera);
        ASSERT_EQ(run.status, 0) << shown << run.err;
        // Comparing the whole file also proves that just one frame was written. Numbering starts
        // at 0 here although the range starts at 1.
        EXPECT_EQ(ReadWholeFile(out.file("depths.txt")), "0 2540\n") << shown;
        if (c.warning)
            EXPECT_THAT(run.err, HasSubstr(std::string("WARNING: ") + c.warning)) << shown;
        else
            EXPECT_THAT(run.err, Not(HasSubstr("WARNING"))) << shown;
    }
}

TEST(RenderSetUp, AttachingToABodyNoModelHasFails)
{
    PixreelRun run
        = RunPixreel({"-viewpoint", "wall.vpt", "-viewpoint_attached_to", "nobody", "tx", "wall.anim"}, kData);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("ERROR: The animation does not have a body named \"nobody\"."));
    // The unknown body has to be noticed before any frame is started.
    EXPECT_THAT(run.err, Not(HasSubstr("Rendering frame")));
    // Without a viewpoint the option is ignored and no body is looked for.
    run = RunPixreel({"-viewpoint_attached_to", "nobody", "tx", "-range", "1", "1", "wall.anim"}, kData);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.err, HasSubstr("WARNING: The option -viewpoint_attached_to is being ignored"));
}

TEST(RenderSetUp, HiddenBodiesOfAFrameAreNotDrawnInThatFrameOnly)
{
    ScratchDir out;
    // With the floor surface and grid off, only the wall can give this pixel a depth. The base of
    // 1 makes the files h1.png and h2.png match the motion frames.
    PixreelRun run = RunPixreel({"-viewpoint", "wall.vpt", "-floor_surface", "off", "-floor_grid", "off", "-base", "1",
                                    "-depth_images", "mm", out.file("h#.png"), "hidden.anim"},
        kData);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(DepthAt(out.file("h1.png"), 320, 239), 2540);
    // 65535 is the largest 16-bit value, found here where nothing is drawn.
    EXPECT_EQ(DepthAt(out.file("h2.png"), 320, 239), 65535);
    // The bad value is reported just before its frame is rendered and does not stop the run.
    EXPECT_THAT(run.err,
        HasSubstr("Motion frame 2: Invalid value \"x\" specified for HIDDEN_BODY_IDS.\n"
                  "Rendering frame 2\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("\"7\"")));
}

TEST(RenderSetUp, UnlitMaterialsDrawTheirFlatDiffuseColour)
{
    ScratchDir out;
    for (const char* lighting : {"on", "off"}) {
        PixreelRun run = RunPixreel({"-viewpoint", "wall.vpt", "-lighting_enabled", lighting, "-range", "1", "1",
                                        "-images", out.file(std::string(lighting) + "#.png"), "wall.anim"},
            kData);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // The wall's diffuse colour is (0.9, 0.9, 0.8).
    EXPECT_EQ(PixelAt(out.file("off0.png"), 320, 100, "rgb"), "\xE6\xE6\xCC");
    // Channels are scaled by 255: 0.9 gives 229.5, rounded to 230 or E6, and 0.8 gives 204 or CC.
    // Lighting must change that colour.
    EXPECT_NE(PixelAt(out.file("on0.png"), 320, 100, "rgb"), "\xE6\xE6\xCC");
}

TEST(RenderSetUp, BackgroundColourAndMovieQualityBeyondHundred)
{
    ScratchDir out;
    PixreelRun run = RunPixreel({"-viewpoint", "wall.vpt", "-background_color", "#00FF00", "-quality", "1000", "-range",
                                    "1", "1", "-images", out.file("c#.png"), "-movie", out.file("m.mov"), "wall.anim"},
        kData);
    ASSERT_EQ(run.status, 0) << run.err;
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    EXPECT_EQ(PixelAt(out.file("c0.png"), 2, 10, "rgb"), std::string("\x00\xFF\x00", 3));
}

} // namespace

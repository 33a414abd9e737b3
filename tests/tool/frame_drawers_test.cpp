// Frames drawn by several drawing processes: the files, the movie and the
// progress are those of one drawing context, and a drawer that fails ends
// the run with the frames before it saved and no process left behind.
#include "tool/frame_drawers.h"

#include "tool/interrupts.h"

#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

const std::string kData = PIXREEL_TEST_DATA "/tool";

// `drawers` drawing processes (the default number when null), in the folder
// of the example, which the fixtures' files are named from.
PixreelRun Render(const std::vector<std::string>& args, const char* drawers)
{
    return RunPixreel(args, ExamplesDir(), [drawers] {
        setenv("PIXREEL_TOOL_DATA", kData.c_str(), 1);
        if (drawers)
            setenv("PIXREEL_DRAWERS", drawers, 1);
    });
}

// Standard error with the output folder's name taken out.
std::string Progress(std::string err, const std::string& folder)
{
    for (size_t at; (at = err.find(folder)) != std::string::npos;)
        err.replace(at, folder.size(), "OUT");
    return err;
}

struct Scene {
    const char* what;
    std::vector<std::string> view; // the camera's options
    std::string anim;
    const char* depthKind;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.what; }

class Drawers : public testing::TestWithParam<Scene> { };

TEST_P(Drawers, OneDrawerAndTheDefaultNumberWriteTheSameFilesAndProgress)
{
    const Scene& scene = GetParam();
    const bool list = std::string(scene.depthKind) == "ms1" || std::string(scene.depthKind) == "ms2";
    ScratchDir one, many;
    auto render = [&](const ScratchDir& out, const char* drawers) {
        std::vector<std::string> args = scene.view;
        args.insert(args.end(),
            {"-range", "1", "10", "-size", "320", "240", "-images", out.file("f##.png"), "-depth_images",
                scene.depthKind, out.file("d##.png"), "-movie", out.file("m.mov")});
        if (list)
            args.insert(args.end(), {"-depths", out.file("depths.txt")});
        args.push_back(scene.anim);
        PixreelRun run = Render(args, drawers);
        EXPECT_EQ(run.status, 0) << run.err;
        return Progress(run.err, out.path());
    };
    const std::string progress = render(one, "1");
    EXPECT_EQ(render(many, nullptr), progress);
    EXPECT_THAT(progress, HasSubstr("Rendering frame 10\nSaving depth image OUT/d09.png\nSaving image OUT/f09.png\n"));
    EXPECT_EQ(FolderEntries(one.path()).size(), 10 * 2 + 1 + (list ? 1 : 0));
    ExpectSameOutputs(one.path(), many.path(), 10);
}

// The example's light casts shadows; the zooming camera keeps its last lens
// for the frames after its motion, whichever process drew the frame before.
INSTANTIATE_TEST_SUITE_P(Scenes, Drawers,
    testing::Values(Scene {"example", {"-viewpoint", "front.vpt"}, "walk.anim", "mm"},
        Scene {"camera animation", {"-camera_anim", kData + "/zoom.anim"}, "walk.anim", "ms2"},
        Scene {"carried copy", {"-camera_anim", kData + "/zoom.anim"}, kData + "/carried.anim", "scaled"},
        Scene {"camera on a body", {"-viewpoint", kData + "/attached.vpt", "-viewpoint_attached_to", "pelvis", "tx,ry"},
            kData + "/carried.anim", "ms1"}),
    [](const testing::TestParamInfo<Scene>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

// A motion without frames gives the range of frame -1 alone, a number the
// drawers' test hooks once took for "not set".
TEST_F(ReapsOrphans, MotionWithoutFramesIsDrawnBySeveralDrawersAsByOne)
{
    ScratchDir one, many;
    for (const ScratchDir* out : {&one, &many}) {
        PixreelRun run = Render({"-viewpoint", "front.vpt", "-size", "160", "120", "-images", out->file("f#.png"),
                                    "-movie", out->file("m.mov"), kData + "/still.anim"},
            out == &one ? "1" : "2");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("Rendering frame -1\n"));
    }
    EXPECT_EQ(FolderEntries(one.path()), (std::vector<std::string> {"f-2.png", "m.mov"}));
    ExpectSameOutputs(one.path(), many.path(), 1);
    EXPECT_FALSE(ChildrenLeft());
}

TEST(DrawingProcesses, WithoutOutputsPrintTheProgressOfOneDrawingContext)
{
    std::string expected = "Found a light\ncasts_shadows=1\n1 lights\nenabled shadows.\n";
    for (int k = 1; k <= 6; ++k)
        expected += "Rendering frame " + std::to_string(k) + "\n";
    for (const char* drawers : {"1", "3"}) {
        SCOPED_TRACE(drawers);
        PixreelRun run
            = Render({"-viewpoint", "front.vpt", "-range", "1", "6", "-size", "64", "48", "walk.anim"}, drawers);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, expected);
    }
}

TEST_F(ReapsOrphans, DrawerThatFailsEndsTheRunWithTheFramesBeforeItSaved)
{
    struct Case {
        const char* drawers;
        std::vector<std::pair<const char*, const char*>> hooks; // each fails the frame it names
        int failed; // the first frame that fails
        std::string message;
        std::string later; // what a later frame's failure says; empty: none fails
    } cases[] = {
        {"3", {{"PIXREEL_TEST_DRAWER_DIES_AT", "5"}}, 5, " was killed by signal 9 while drawing frame 5.\n", ""},
        {"3", {{"PIXREEL_TEST_DRAWER_OUT_OF_MEMORY_AT", "5"}}, 5, "ERROR: Unable to allocate memory for frame 5.\n",
            ""},
        // Frames 2 and 4 go to the second drawer, which fails both while
        // the first drawer still draws frame 1 (its first frame builds the
        // GL library's shaders): the first frame that failed is reported.
        {"2", {{"PIXREEL_TEST_DRAWER_OUT_OF_MEMORY_AT", "2"}, {"PIXREEL_TEST_DRAWER_DIES_AT", "4"}}, 2,
            "ERROR: Unable to allocate memory for frame 2.\n", "while drawing frame 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir out;
        PixreelRun run = RunPixreel({"-viewpoint", "front.vpt", "-range", "1", "30", "-size", "160", "120", "-images",
                                        out.file("f#.png"), "-movie", out.file("m.mov"), "walk.anim"},
            ExamplesDir(), [&c] {
                alarm(60); // a run that does not end is ended
                setenv("PIXREEL_DRAWERS", c.drawers, 1);
                for (const auto& [name, frame] : c.hooks)
                    setenv(name, frame, 1);
            });
        EXPECT_EQ(run.status, 1);
        const std::string err = Unwrapped(run.err);
        EXPECT_THAT(err, HasSubstr(c.message));
        if (!c.later.empty()) {
            EXPECT_THAT(err, Not(HasSubstr(c.later)));
        }
        const int kept = c.failed - 1;
        EXPECT_THAT(run.err, HasSubstr("Saving image " + out.file("f" + std::to_string(kept - 1) + ".png") + "\n"));
        EXPECT_THAT(run.err, Not(HasSubstr("Rendering frame " + std::to_string(c.failed) + "\n")));
        std::vector<std::string> files;
        for (int k = 0; k < kept; ++k)
            files.push_back("f" + std::to_string(k) + ".png");
        files.push_back("m.mov");
        EXPECT_EQ(FolderEntries(out.path()), files);
        EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1," + std::to_string(kept) + "\n");
        EXPECT_FALSE(ChildrenLeft());
    }
}

// A drawing process whose set-up fails as the renderer's does, writing the
// reason to standard error (no display) or to standard output (the pixel
// buffer).
class SetUpThatFails : public FrameDrawers::Work {
public:
    explicit SetUpThatFails(bool toOutput)
        : toOutput_(toOutput)
    {
    }
    bool prepare() override
    {
        if (toOutput_)
            std::puts("Error: pbuffer init - Couldn't get fbconfig");
        else
            std::fputs("Could not open display.\n", stderr);
        return false;
    }
    void skip(long long, long long) override { }
    void draw(long long, uint32_t*, float*, KtCoordSystem&) override { }

private:
    bool toOutput_;
};

TEST_F(ReapsOrphans, DrawerThatCouldNotBeSetUpDidNotSayWhy)
{
    for (bool toOutput : {false, true}) {
        SCOPED_TRACE(toOutput);
        SetUpThatFails work(toOutput);
        gMessageList.clear();
        {
            FrameDrawers drawers(2, 16, false);
            std::string progress;
            KtMessageList messages;
            EXPECT_FALSE(drawers.start(work, {}, progress, messages));
            EXPECT_EQ(progress, "");
        }
        EXPECT_TRUE(gMessageList.errorPending());
        EXPECT_THAT(MessageTexts(),
            testing::ElementsAre(MatchesRegex("The drawing process [0-9]+ could not be set up\\.\n"
                + std::string(
                    toOutput ? "Error: pbuffer init - Couldn't get fbconfig" : "Could not open display\\."))));
        EXPECT_FALSE(ChildrenLeft());
    }
    gMessageList.clear();
}

// A drawing process whose set-up never ends, as one stuck on a lock of the
// X library when memory ran out.
class SetUpThatHangs : public FrameDrawers::Work {
public:
    bool prepare() override
    {
        for (;;)
            pause();
    }
    void skip(long long, long long) override { }
    void draw(long long, uint32_t*, float*, KtCoordSystem&) override { }
};

TEST_F(ReapsOrphans, InterruptWhileADrawerIsSetUpEndsTheWait)
{
    EXPECT_EXIT(
        {
            alarm(20); // a wait that does not end fails the test
            CatchInterrupts();
            // The interrupt comes from a thread that cannot take it, so that
            // it reaches the waiting one.
            sigset_t old;
            BlockInterrupts(old);
            std::thread interrupter([] {
                usleep(300000);
                kill(getpid(), SIGTERM);
            });
            RestoreSignalMask(old);
            SetUpThatHangs work;
            bool started = true;
            {
                FrameDrawers drawers(2, 16, false);
                std::string progress;
                KtMessageList messages;
                started = drawers.start(work, {}, progress, messages);
            }
            interrupter.join();
            std::_Exit(
                !started && InterruptSignal() == SIGTERM && !gMessageList.errorPending() && !ChildrenLeft() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

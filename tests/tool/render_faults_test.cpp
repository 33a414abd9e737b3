// Runs of the built program that fail part-way: allocations made to fail by
// a preloaded library (alloc_fault_shim.cpp), as a full memory fails them,
// and outputs that cannot be written. Each run ends with status 1 and a
// message, keeps the frames before the failure and a playable movie of them,
// and leaves no temporary file and no process; its standard error is what
// one drawing context writes up to the failure.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <utility>

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// What the example's light prints while the set-up adds it.
const char* const kLightLines = "Found a light\ncasts_shadows=1\n1 lights\nenabled shadows.\n";

// Frames 1 to `frames` of the example at 64 x 48 with the `outputs` options
// (their patterns in `out`).
std::vector<std::string> RenderArgs(const ScratchDir& out, const std::vector<std::string>& outputs, int frames)
{
    std::vector<std::string> args
        = {"-viewpoint", "front.vpt", "-size", "64", "48", "-range", "1", std::to_string(frames)};
    for (const std::string& a : outputs)
        args.push_back(a.find('#') != std::string::npos || a == "m.mov" ? out.file(a) : a);
    args.push_back("walk.anim");
    return args;
}

// In the renderer before it starts: `environment`, and an alarm that ends a
// run that does not end.
void Prepare(const Environment& environment)
{
    alarm(120);
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
}

// The render of RenderArgs, run with `environment`.
PixreelRun Render(
    const ScratchDir& out, const std::vector<std::string>& outputs, int frames, const Environment& environment)
{
    return RunPixreel(RenderArgs(out, outputs, frames), ExamplesDir(), [&environment] { Prepare(environment); });
}

// Where the shim makes the allocations fail (alloc_fault_shim.cpp).
enum class Where {
    kRenderer, // the renderer's process
    kEverywhere, // it and its children
    kChildren, // the drawing, encoder and movie processes
    kWorkers, // the renderer's output workers
};

// The shim, failing the allocations `alloc` describes where `where` says;
// without the leak check when not `leakCheck`.
Environment FailingAllocations(const std::string& alloc, Where where, bool leakCheck)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The shim comes before the sanitizer's runtime, and a crash it causes is
    // the crash of a process, as without the sanitizer.
    std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0:handle_segv=0";
    if (!leakCheck)
        options += ":detect_leaks=0";
    Environment environment
        = {{"LD_PRELOAD", PIXREEL_ALLOC_SHIM}, {"PIXREEL_TEST_FAIL_ALLOC", alloc}, {"ASAN_OPTIONS", options}};
    if (where == Where::kEverywhere || where == Where::kChildren)
        environment.push_back({"PIXREEL_TEST_FAIL_CHILDREN", where == Where::kChildren ? "only" : "1"});
    if (where == Where::kWorkers)
        environment.push_back({"PIXREEL_TEST_FAIL_WORKERS", "1"});
    return environment;
}

// Standard error with the output folder's name and the processes' ids taken
// out.
std::string Masked(std::string err, const std::string& folder)
{
    for (size_t at; (at = err.find(folder)) != std::string::npos;)
        err.replace(at, folder.size(), "OUT");
    return std::regex_replace(err, std::regex("process [0-9]+"), "process N");
}

// The lines of frames `from` to `to` with the image outputs of `outputs`.
std::string FrameLines(int from, int to, const std::vector<std::string>& outputs)
{
    auto has = [&outputs](
                   const char* pattern) { return std::find(outputs.begin(), outputs.end(), pattern) != outputs.end(); };
    std::string lines;
    for (int k = from; k <= to; ++k) {
        const std::string n = std::to_string(k - 1);
        lines += "Rendering frame " + std::to_string(k) + "\n";
        if (has("d#.png"))
            lines += "Saving depth image OUT/d" + n + ".png\n";
        if (has("f#.png"))
            lines += "Saving image OUT/f" + n + ".png\n";
    }
    return lines;
}

// The files of frames 1 to `kept` with the outputs of `outputs`, and the
// movie when it has frames.
std::vector<std::string> KeptFiles(int kept, const std::vector<std::string>& outputs, int movieFrames)
{
    std::vector<std::string> files;
    for (const std::string& a : outputs)
        for (int k = 1; k <= kept && (a == "d#.png" || a == "f#.png"); ++k)
            files.push_back(a.substr(0, 1) + std::to_string(k - 1) + ".png");
    if (movieFrames > 0)
        files.push_back("m.mov");
    std::sort(files.begin(), files.end());
    return files;
}

// The frame that failed: the one the message names, else the last whose
// progress was printed; 0 when none was.
int FailedFrame(const std::string& err)
{
    std::smatch named;
    if (std::regex_search(err, named, std::regex("ERROR: Unable to allocate memory for frame ([0-9]+)\\.")))
        return std::atoi(named[1].str().c_str());
    int last = 0;
    for (const std::string& line : Lines(err))
        if (line.rfind("Rendering frame ", 0) == 0)
            last = std::atoi(line.c_str() + 16);
    return last;
}

const std::vector<std::string> kAllOutputs = {"-images", "f#.png", "-depth_images", "mm", "d#.png", "-movie", "m.mov"};
const std::vector<std::string> kImagesAndMovie = {"-images", "f#.png", "-movie", "m.mov"};
const std::vector<std::string> kImages = {"-images", "f#.png"};
const std::vector<std::string> kDepthImages = {"-depth_images", "mm", "d#.png"};

// Which of the failed frame's lines come before its message.
enum class Shown {
    kRendering, // the one of its drawing
    kCut, // that one without its line end: the drawing stopped inside
    kAll, // all: its outputs were begun
    kNone, // none: printing them needed memory
};

struct MemoryCase {
    const char* what;
    std::string alloc; // see alloc_fault_shim.cpp; 12288 bytes are a frame's colour words
    Where where;
    const char* drawers;
    const char* workers; // null: the default
    std::vector<std::string> outputs;
    int failed; // the frame that fails, 0 in the set-up; -1: any
    std::string message; // the error, with the names masked; empty: any
    // The failed frame's lines that come before the message.
    Shown shown = Shown::kRendering;
    // The scene's builder frees nothing of what it built when memory runs
    // out: the process ends without the leak check.
    bool leaks = false;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.what; }

class OutOfMemory : public ReapsOrphans, public testing::WithParamInterface<MemoryCase> { };

TEST_P(OutOfMemory, EndsTheRunWithTheFramesBeforeSaved)
{
    const MemoryCase& c = GetParam();
    ScratchDir out;
    Environment environment = FailingAllocations(c.alloc, c.where, !c.leaks);
    environment.push_back({"PIXREEL_DRAWERS", c.drawers});
    if (c.workers)
        environment.push_back({"PIXREEL_OUTPUT_WORKERS", c.workers});
    PixreelRun run = Render(out, c.outputs, 12, environment);
    const std::string err = Masked(run.err, out.path());
    EXPECT_EQ(run.status, 1) << err;
    const int failed = c.failed >= 0 ? c.failed : FailedFrame(err);
    const int kept = std::max(failed - 1, 0);
    // The failure is the end, its message the last thing printed.
    const size_t error = err.find("\n\nERROR: ");
    ASSERT_NE(error, std::string::npos) << err;
    EXPECT_EQ(err.find("\n\n", error + 2), err.size() - 2) << err;
    const std::string before = failed == 0 ? "" : kLightLines + FrameLines(1, kept, c.outputs);
    if (!c.message.empty()) {
        std::string progress;
        if (failed > 0 && c.shown == Shown::kAll)
            progress = FrameLines(failed, failed, c.outputs);
        else if (failed > 0 && c.shown != Shown::kNone)
            progress = "Rendering frame " + std::to_string(failed) + (c.shown == Shown::kCut ? "" : "\n");
        EXPECT_EQ(Lines(err), Lines(before + progress + "\n\nERROR: " + c.message + "\n\n"));
    } else {
        // Some of the failed frame's own lines may come before it.
        std::vector<std::string> lines = Lines(err.substr(0, error)), expected = Lines(before);
        std::vector<std::string> own = Lines(FrameLines(failed, failed, c.outputs));
        ASSERT_GE(lines.size(), expected.size()) << err;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())), expected);
        std::vector<std::string> rest(lines.begin() + long(expected.size()), lines.end());
        EXPECT_TRUE(rest.size() <= own.size() && std::equal(rest.begin(), rest.end(), own.begin())) << err;
    }
    // The failed frame's movie frame may have been added before its
    // image failed.
    const bool movie = std::find(c.outputs.begin(), c.outputs.end(), "m.mov") != c.outputs.end();
    const std::string probed = PathExists(out.file("m.mov")) ? ProbeMovie(out.file("m.mov")) : "";
    const int movieFrames = std::atoi(probed.substr(probed.rfind(',') + 1).c_str());
    if (movie && (movieFrames != kept + 1 || !c.message.empty())) {
        EXPECT_EQ(movieFrames, kept) << err;
    }
    EXPECT_EQ(FolderEntries(out.path()), KeptFiles(kept, c.outputs, movieFrames)) << err;
    EXPECT_FALSE(ChildrenLeft());
}

INSTANTIATE_TEST_SUITE_P(Points, OutOfMemory,
    testing::Values(
        // The frame took the rectangle's buffer, and the rectangle's next one
        // could not be had: both freed it.
        MemoryCase {"the first frame's buffer", "new[]:12288:2", Where::kRenderer, "1", nullptr, kAllOutputs, 1,
            "Unable to allocate memory for frame 1."},
        MemoryCase {"a buffer mid-range", "new[]:12288:6", Where::kRenderer, "1", nullptr, kAllOutputs, 5,
            "Unable to allocate memory for frame 5."},
        MemoryCase {"a buffer mid-range, two drawers", "new[]:12288:4", Where::kRenderer, "2", nullptr, kAllOutputs, 4,
            "Unable to allocate memory for frame 4."},
        // The example's model building its vertex pool.
        MemoryCase {"the set-up", "new:49152:1", Where::kRenderer, "1", nullptr, kImagesAndMovie, 0,
            "Unable to allocate memory.", Shown::kRendering, true},
        // Printing the failed frame's progress and pushing its message need
        // memory too.
        MemoryCase {"the report of a failed buffer", "new[]:12288:4:2", Where::kRenderer, "1", nullptr, kImagesAndMovie,
            3, "Unable to allocate memory for frame 3.", Shown::kNone},
        // The image library ends its process, or waits for ever on the lock
        // of its own error path, when the memory for its records runs out
        // (13248 bytes are an image's).
        MemoryCase {
            "the image library", "malloc:13248:3:1000:8", Where::kEverywhere, "2", "2", kImagesAndMovie, -1, ""},
        // The second frame's image record: the library ends the encoder
        // process at once.
        MemoryCase {"the image library's record", "malloc:13248:2", Where::kChildren, "1", "1", kImages, 2,
            "Could not write image to file.\n       OUT/f1.png\n       The image encoder process N ended with status "
            "1.",
            Shown::kAll},
        // The movie library writes through the null pointer of its file
        // buffer.
        MemoryCase {"the movie library's file buffer", "malloc:1048576:1", Where::kEverywhere, "2", nullptr,
            kImagesAndMovie, 0, "Couldn't create OUT/m.mov.\n       The movie process N was killed by signal 11."},
        // The third frame's place in the output workers' queue (88 bytes).
        // With drawing processes the renderer's own thread draws nothing,
        // so that the GL library's allocations do not change the count.
        MemoryCase {"the output workers' queue", "new:88:17", Where::kRenderer, "2", "1", kImagesAndMovie, 3,
            "Unable to allocate memory for frame 3."},
        // The depth values of the third frame (6144 bytes); the run has no
        // colour images, whose flush would print the failure anyway.
        MemoryCase {"a worker's depth values", "new:6144:3", Where::kWorkers, "1", "1", kDepthImages, 3,
            "Unable to allocate memory for frame 3.", Shown::kAll},
        // Every allocation of the one worker from its first on, which was
        // the C library's record of the worker's message list.
        MemoryCase {"a worker's first message", "any:0:1:1000000", Where::kWorkers, "2", "1", kAllOutputs, 1,
            "Unable to allocate memory for frame 1.", Shown::kAll},
        // In the encoder process: the buffer that takes the first frame's
        // colour words, and the rows of the third frame's depth image (the
        // buffer that took the first frame's values was the first of 6144
        // bytes).
        MemoryCase {"an encoder's samples", "new:12288:1", Where::kChildren, "1", "1", kImages, 1,
            "Unable to allocate memory for frame 1.", Shown::kAll},
        MemoryCase {"an encoder's depth rows", "new:6144:4", Where::kChildren, "1", "1", kDepthImages, 3,
            "Unable to allocate memory for frame 3.", Shown::kAll},
        // The first drawing process's pixel buffer (112 bytes) and its
        // first frame's colour words.
        MemoryCase {"a drawer's set-up", "new:112:1", Where::kChildren, "2", nullptr, kImagesAndMovie, 0,
            "The drawing process N ended with status 1 while it was set up."},
        MemoryCase {"a drawer's first frame", "new[]:12288:1", Where::kChildren, "2", nullptr, kImagesAndMovie, 1,
            "Unable to allocate memory for frame 1."},
        // The GL library's shader compiler in the drawing processes (6144
        // bytes): the drawer stays stuck in the library at its next frame,
        // and is killed with the others.
        MemoryCase {"the GL library in a drawer", "new:6144:6", Where::kChildren, "2", nullptr, kImages, 1,
            "Unable to allocate memory for frame 1.", Shown::kCut}),
    [](const testing::TestParamInfo<MemoryCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Standard error as a pipe of one page that takes `room` bytes more and is
// then not read, as a terminal held with Ctrl-S: the renderer waits in its
// next write to it.
class HeldStandardError {
public:
    explicit HeldStandardError(size_t room)
        : room_(room)
    {
        EXPECT_EQ(pipe(ends_), 0);
        EXPECT_EQ(fcntl(ends_[1], F_SETPIPE_SZ, kPage), kPage);
        const std::string filler(kPage - room, '-');
        EXPECT_EQ(write(ends_[1], filler.data(), filler.size()), ssize_t(filler.size()));
    }
    ~HeldStandardError()
    {
        close(ends_[0]);
        close(ends_[1]);
    }
    HeldStandardError(const HeldStandardError&) = delete;
    HeldStandardError& operator=(const HeldStandardError&) = delete;

    // In the renderer before it starts.
    void becomeStandardError() const { dup2(ends_[1], 2); }
    // Once the renderer has started, which alone writes to it then.
    void started()
    {
        close(ends_[1]);
        ends_[1] = -1;
    }
    // Whether the room is taken.
    bool full() const
    {
        int held = 0;
        return ioctl(ends_[0], FIONREAD, &held) == 0 && held == kPage;
    }
    // What the renderer wrote, read until it and its children have ended.
    std::string read() const
    {
        std::string text;
        char chunk[kPage];
        for (ssize_t n; (n = ::read(ends_[0], chunk, sizeof chunk)) != 0;)
            if (n > 0)
                text.append(chunk, size_t(n));
        return text.substr(std::min(text.size(), kPage - room_));
    }

private:
    static constexpr size_t kPage = 4096;
    const size_t room_;
    int ends_[2] = {-1, -1};
};

// Out of memory while the output worker takes the third frame's reply from
// its encoder, which wrote the images of the frames before: the frame loop
// is held printing the first frame's lines, so that they still wait to be
// renamed, and are kept.
TEST_F(ReapsOrphans, ReplyThatCouldNotBeTakenLostTheImagesBeforeIt)
{
    ScratchDir out, capture;
    HeldStandardError err(std::strlen(kLightLines));
    // The reply's temporary name of the third frame's image: 40 bytes and
    // the digits of the encoder's id. The worker copies each frame's once
    // more.
    Environment environment = FailingAllocations("new:41-47:5", Where::kWorkers, true);
    environment.push_back({"PIXREEL_DRAWERS", "1"});
    environment.push_back({"PIXREEL_OUTPUT_WORKERS", "1"});
    StartedPixreel started = StartPixreel(RenderArgs(out, kImages, 12), capture.path(), ExamplesDir(), [&] {
        err.becomeStandardError();
        Prepare(environment);
    });
    err.started();
    // The set-up's lines are in; the encoder has gone once the third frame
    // failed.
    while (!HasEnded(started) && !(err.full() && ChildProcesses(started.pid) == 0))
        usleep(2000);
    const std::string text = Masked(err.read(), out.path());
    PixreelRun run = WaitForPixreel(started);
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(Lines(text),
        Lines(kLightLines + FrameLines(1, 3, kImages) + "\n\nERROR: Unable to allocate memory for frame 3.\n\n"));
    EXPECT_EQ(FolderEntries(out.path()), (std::vector<std::string> {"f0.png", "f1.png"}));
    EXPECT_FALSE(ChildrenLeft());
}

struct OutputFailure {
    const char* what;
    const char* workers; // null: the default
    std::vector<std::pair<std::string, std::string>> environment;
    const char* blocked; // the name a folder takes, or null
    std::string message;
    std::vector<std::string> files; // what the output folder holds then
    int movieFrames;
};

void PrintTo(const OutputFailure& failure, std::ostream* os) { *os << failure.what; }

class FailedOutputs : public testing::TestWithParam<OutputFailure> { };

// With the third frame's output failing, standard error ends with its
// message whatever the numbers of drawers and workers: later frames are
// drawn and handed over before the failure is known, but their lines wait.
// The failed frame still gets the outputs that come after the failed one.
TEST_P(FailedOutputs, StandardErrorIsThatOfOneDrawerAndOneWorker)
{
    const OutputFailure& failure = GetParam();
    const std::string expected = kLightLines + FrameLines(1, 3, kAllOutputs) + "\n\nERROR: " + failure.message + "\n\n";
    std::vector<std::string> reference;
    for (auto [drawers, workers] : std::vector<std::pair<const char*, const char*>> {
             {"1", "1"}, {"1", failure.workers}, {nullptr, failure.workers}, {"16", failure.workers}, {"16", "1"}}) {
        SCOPED_TRACE(
            std::string(drawers ? drawers : "default") + " drawers, " + (workers ? workers : "default") + " workers");
        ScratchDir out;
        if (failure.blocked) {
            ASSERT_EQ(mkdir(out.file(failure.blocked).c_str(), 0755), 0);
        }
        Environment environment(failure.environment.begin(), failure.environment.end());
        if (drawers)
            environment.push_back({"PIXREEL_DRAWERS", drawers});
        if (workers)
            environment.push_back({"PIXREEL_OUTPUT_WORKERS", workers});
        PixreelRun run = Render(out, kAllOutputs, 20, environment);
        EXPECT_EQ(run.status, 1);
        // Beyond the hardware threads the count is lowered, with a warning
        // before everything else.
        std::string err = run.err;
        const std::string lowered = "\n\nWARNING: PIXREEL_DRAWERS=";
        if (err.compare(0, lowered.size(), lowered) == 0)
            err.erase(0, err.find("\n\n", lowered.size()) + 2);
        EXPECT_EQ(Lines(Masked(err, out.path())), Lines(expected));
        EXPECT_EQ(FolderEntries(out.path()), failure.files);
        EXPECT_EQ(ProbeMovie(out.file("m.mov")), "mjpeg,60/1," + std::to_string(failure.movieFrames) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FailedOutputs,
    testing::Values(OutputFailure {"image", nullptr, {}, "f2.png", "Could not write image to file.\n       OUT/f2.png",
                        {"d0.png", "d1.png", "d2.png", "f0.png", "f1.png", "f2.png", "m.mov"}, 3},
        OutputFailure {"depth_image", nullptr, {}, "d2.png", "Could not write PNG image to file.\n       OUT/d2.png",
            {"d0.png", "d1.png", "d2.png", "f0.png", "f1.png", "f2.png", "m.mov"}, 3},
        // The one encoder process dies at the third frame's movie frame, after
        // that frame's depth image: the depth image, its movie frame and its
        // image for each frame before, and no image of that frame without
        // the encoder.
        OutputFailure {"movie_frame", "1", {{"PIXREEL_TEST_ENCODER_DIES_AFTER", "7"}}, nullptr,
            "Unable to write image.\n       OUT/m.mov\n       The image encoder process N was killed by signal 9.",
            {"d0.png", "d1.png", "d2.png", "f0.png", "f1.png", "m.mov"}, 2}),
    [](const testing::TestParamInfo<OutputFailure>& info) { return std::string(info.param.what); });

} // namespace

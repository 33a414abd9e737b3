// Renders on a small file system and under a file-size limit: a movie needs
// no more disk than its own size, and a disk that fills, or a limit that is
// reached, fails the run with the system's reason and leaves the frames
// before it and a movie of them that plays, with no temporary file and no
// process left. The movie's mover killed: the movie is completed by another,
// dated as the first would have. Without /proc the movie is written too.
#include "tests/graphics/movie_atoms.h"
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using ::testing::HasSubstr;

// The command that mounts a file system in memory of `bytes` on `folder`.
std::vector<std::string> SmallDisk(const std::string& folder, long bytes)
{
    return {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "pixreel-test", folder};
}

// The disk the files of the folder take, in whole pages.
long DiskUse(const std::string& folder)
{
    long bytes = 0;
    for (const std::string& name : FolderEntries(folder)) {
        struct stat st;
        if (stat((folder + "/" + name).c_str(), &st) == 0)
            bytes += (st.st_size + 4095) / 4096 * 4096;
    }
    return bytes;
}

struct Outputs {
    bool images; // colour images beside the movie
    const char* drawers;
};

// The example's 60 frames at 160 x 120 into `folder`: its movie, and its
// images when asked; `prepare` runs before the program.
PixreelRun Render(const std::string& folder, const Outputs& o, const std::function<void()>& prepare = {})
{
    std::vector<std::string> args {"-viewpoint", "front.vpt", "-size", "160", "120", "-movie", folder + "/m.mov"};
    if (o.images)
        args.insert(args.end(), {"-images", folder + "/f##.png"});
    args.push_back("walk.anim");
    return RunPixreel(args, ExamplesDir(), [&] {
        alarm(120);
        setenv("PIXREEL_DRAWERS", o.drawers, 1);
        setenv("PIXREEL_OUTPUT_WORKERS", "2", 1);
        if (prepare)
            prepare();
    });
}

// The folder holds images equal to the first ones of the reference and a
// movie whose frames begin the reference's, one frame more or less than the
// images at the most (the failed frame's image, or its movie frame, may have
// been written) or `dropped` frames fewer still; no temporary file. The
// frames of the movie.
int ExpectFramesBefore(const std::string& folder, const std::string& reference, bool images, int dropped = 0)
{
    const int frames = MovieFrameCount(folder + "/m.mov");
    const std::string movie = MovieFrames(folder + "/m.mov");
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(MovieFrames(reference + "/m.mov").compare(0, movie.size(), movie) == 0);
    std::vector<std::string> kept = Images(folder, 'f');
    if (images) {
        EXPECT_LE(frames, int(kept.size()) + 1);
        EXPECT_GE(frames, int(kept.size()) - 1 - dropped) << kept.size();
        std::vector<std::string> all = Images(reference, 'f');
        all.resize(std::min(all.size(), kept.size()));
        EXPECT_EQ(kept, all);
    }
    for (const std::string& name : kept)
        EXPECT_TRUE(ReadWholeFile(folder + "/" + name) == ReadWholeFile(reference + "/" + name)) << name;
    for (const std::string& name : FolderEntries(folder))
        EXPECT_NE(name[0], '.') << name;
    return frames;
}

class RenderDisk : public ReapsOrphans {
protected:
    ScratchDir scratch_;
};

TEST_F(RenderDisk, MovieNeedsNoMoreDiskThanItsOwnSize)
{
    for (const bool images : {false, true}) {
        ScratchDir reference;
        ASSERT_EQ(Render(reference.path(), {images, "1"}).status, 0);
        for (const char* drawers : {"1", "4"}) {
            SCOPED_TRACE(std::string(images ? "images and movie" : "movie") + ", drawers " + drawers);
            // The peak: the outputs, in whole pages, and a little more.
            const std::string folder = scratch_.file(images ? "both" : "movie") + drawers;
            PrivateMount disk(SmallDisk(folder, DiskUse(reference.path()) + 64 * 1024), folder);
            PixreelRun run = Render(folder, {images, drawers});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_FALSE(ChildrenLeft());
            ExpectSameOutputs(folder, reference.path(), 60);
        }
    }
}

// On a file system in user space (FUSE, as NFS and CIFS shares may be) no
// room is held for the index: a full disk may cost the last few frames,
// whose room the index takes, and the file-size limit is kept by counting.
std::unique_ptr<PrivateMount> InUserSpace(bool fuse, const std::string& backing, const std::string& folder)
{
    if (!fuse)
        return nullptr;
    return std::make_unique<PrivateMount>(std::vector<std::string> {"bindfs", backing, folder}, folder);
}

TEST_F(RenderDisk, FullDiskLeavesTheFramesBeforeAndAMovieOfThem)
{
    struct Case {
        Outputs o;
        bool fuse;
    } cases[] = {{{false, "4"}, false}, {{true, "4"}, false}, {{true, "4"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.o.images ? "images and movie" : "movie") + (c.fuse ? ", in user space" : ""));
        ScratchDir reference;
        ASSERT_EQ(Render(reference.path(), c.o).status, 0);
        const std::string folder = scratch_.file(c.o.images ? "both" : "movie") + (c.fuse ? "-fuse" : "");
        const std::string disk = c.fuse ? scratch_.file("disk") : folder;
        PrivateMount small(SmallDisk(disk, DiskUse(reference.path()) / 2), disk);
        std::unique_ptr<PrivateMount> fuse = InUserSpace(c.fuse, disk, folder);
        PixreelRun run = Render(folder, c.o);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(Unwrapped(run.err), HasSubstr("No space left on device. " + folder + "/"));
        EXPECT_FALSE(ChildrenLeft());
        // About half the frames: those of the outputs in flight are lost.
        EXPECT_GE(ExpectFramesBefore(folder, reference.path(), c.o.images, c.fuse ? 4 : 0), c.fuse ? 18 : 22);
    }
}

TEST_F(RenderDisk, FileSizeLimitFailsTheMovieWithAMessage)
{
    const Outputs o {true, "4"};
    ScratchDir reference;
    ASSERT_EQ(Render(reference.path(), o).status, 0);
    struct stat st;
    ASSERT_EQ(stat(reference.file("m.mov").c_str(), &st), 0);
    for (const bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "in user space" : "");
        ScratchDir out, backing;
        std::unique_ptr<PrivateMount> mount = InUserSpace(fuse, backing.path(), out.path());
        PixreelRun run = Render(out.path(), o, [&st] {
            rlimit limit {rlim_t(st.st_size / 2), rlim_t(st.st_size / 2)};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(
            Unwrapped(run.err), HasSubstr("ERROR: Unable to write image: File too large. " + out.file("m.mov")));
        EXPECT_FALSE(ChildrenLeft());
        EXPECT_GE(ExpectFramesBefore(out.path(), reference.path(), o.images), 25);
        struct stat movie;
        ASSERT_EQ(stat(out.file("m.mov").c_str(), &movie), 0);
        EXPECT_LE(movie.st_size, st.st_size / 2);
    }
}

// A chroot or a sandbox may have no /proc: the movie is written there as the
// images are.
TEST_F(RenderDisk, MovieIsWrittenWithoutProc)
{
    ScratchDir reference;
    auto movie = [](const std::string& folder) {
        return std::vector<std::string> {"-viewpoint", "front.vpt", "-movie", folder + "/m.mov", "walk.anim"};
    };
    ASSERT_EQ(RunPixreel(movie(reference.path()), ExamplesDir()).status, 0);
    PixreelRun run;
    {
        PrivateMount noProc({"mount", "-t", "tmpfs", "pixreel-test", "/proc"}, "/proc");
        run = RunPixreel(movie(scratch_.path()), ExamplesDir(), [] { alarm(120); });
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(ChildrenLeft());
    ExpectSameOutputs(scratch_.path(), reference.path(), 60);
}

TEST_F(RenderDisk, MovieProcessKilledAsItMovesTheMovieIntoPlaceIsReplaced)
{
    struct Case {
        const char* kill; // renames onto the movie's name killed, and when
        int status;
    } cases[] = {
        {"1:after", 0}, // the movie is whole in place
        {"1:before", 0}, {"2:before", 0}, // the replacement killed too
        {"3:before", 0}, // and the next: the third one completes it
        {"4:before", 1}, // and each one after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kill);
        ScratchDir out, reference;
        const std::vector<std::string> args {"-range", "1", "6", "-size", "64", "48", "-movie"};
        std::vector<std::string> whole = args;
        whole.insert(whole.end(), {reference.file("m.mov"), "walk.anim"});
        ASSERT_EQ(RunPixreel(whole, ExamplesDir()).status, 0);
        std::vector<std::string> killed = args;
        killed.insert(killed.end(), {out.file("m.mov"), "walk.anim"});
        const std::string setting = scratch_.file("renames") + ":" + c.kill;
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        const std::time_t started = std::time(nullptr);
        PixreelRun run = RunPixreel(killed, ExamplesDir(), [&] {
            alarm(120);
            setenv("LD_PRELOAD", PIXREEL_KILL_SHIM, 1);
            setenv("PIXREEL_TEST_KILL_RENAME", setting.c_str(), 1);
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        });
        const std::time_t ended = std::time(nullptr);
        unlink(scratch_.file("renames").c_str());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_FALSE(ChildrenLeft());
        if (c.status == 0) {
            ExpectSameOutputs(out.path(), reference.path(), 6);
            // Dated when the movie was opened, by whichever process completed it.
            const std::vector<int64_t> dates = MovieDates(ReadWholeFile(out.file("m.mov")));
            ASSERT_EQ(dates.size(), 6u);
            EXPECT_EQ(std::count(dates.begin(), dates.end(), dates[0]), 6);
            EXPECT_TRUE(dates[0] >= started && dates[0] <= ended) << dates[0];
            continue;
        }
        EXPECT_THAT(Unwrapped(run.err), HasSubstr("ERROR: Couldn't write the movie " + out.file("m.mov") + "."));
        EXPECT_TRUE(FolderEntries(out.path()).empty());
    }
}

// The frames' part of a movie in whole pages: its size without its index,
// the last top-level atom.
long FramesPages(const std::string& movie)
{
    const std::string bytes = ReadWholeFile(movie);
    size_t at = 0, last = 0;
    for (uint64_t size; bytes.size() - at >= 8 && (size = AtomSize(bytes, at, bytes.size())) != 0; at += size)
        last = at;
    return long(last + 4095) / 4096 * 4096;
}

// The frames that the warning of `err` says the movie `path` leaves out; 0
// when there is none.
int FramesLeftOut(const std::string& err, const std::string& path)
{
    const std::string prefix = "WARNING: The movie " + path + " leaves out its last ";
    const std::string text = Unwrapped(err);
    const size_t at = text.find(prefix);
    if (at == std::string::npos)
        return 0;
    const int dropped = std::atoi(text.c_str() + at + prefix.size());
    EXPECT_THAT(text.substr(at),
        ::testing::StartsWith(prefix + std::to_string(dropped) + " frames: the disk had no room for its index.\n\n"));
    return dropped;
}

// Where no room is held (FUSE), a disk that takes every frame but not the
// index, or that fills during the movie, costs the movie its last frames,
// whose room the index takes: the run says how many and fails, as any full
// disk fails it. The index is made again without a new file, so a disk that
// takes no more files keeps those frames too.
TEST_F(RenderDisk, MovieWithoutRoomForItsIndexSaysWhatItLeavesOutAndFails)
{
    // An index of 9 KB, each frame 1 KB: it never fits where a frame failed.
    const std::vector<std::string> args {"-range", "1", "1000", "-size", "64", "48", "-movie"};
    auto render = [&args](const std::string& movie) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {movie, "walk.anim"});
        return RunPixreel(all, ExamplesDir(), [] { alarm(120); });
    };
    ScratchDir reference;
    ASSERT_EQ(render(reference.file("m.mov")).status, 0);
    const long frames = FramesPages(reference.file("m.mov"));
    const struct {
        const char* what;
        long disk;
        const char* inodes; // the disk's root and the movie
    } cases[] = {
        {"every frame fits", frames, ""},
        {"every frame fits, and no other file", frames, ",nr_inodes=2"},
        // Disks a page apart end the frames at different points of a page.
        {"half the frames fit", frames / 2, ""},
        {"half the frames and a page fit", frames / 2 + 4096, ""},
        {"half the frames and two pages fit", frames / 2 + 8192, ""},
        {"half the frames fit, and no other file", frames / 2, ",nr_inodes=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string disk = scratch_.file("disk"), folder = scratch_.file("fuse"), movie = folder + "/m.mov";
        PrivateMount small(
            {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(c.disk) + c.inodes, "pixreel-test", disk}, disk);
        PrivateMount fuse({"bindfs", disk, folder}, folder);
        PixreelRun run = render(movie);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(ChildrenLeft());
        // The movie process took every frame, or those before the one that
        // failed, the last one told.
        int taken = 1000;
        if (c.disk < frames) {
            const size_t told = run.err.rfind("Rendering frame ");
            ASSERT_NE(told, std::string::npos) << run.err;
            taken = std::atoi(run.err.c_str() + told + 16) - 1;
            EXPECT_THAT(
                Unwrapped(run.err), HasSubstr("ERROR: Unable to write image: No space left on device. " + movie));
        }
        // Those whose room the index takes: about 13 KB of frames.
        const int dropped = FramesLeftOut(run.err, movie);
        EXPECT_GT(dropped, 0) << run.err;
        EXPECT_LE(dropped, 30);
        EXPECT_EQ(MovieFrameCount(movie), taken - dropped);
        const std::string kept = MovieFrames(movie);
        EXPECT_TRUE(MovieFrames(reference.file("m.mov")).compare(0, kept.size(), kept) == 0);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string> {"m.mov"});
    }
}

} // namespace

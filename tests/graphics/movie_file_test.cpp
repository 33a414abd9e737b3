#include "graphics/movie_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "graphics/image.h"
#include "graphics/movie_writer.h"
#include "tests/graphics/image_helpers.h"
#include "tests/graphics/movie_atoms.h"
#include "toolkit/message_list.h"

namespace {

// A JPEG frame of 96 x 64 pixels (or of the size given) that differs with
// `k`.
std::string Jpeg(int k, int width = 96, int height = 64)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i * 2654435761u) ^ uint32_t(k * 40503);
    void* blob = nullptr;
    long size = 0;
    KgEncodeJpeg(&blob, &size, pixels.data(), width, height, 90);
    std::string bytes(static_cast<const char*>(blob), size_t(size));
    KgFreeImageBlob(&blob);
    return bytes;
}

std::string Frames(const std::string& path)
{
    return RunProgram({"ffmpeg", "-v", "error", "-i", path, "-c:v", "copy", "-f", "mjpeg", "-"});
}

// A writer, in a process of its own, that adds the first three frames to
// the movie `path` dated `opened` and is killed before it closes it; the
// temporary file it leaves.
std::string KilledWriter(const std::string& path, std::time_t opened)
{
    int names[2];
    if (pipe(names) != 0)
        return "";
    const pid_t writer = fork();
    if (writer == 0) {
        KgMovieFile movie(96, 64, 60, opened);
        bool added = movie.create(path);
        for (int k = 0; added && k < 3; ++k)
            added = movie.addFrame(Jpeg(k).data(), Jpeg(k).size());
        const std::string name = added ? movie.writePath() : "";
        if (write(names[1], name.data(), name.size()) == ssize_t(name.size()))
            raise(SIGKILL);
        _exit(1);
    }
    close(names[1]);
    char name[4096];
    const ssize_t got = read(names[0], name, sizeof name);
    close(names[0]);
    int status = 0;
    waitpid(writer, &status, 0);
    return WIFSIGNALED(status) && got > 0 ? std::string(name, size_t(got)) : "";
}

// Each frame added is in the file at once: a writer killed before it closed
// the movie leaves what another completes from the frames' lengths alone,
// the movie the first would have made.
TEST(MovieFile, WriterKilledBeforeItClosedTheMovieIsCompletedByAnother)
{
    TakeMessages();
    ScratchDir dir;
    std::vector<uint32_t> lengths;
    std::string frames;
    for (int k = 0; k < 3; ++k) {
        frames += Jpeg(k);
        lengths.push_back(uint32_t(Jpeg(k).size()));
    }
    {
        KgMovieFile whole(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(whole.create(dir.file("whole.mov")));
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(whole.addFrame(Jpeg(k).data(), Jpeg(k).size()));
        EXPECT_TRUE(whole.close());
    }
    const std::string writePath = KilledWriter(dir.file("m.mov"), std::time(nullptr));
    ASSERT_FALSE(writePath.empty());

    KgMovieFile other(96, 64, 60, std::time(nullptr));
    ASSERT_TRUE(other.adopt(dir.file("m.mov"), writePath, lengths));
    EXPECT_TRUE(other.close());
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string> {"m.mov", "whole.mov"}));
    EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of",
                  "csv=p=0", dir.file("m.mov")}),
        "3\n");
    EXPECT_TRUE(Frames(dir.file("m.mov")) == frames);
    EXPECT_TRUE(Frames(dir.file("m.mov")) == Frames(dir.file("whole.mov")));

    // Moved into place already, the movie is complete when it holds those
    // frames, and not else.
    KgMovieFile again(96, 64, 60, std::time(nullptr));
    EXPECT_TRUE(again.adopt(dir.file("m.mov"), writePath, lengths));
    EXPECT_TRUE(again.close());
    lengths.pop_back();
    KgMovieFile shorter(96, 64, 60, std::time(nullptr));
    EXPECT_FALSE(shorter.adopt(dir.file("m.mov"), writePath, lengths));
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Couldn't write the movie " + dir.file("m.mov") + "."});
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string> {"m.mov", "whole.mov"}));
}

// What `work` returns, run in a child process that then ends at once.
std::string InChild(const std::function<std::string()>& work)
{
    int result[2];
    if (pipe(result) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        const std::string text = work();
        _exit(write(result[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
    }
    close(result[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(result[0]);
    waitpid(child, nullptr, 0);
    return text;
}

// The room held for the index after the frames, and what a frame that failed
// or a writer that ended left after them, is cut off at the close: the movie
// ends with its index.
TEST(MovieFile, ClosedMovieEndsWithItsIndex)
{
    TakeMessages();
    ScratchDir dir;
    std::vector<uint32_t> lengths;
    for (int k = 0; k < 3; ++k)
        lengths.push_back(uint32_t(Jpeg(k).size()));
    for (int frames : {1, 3}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.create(dir.file("m.mov")));
        for (int k = 0; k < frames; ++k)
            ASSERT_TRUE(movie.addFrame(Jpeg(k).data(), Jpeg(k).size()));
        ASSERT_TRUE(movie.close());
        EXPECT_EQ(TopAtoms(ReadWholeFile(dir.file("m.mov"))), "mdat moov");
    }
    {
        SCOPED_TRACE("completed by another");
        const std::string writePath = KilledWriter(dir.file("m.mov"), std::time(nullptr));
        ASSERT_FALSE(writePath.empty());
        KgMovieFile other(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(other.adopt(dir.file("m.mov"), writePath, lengths));
        ASSERT_TRUE(other.close());
        EXPECT_EQ(TopAtoms(ReadWholeFile(dir.file("m.mov"))), "mdat moov");
    }
    {
        SCOPED_TRACE("the third frame cut short by the file-size limit");
        struct stat whole;
        ASSERT_EQ(stat(dir.file("m.mov").c_str(), &whole), 0);
        const rlim_t limit = rlim_t(whole.st_size) - rlim_t(lengths[2]) / 2;
        EXPECT_EQ(InChild([&dir, limit] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit fileSize {limit, limit};
            setrlimit(RLIMIT_FSIZE, &fileSize);
            KgMovieFile movie(96, 64, 60, std::time(nullptr));
            int added = 0;
            if (movie.create(dir.file("m.mov")))
                while (added < 3 && movie.addFrame(Jpeg(added).data(), Jpeg(added).size()))
                    ++added;
            return std::to_string(added) + (movie.close() ? " closed" : " not closed");
        }),
            "2 closed");
        EXPECT_EQ(TopAtoms(ReadWholeFile(dir.file("m.mov"))), "mdat moov");
    }
}

// A movie that a writer moved into place before it ended is complete when it
// holds the frames of the lengths that were sent, and not when one of them
// differs, even by a byte.
TEST(MovieFile, MovieInPlaceIsCompleteOnlyWithTheLengthsSent)
{
    TakeMessages();
    ScratchDir dir;
    std::vector<uint32_t> held;
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.create(dir.file("m.mov")));
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(movie.addFrame(Jpeg(k).data(), Jpeg(k).size()));
            held.push_back(uint32_t(Jpeg(k).size()));
        }
        ASSERT_TRUE(movie.close());
    }
    const std::vector<unsigned char> bytes = ReadBytes(dir.file("m.mov"));
    struct Case {
        const char* what;
        std::vector<uint32_t> sent;
    } cases[] = {
        {"the lengths it holds", held},
        {"its last frame a byte longer than sent", {held[0], held[1], held[2] - 1}},
        {"its first frame a byte shorter and its second a byte longer", {held[0] + 1, held[1] - 1, held[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool complete = c.sent == held;
        KgMovieFile again(96, 64, 60, std::time(nullptr));
        EXPECT_EQ(again.adopt(dir.file("m.mov"), dir.file(".m.mov.moved"), c.sent), complete);
        EXPECT_TRUE(again.close());
        EXPECT_EQ(TakeMessages(),
            complete ? std::vector<std::string>()
                     : std::vector<std::string> {"Couldn't write the movie " + dir.file("m.mov") + "."});
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string> {"m.mov"});
        EXPECT_TRUE(ReadBytes(dir.file("m.mov")) == bytes);
    }
}

// The movie says it was made when it was opened, however much later it is
// closed by its writer, or completed by another after its writer was killed.
TEST(MovieFile, DatedWhenItWasOpened)
{
    TakeMessages();
    ScratchDir dir;
    const std::time_t opened = std::time(nullptr);
    KgMovieFile movie(96, 64, 60, opened);
    ASSERT_TRUE(movie.create(dir.file("closed.mov")));
    ASSERT_TRUE(movie.addFrame(Jpeg(0).data(), Jpeg(0).size()));
    const std::string writePath = KilledWriter(dir.file("completed.mov"), opened);
    ASSERT_FALSE(writePath.empty());
    while (std::time(nullptr) < opened + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(movie.close());
    KgMovieFile other(96, 64, 60, opened);
    ASSERT_TRUE(other.adopt(dir.file("completed.mov"), writePath,
        {uint32_t(Jpeg(0).size()), uint32_t(Jpeg(1).size()), uint32_t(Jpeg(2).size())}));
    EXPECT_TRUE(other.close());
    EXPECT_TRUE(TakeMessages().empty());
    for (const char* name : {"closed.mov", "completed.mov"})
        EXPECT_EQ(MovieDates(ReadWholeFile(dir.file(name))), std::vector<int64_t>(6, opened)) << name;
}

// The movie is the one the library makes when it writes the frames itself,
// but for its dates.
TEST(MovieFile, IsTheMovieTheLibraryWrites)
{
    TakeMessages();
    ScratchDir dir;
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        KgMovieWriter library(dir.file("library.mov").c_str(), 96, 64, 90, 0, 60, 0, 0);
        ASSERT_TRUE(movie.create(dir.file("file.mov")));
        for (int k = 0; k < 5; ++k) {
            ASSERT_TRUE(movie.addFrame(Jpeg(k).data(), Jpeg(k).size()));
            ASSERT_TRUE(library.addEncodedFrame(Jpeg(k).data(), int(Jpeg(k).size())));
        }
        EXPECT_TRUE(movie.close());
        EXPECT_TRUE(library.close());
    }
    EXPECT_TRUE(TakeMessages().empty());
    std::string file = ReadWholeFile(dir.file("file.mov")), library = ReadWholeFile(dir.file("library.mov"));
    ASSERT_EQ(MovieDateFields(file).size(), 6u);
    for (std::string* movie : {&file, &library})
        for (size_t field : MovieDateFields(*movie))
            movie->replace(field, 4, 4, '\0');
    EXPECT_TRUE(file == library);
}

// A movie that cannot be made, for want of a descriptor for its file or for
// the file in memory that the movie library writes, says why; nothing is left.
TEST(MovieFile, MovieThatCannotBeMadeNamesTheSystemsReason)
{
    for (rlim_t descriptors : {0, 1}) {
        SCOPED_TRACE(descriptors);
        TakeMessages();
        ScratchDir dir;
        const int lowest = dup(0);
        close(lowest);
        rlimit limit;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit fewer {rlim_t(lowest) + descriptors, limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &fewer), 0);
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        const bool created = movie.create(dir.file("m.mov"));
        setrlimit(RLIMIT_NOFILE, &limit);
        EXPECT_FALSE(created);
        EXPECT_EQ(TakeMessages(),
            std::vector<std::string> {"Couldn't create " + dir.file("m.mov") + ": Too many open files."});
        EXPECT_TRUE(FolderEntries(dir.path()).empty());
    }
}

// Unmounted however the test ends, so that no daemon serves it after.
struct Unmount {
    std::string folder;
    ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
};

// Mounts a tmpfs of `options` on `folder`, which only this process sees.
bool MountPrivately(const std::string& folder, const std::string& options)
{
    return unshare(CLONE_NEWNS) == 0
        && (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 || errno == EINVAL)
        && mount("pixreel-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Where the file system holds no room for the index (FUSE), a disk found
// full at the close gives the index the room of the last frames: the movie
// keeps the others, and a warning says how many went.
TEST(MovieFile, FullDiskWithoutRoomHeldGivesTheLastFramesRoomToTheIndex)
{
    TakeMessages();
    ScratchDir dir;
    const std::string disk = dir.file("disk"), fuse = dir.file("fuse"), path = fuse + "/m.mov";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(fuse.c_str(), 0755), 0);
    ASSERT_TRUE(MountPrivately(disk, "size=16m"));
    const Unmount small {disk};
    ASSERT_EQ(RunTool({"bindfs", disk, fuse}), 0);
    const Unmount inUserSpace {fuse};
    // Enough frames for an index larger than a page.
    const int frames = 600;
    std::vector<std::string> jpegs;
    for (int k = 0; k < 8; ++k)
        jpegs.push_back(Jpeg(k));
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.create(path));
        for (int k = 0; k < frames; ++k)
            ASSERT_TRUE(movie.addFrame(jpegs[size_t(k) % 8].data(), jpegs[size_t(k) % 8].size()));
        // What the disk has left goes to another file.
        const int filler = open((fuse + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'x');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(filler);
        EXPECT_TRUE(movie.close());
    }
    const std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string prefix = "The movie " + path + " leaves out its last ";
    ASSERT_EQ(messages[0].rfind(prefix, 0), 0u) << messages[0];
    const int dropped = std::atoi(messages[0].c_str() + prefix.size());
    EXPECT_EQ(messages[0], prefix + std::to_string(dropped) + " frames: the disk had no room for its index.");
    EXPECT_GT(dropped, 0);
    EXPECT_LE(dropped, 8);
    std::string expected;
    for (int k = 0; k < frames - dropped; ++k)
        expected += jpegs[size_t(k) % 8];
    EXPECT_TRUE(Frames(path) == expected);
    EXPECT_EQ(FolderEntries(fuse), (std::vector<std::string> {"filler", "m.mov"}));
}

// A movie written to a device (whose room cannot be held) is written.
TEST(MovieFile, MovieWrittenToADeviceIsWritten)
{
    TakeMessages();
    ScratchDir dir;
    const std::string device = dir.file("null");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.create(device));
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(movie.addFrame(Jpeg(k).data(), Jpeg(k).size()));
        EXPECT_TRUE(movie.close());
    }
    EXPECT_TRUE(TakeMessages().empty());
    struct stat st;
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string> {"null"});
}

// The descriptors of this process, by their number, and what each is.
std::map<int, std::string> OpenDescriptors()
{
    std::map<int, std::string> open;
    for (const std::string& name : FolderEntries("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target);
        if (n > 0)
            open[std::atoi(name.c_str())] = std::string(target, size_t(n));
    }
    return open;
}

// The file in memory that the movie library writes lets the frames go that
// it was given: before the close of a movie of 60 frames of 200 KB it keeps
// a few pages.
TEST(MovieFile, FileInMemoryOfTheLibraryKeepsAFewPages)
{
    TakeMessages();
    ScratchDir dir;
    // Frames of noise, which JPEG hardly shrinks.
    std::vector<uint32_t> pixels(320 * 240);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i * 2654435761u) * 40503u;
    void* blob = nullptr;
    long size = 0;
    KgEncodeJpeg(&blob, &size, pixels.data(), 320, 240, 100);
    const std::string jpeg(static_cast<const char*>(blob), size_t(size));
    KgFreeImageBlob(&blob);
    ASSERT_GT(jpeg.size(), 100000u);
    KgMovieFile movie(320, 240, 60, std::time(nullptr));
    ASSERT_TRUE(movie.create(dir.file("m.mov")));
    for (int k = 0; k < 60; ++k)
        ASSERT_TRUE(movie.addFrame(jpeg.data(), jpeg.size()));
    long long held = -1;
    for (const auto& [fd, target] : OpenDescriptors()) {
        struct stat st;
        if (target.find("memfd:movie index") != std::string::npos && fstat(fd, &st) == 0)
            held = (long long)st.st_blocks * 512;
    }
    EXPECT_GE(held, 0);
    EXPECT_LE(held, 64 * 1024) << "of " << 60 * jpeg.size() << " bytes of frames";
    EXPECT_TRUE(movie.close());
}

// A movie leaves no descriptor open once it is closed, or has failed,
// whoever made it: written whole, completed by another, without a frame,
// never made, or closed by its destructor.
TEST(MovieFile, ClosedMovieLeavesNoDescriptorOpen)
{
    TakeMessages();
    ScratchDir dir;
    const std::string jpeg = Jpeg(0);
    const std::map<int, std::string> before = OpenDescriptors();
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.create(dir.file("whole.mov")));
        ASSERT_TRUE(movie.addFrame(jpeg.data(), jpeg.size()));
        EXPECT_TRUE(movie.close());
        EXPECT_EQ(OpenDescriptors(), before) << "written whole";
    }
    {
        const std::string writePath = KilledWriter(dir.file("completed.mov"), std::time(nullptr));
        ASSERT_FALSE(writePath.empty());
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.adopt(dir.file("completed.mov"), writePath,
            {uint32_t(Jpeg(0).size()), uint32_t(Jpeg(1).size()), uint32_t(Jpeg(2).size())}));
        EXPECT_TRUE(movie.close());
        EXPECT_EQ(OpenDescriptors(), before) << "completed by another";
    }
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.create(dir.file("empty.mov")));
        EXPECT_FALSE(movie.close());
        EXPECT_EQ(OpenDescriptors(), before) << "without a frame";
    }
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        EXPECT_FALSE(movie.create(dir.file("no folder/m.mov")));
        EXPECT_EQ(OpenDescriptors(), before) << "never made";
    }
    {
        KgMovieFile movie(96, 64, 60, std::time(nullptr));
        ASSERT_TRUE(movie.create(dir.file("destroyed.mov")));
        ASSERT_TRUE(movie.addFrame(jpeg.data(), jpeg.size()));
    }
    EXPECT_EQ(OpenDescriptors(), before) << "closed by its destructor";
    TakeMessages();
}

// Where another file has taken the temporary file's name, the movie is not
// that file: the close fails and puts nothing in place.
TEST(MovieFile, TemporaryFileReplacedUnderItsNameFailsTheClose)
{
    TakeMessages();
    ScratchDir dir;
    KgMovieFile movie(96, 64, 60, std::time(nullptr));
    ASSERT_TRUE(movie.create(dir.file("m.mov")));
    ASSERT_TRUE(movie.addFrame(Jpeg(0).data(), Jpeg(0).size()));
    const std::string other = dir.write("other", "not the movie");
    ASSERT_EQ(rename(other.c_str(), movie.writePath().c_str()), 0);
    EXPECT_FALSE(movie.close());
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Couldn't write the movie " + dir.file("m.mov") + "."});
    struct stat st;
    EXPECT_NE(stat(dir.file("m.mov").c_str(), &st), 0);
}

// The frames of `jpegs`, one after the other, that the movie `path` of
// 16 x 16 takes until one fails, in a child process under the file-size
// limit `limit` (none when 0); then whether it closed, and its messages.
std::string FramesTaken(const std::string& path, const std::vector<std::string>& jpegs, rlim_t limit)
{
    return InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit fileSize {limit, limit};
        if (limit > 0)
            setrlimit(RLIMIT_FSIZE, &fileSize);
        KgMovieFile movie(16, 16, 60, std::time(nullptr));
        size_t added = 0;
        if (movie.create(path))
            while (added < 10000 && movie.addFrame(jpegs[added % 8].data(), jpegs[added % 8].size()))
                ++added;
        std::string result = std::to_string(added) + (movie.close() ? " closed" : " not closed");
        for (const std::string& message : TakeMessages())
            result += "; " + message;
        return result;
    });
}

// Where room can be held, a disk that fills fails the frame that does not
// fit and gives none of those before to the index; held in steps ahead of
// the frames, the room leaves the movie the same frames as the file-size
// limit of the disk's size does.
TEST(MovieFile, FullDiskGivesNoFrameToTheIndexWhereRoomIsHeld)
{
    TakeMessages();
    ScratchDir dir;
    const std::string disk = dir.file("disk"), path = disk + "/m.mov";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    const long size = 1 << 20;
    ASSERT_TRUE(MountPrivately(disk, "size=" + std::to_string(size)));
    const Unmount small {disk};
    // Small frames, whose index takes the room of many.
    std::vector<std::string> jpegs;
    for (int k = 0; k < 8; ++k)
        jpegs.push_back(Jpeg(k, 16, 16));
    const std::string taken = FramesTaken(path, jpegs, 0);
    const int frames = std::atoi(taken.c_str());
    EXPECT_EQ(taken, std::to_string(frames) + " closed; Unable to write image: No space left on device.");
    std::string expected;
    for (int k = 0; k < frames; ++k)
        expected += jpegs[size_t(k) % 8];
    EXPECT_TRUE(Frames(path) == expected);
    EXPECT_EQ(FolderEntries(disk), std::vector<std::string> {"m.mov"});
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(FramesTaken(dir.file("m.mov"), jpegs, rlim_t(size)),
        std::to_string(frames) + " closed; Unable to write image: File too large.");
}

} // namespace

#include "graphics/movie_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/image.h"
#include "tests/graphics/image_helpers.h"
#include "toolkit/message_list.h"

namespace {

// A JPEG frame of 96 x 64 pixels that differs with `k`.
std::string Jpeg(int k)
{
    std::vector<uint32_t> pixels(96 * 64);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i * 2654435761u) ^ uint32_t(k * 40503);
    void* blob = nullptr;
    long size = 0;
    KgEncodeJpeg(&blob, &size, pixels.data(), 96, 64, 90);
    std::string bytes(static_cast<const char*>(blob), size_t(size));
    KgFreeImageBlob(&blob);
    return bytes;
}

std::string Frames(const std::string& path)
{
    return RunProgram({"ffmpeg", "-v", "error", "-i", path, "-c:v", "copy", "-f", "mjpeg", "-"});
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
        KgMovieFile whole(96, 64, 60);
        ASSERT_TRUE(whole.create(dir.file("whole.mov")));
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(whole.addFrame(Jpeg(k).data(), Jpeg(k).size()));
        EXPECT_TRUE(whole.close());
    }
    int names[2];
    ASSERT_EQ(pipe(names), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        KgMovieFile movie(96, 64, 60);
        bool added = movie.create(dir.file("m.mov"));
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
    ASSERT_TRUE(WIFSIGNALED(status) && got > 0);
    const std::string writePath(name, size_t(got));

    KgMovieFile other(96, 64, 60);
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
    KgMovieFile again(96, 64, 60);
    EXPECT_TRUE(again.adopt(dir.file("m.mov"), writePath, lengths));
    EXPECT_TRUE(again.close());
    lengths.pop_back();
    KgMovieFile shorter(96, 64, 60);
    EXPECT_FALSE(shorter.adopt(dir.file("m.mov"), writePath, lengths));
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Couldn't write the movie " + dir.file("m.mov") + "."});
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string> {"m.mov", "whole.mov"}));
}

} // namespace

// The movie process dying: what is removed after it is only what the movie
// made under temporary names, never the name the movie was given.
#include "tool/movie_process.h"

#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A device or a FIFO named as the movie stays what it is when the movie
// process is killed before the movie is closed.
TEST(MovieProcess, KilledWhileWritingToADeviceOrAFifoLeavesIt)
{
    ScratchDir dir;
    const std::string device = dir.file("null"), fifo = dir.file("pipe");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        mode_t type;
        bool opens; // a FIFO cannot hold the frames where the index points
    } cases[] = {{device, S_IFCHR, true}, {fifo, S_IFIFO, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MovieProcess movie;
        ASSERT_TRUE(movie.start({}));
        EXPECT_EQ(movie.open(c.path, 96, 64, 60), c.opens);
        const std::string frame = "frame";
        for (int k = 0; c.opens && k < 3; ++k)
            ASSERT_TRUE(movie.addEncodedFrame(frame.data(), frame.size()));
        const std::vector<pid_t> children = ChildProcessIds(getpid());
        ASSERT_EQ(children.size(), 1u);
        ASSERT_EQ(kill(children[0], SIGKILL), 0);
        gMessageList.clear();
        EXPECT_FALSE(movie.close());
        // No other process is started to complete what cannot be read back.
        EXPECT_EQ(MessageTexts(),
            (std::vector<std::string> {"Couldn't write the movie " + c.path + ".",
                "The movie process " + std::to_string(children[0]) + " was killed by signal 9."}));
        gMessageList.clear();
        struct stat st;
        ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(st.st_rdev, c.type == S_IFCHR ? makedev(1, 3) : 0);
        EXPECT_TRUE(ChildProcessIds(getpid()).empty());
    }
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string> {"null", "pipe"}));
}

} // namespace

#include "toolkit/pending_file.h"

#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PendingFile, WrittenBesideItsNameAndRenamedWhenComplete)
{
    ScratchDir dir;
    std::string path = dir.write("f.ppm", "old");
    mode_t mask = umask(022);
    KtPendingFile file;
    ASSERT_TRUE(file.create(path));
    umask(mask);
    EXPECT_EQ(file.finalPath(), path);
    ASSERT_NE(file.writePath(), path);
    EXPECT_EQ(file.writePath().rfind(dir.path() + "/.f.ppm.", 0), 0u) << file.writePath();
    struct stat st;
    ASSERT_EQ(stat(file.writePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    Write(file.writePath(), "new");
    EXPECT_EQ(ReadWholeFile(path), "old");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string> {"f.ppm"});
}

TEST(PendingFile, DiscardedOrAbandonedFileLeavesTheOldOne)
{
    ScratchDir dir;
    std::string path = dir.write("f.ppm", "old");
    {
        KtPendingFile file;
        ASSERT_TRUE(file.create(path));
        Write(file.writePath(), "half");
    }
    KtPendingFile file;
    ASSERT_TRUE(file.create(path));
    file.discard();
    EXPECT_TRUE(file.commit()); // nothing left to move
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string> {"f.ppm"});
}

TEST(PendingFile, NamesThatCannotTakeATemporaryFile)
{
    ScratchDir dir;
    KtPendingFile file;
    EXPECT_FALSE(file.create(dir.file("none/f.ppm")));
    EXPECT_EQ(errno, ENOENT);
    // A device is written as it is: there is nothing to rename.
    ASSERT_TRUE(file.create("/dev/null"));
    EXPECT_EQ(file.writePath(), "/dev/null");
    EXPECT_TRUE(file.commit());
    // So is a directory, which its writer then fails to open.
    std::string taken = dir.file("taken");
    ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
    ASSERT_TRUE(file.create(taken));
    EXPECT_EQ(file.writePath(), taken);
    // A rename that fails (the name became a directory meanwhile) leaves
    // no temporary file.
    std::string late = dir.file("late");
    ASSERT_TRUE(file.create(late));
    ASSERT_EQ(mkdir(late.c_str(), 0755), 0);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string> {"late", "taken"}));
}

TEST(PendingFile, LinksAreFollowedAndLongNamesFit)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    std::string target = dir.write("real/f.ppm", "old");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.ppm").c_str()), 0);
    KtPendingFile file;
    ASSERT_TRUE(file.create(dir.file("link.ppm")));
    EXPECT_EQ(file.writePath().rfind(dir.file("real/.f.ppm."), 0), 0u) << file.writePath();
    Write(file.writePath(), "new");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(ReadWholeFile(target), "new");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.ppm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    std::string longName = dir.file(std::string(255, 'x'));
    KtPendingFile first, second;
    ASSERT_TRUE(first.create(longName));
    ASSERT_TRUE(second.create(longName));
    EXPECT_NE(first.writePath(), second.writePath());
    ASSERT_TRUE(first.commit());
    EXPECT_TRUE(PathExists(longName));
}

// A link to nothing stands for the file it points at, as a link to a file
// does: that file is made in its own folder and the link stays.
TEST(PendingFile, LinkToNothingHasTheFileItPointsAtWritten)
{
    ScratchDir dir, elsewhere;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real/r.ppm", dir.file("relative.ppm").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.file("e.ppm").c_str(), dir.file("elsewhere.ppm").c_str()), 0);
    ASSERT_EQ(symlink("real/c.ppm", dir.file("inner.ppm").c_str()), 0);
    ASSERT_EQ(symlink("inner.ppm", dir.file("chain.ppm").c_str()), 0);
    ASSERT_EQ(symlink("none/n.ppm", dir.file("missing.ppm").c_str()), 0);
    struct Case {
        const char* link;
        std::string target;
    } cases[] = {{"relative.ppm", dir.file("real/r.ppm")}, {"elsewhere.ppm", elsewhere.file("e.ppm")},
        {"chain.ppm", dir.file("real/c.ppm")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        KtPendingFile file;
        ASSERT_TRUE(file.create(dir.file(c.link)));
        const std::string folder = c.target.substr(0, c.target.rfind('/') + 1);
        EXPECT_EQ(file.writePath().rfind(folder + ".", 0), 0u) << file.writePath();
        Write(file.writePath(), c.link);
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(ReadWholeFile(c.target), c.link);
        struct stat st;
        ASSERT_EQ(lstat(dir.file(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // Where the folder it points into is missing, nothing is made.
    KtPendingFile file;
    EXPECT_FALSE(file.create(dir.file("missing.ppm")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FolderEntries(dir.path()),
        (std::vector<std::string> {"chain.ppm", "elsewhere.ppm", "inner.ppm", "missing.ppm", "real", "relative.ppm"}));
    EXPECT_EQ(FolderEntries(dir.file("real")), (std::vector<std::string> {"c.ppm", "r.ppm"}));
    EXPECT_EQ(FolderEntries(elsewhere.path()), std::vector<std::string> {"e.ppm"});
}

// Only what this class made, a regular file under a temporary name, is
// renamed or removed: never a device or a FIFO that took a name meanwhile,
// nor a name that another process wrote directly.
TEST(PendingFile, OnlyItsOwnTemporaryFilesAreRemovedOrReplaced)
{
    ScratchDir dir;
    const std::string device = dir.file("null");
    KtPendingFile file;
    ASSERT_TRUE(file.create(device));
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(errno, EEXIST);
    struct stat st;
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string> {"null"});

    const std::string other = dir.write("other.png", "kept");
    file.adopt(dir.file("f.png"), other);
    EXPECT_FALSE(file.isPending());
    file.discard();
    EXPECT_EQ(ReadWholeFile(other), "kept");

    const std::string stem = dir.file(".m.mov.4242-");
    ASSERT_EQ(mkfifo((stem + "0.tmp").c_str(), 0600), 0);
    dir.write(".m.mov.4242-1.tmp", "");
    KtPendingFile::removeLeftBy(dir.file("m.mov"), 4242);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string> {".m.mov.4242-0.tmp", "null", "other.png"}));
}

TEST(PendingFile, WhatAProcessThatEndedLeftIsRemovedWithItsOwnOnly)
{
    ScratchDir dir;
    std::string path = dir.write("m.mov", "old");
    ASSERT_EQ(symlink(path.c_str(), dir.file("link.mov").c_str()), 0);
    // A child makes a file for each name and ends without removing them.
    pid_t pid = fork();
    if (pid == 0) {
        KtPendingFile* files[] = {new KtPendingFile, new KtPendingFile, new KtPendingFile};
        bool made = files[0]->create(path) && files[1]->create(dir.file("link.mov"))
            && files[2]->create(dir.file("other.mov"));
        _exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    KtPendingFile mine;
    ASSERT_TRUE(mine.create(path));
    // Names it did not make: without a count or the ending, or of a process
    // whose number begins with its own.
    const std::string stem = ".m.mov." + std::to_string(pid);
    for (const std::string& name : {stem + "-.tmp", stem + "-0.txt", stem + "0-0.tmp"})
        dir.write(name, "");
    ASSERT_EQ(FolderEntries(dir.path()).size(), 9u);
    // Through the link, the files made for the name it points at go too.
    KtPendingFile::removeLeftBy(dir.file("link.mov"), long(pid));
    std::vector<std::string> left = FolderEntries(dir.path());
    KtPendingFile::removeLeftBy(path, long(pid));
    EXPECT_EQ(FolderEntries(dir.path()), left);
    // The other name's file stays, and the process's own.
    const std::string other = ".other.mov." + std::to_string(pid) + "-";
    auto others = std::find_if(
        left.begin(), left.end(), [&other](const std::string& name) { return name.rfind(other, 0) == 0; });
    ASSERT_NE(others, left.end());
    left.erase(others);
    std::vector<std::string> kept = {stem + "-.tmp", stem + "-0.txt", stem + "0-0.tmp",
        mine.writePath().substr(mine.writePath().rfind('/') + 1), "link.mov", "m.mov"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

TEST(PendingFile, FileWrittenByAnotherProcessIsCommittedOrDiscardedHere)
{
    ScratchDir dir;
    std::string written[2];
    for (std::string& name : written) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            KtPendingFile file;
            if (!file.create(dir.file("f.png")))
                _exit(1);
            Write(file.writePath(), "new");
            const std::string kept = file.release();
            _exit(write(fds[1], kept.data(), kept.size()) == ssize_t(kept.size()) ? 0 : 1);
        }
        close(fds[1]);
        char text[4096];
        ssize_t n = read(fds[0], text, sizeof text);
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && n > 0);
        name.assign(text, size_t(n));
    }
    // The child's file outlived its KtPendingFile.
    EXPECT_EQ(FolderEntries(dir.path()).size(), 2u);
    KtPendingFile committed, discarded;
    committed.adopt(dir.file("f.png"), written[0]);
    discarded.adopt(dir.file("f.png"), written[1]);
    EXPECT_TRUE(committed.isPending());
    discarded.discard();
    ASSERT_TRUE(committed.commit());
    EXPECT_EQ(ReadWholeFile(dir.file("f.png")), "new");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string> {"f.png"});
    // A device was written as it is: there is nothing to rename.
    KtPendingFile device;
    device.adopt("/dev/null", "/dev/null");
    EXPECT_FALSE(device.isPending());
}

} // namespace

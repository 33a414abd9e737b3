/*
 * Covers the checks made before a file is read or written, with the exact messages they push, and
 * the helpers for copying, making folders, the current directory and watching a file for changes.
 * Readable and Writable run a check on a list of their own and return its texts, so a test
 * compares the verdict and the explanation together. Some tests need more than a scratch folder:
 * one gives up root in a child process, one mounts a small read-only file system, and one deletes
 * its own current directory.
 */
#include "toolkit/file_check.h"

#include "scratch_dir.h"
#include "toolkit/file_system.h"
#include "toolkit/message_list.h"
#include "toolkit/watched_file.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Permission checks mean nothing to root; the child that tests them runs as
// an ordinary user.
void BecomeOrdinaryUser()
{
    // The group is changed first, because a process that has given up the root user may no longer
    // change it. Status 3 differs from the codes of the child in the permission test, so a failed
    // switch can be told apart.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        std::exit(3);
}

class FileCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lets other users enter the folder; the child that has given up root still has to reach
        // the files in it.
        chmod(dir.path().c_str(), 0755);
        gMessageList.clear();
    }
    void TearDown() override { gMessageList.clear(); }

    // The messages a check pushed onto a fresh list, newest first.
    Texts Readable(const std::string& path, bool expected)
    {
        // A separate list keeps gMessageList untouched and holds the messages of this one check
        // alone.
        KtMessageList list;
        EXPECT_EQ(KtCheckFileReadable(path.c_str(), list), expected) << path;
        return MessageTexts(list);
    }
    Texts Writable(const std::string& path, bool expected)
    {
        KtMessageList list;
        EXPECT_EQ(KtCheckFileWritable(path.c_str(), list), expected) << path;
        return MessageTexts(list);
    }

    ScratchDir dir;
};

TEST_F(FileCheckTest, ReadableCheckMessages)
{
    std::string file = dir.write("f.txt", "x");
    EXPECT_EQ(Readable(file, true), Texts {});
    EXPECT_EQ(Readable(dir.file("m.txt"), false),
        (Texts {"Unable to open \"" + dir.file("m.txt") + "\".", "File does not exist."}));
    // A directory gives a single message, without the "Unable to open" line that a missing file
    // gets.
    EXPECT_EQ(Readable("/tmp", false), Texts {"/tmp is a directory."});
    EXPECT_TRUE(KtCheckFileReadable(file.c_str()));
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(FileCheckTest, WritableCheckMessages)
{
    std::string file = dir.write("f.txt", "x");
    EXPECT_EQ(Writable(file, true), Texts {});
    // A file that does not exist yet passes, as long as its folder could take it.
    EXPECT_EQ(Writable(dir.file("new.txt"), true), Texts {});
    EXPECT_EQ(Writable("/no/such/dir/x", false),
        (Texts {"File \"/no/such/dir/x\" is unwritable.", "Parent directory \"/no/such/dir\" does not exist."}));
    EXPECT_EQ(
        Writable(dir.path(), false), (Texts {"File \"" + dir.path() + "\" is unwritable.", "File is a directory."}));
}

TEST_F(FileCheckTest, PermissionMessagesForAnOrdinaryUser)
{
    std::string locked = dir.file("locked");
    mkdir(locked.c_str(), 0555);
    std::string secret = dir.write("secret.txt", "s", 0000);
    std::string frozen = dir.write("frozen.txt", "f", 0444);
    auto child = [&] {
        BecomeOrdinaryUser();
        // The check below uses the bare name "out.png", so its message must work out the folder
        // from the current directory.
        if (chdir(locked.c_str()) != 0)
            return 4;
        Texts inLocked = Writable("out.png", false);
        Texts unreadable = Readable(secret, false);
        Texts readOnly = Writable(frozen, false);
        Texts wantLocked = {"File \"out.png\" is unwritable.",
            "Insufficient access to create file in \"" + locked + "\".  Check permissions."};
        Texts wantUnreadable
            = {"Unable to read \"" + secret + "\".", "Insufficient access to read file.  Check permissions."};
        Texts wantReadOnly = {"File \"" + frozen + "\" is unwritable.",
            "Insufficient access to write to existing file.  Check permissions."};
        // Compared by hand because an expectation that fails in the child is not counted in the
        // parent; only the exit status gets across. HasFailure() adds the verdicts checked inside
        // Readable and Writable.
        bool ok = inLocked == wantLocked && unreadable == wantUnreadable && readOnly == wantReadOnly;
        return ok && !::testing::Test::HasFailure() ? 0 : 1;
    };
    // The statement runs in a child process, so giving up root and changing folder do not affect
    // the tests that follow.
    EXPECT_EXIT(std::exit(child()), ::testing::ExitedWithCode(0), "");
}

// On a read-only file system the system's reason is named, not permissions.
TEST_F(FileCheckTest, ReadOnlyFileSystemIsNamedAsTheReason)
{
    const std::string ro = dir.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    // A mount namespace of its own keeps the mounts below out of sight of the rest of the system.
    // This call and the mounts need privileges.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // Shared mounts would pass the new one on to the namespace just left, so the whole tree is
    // made private first. EINVAL is accepted because it is the answer when "/" is not itself a
    // mount point.
    ASSERT_TRUE(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 || errno == EINVAL);
    ASSERT_EQ(mount("pixreel-test", ro.c_str(), "tmpfs", 0, "size=64k"), 0);
    // Detaches the file system however the test ends, a failed ASSERT included, and before the
    // fixture's dir goes away.
    struct Unmount {
        std::string folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount {ro};
    // Written while the file system still takes writes; the remount below turns it read-only with
    // the file in place.
    const std::string old = dir.write("ro/old.txt", "x");
    ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(Writable(ro + "/new.txt", false),
        (Texts {"File \"" + ro + "/new.txt\" is unwritable.",
            "Unable to create file in \"" + ro + "\": Read-only file system."}));
    EXPECT_EQ(Writable(old, false),
        (Texts {"File \"" + old + "\" is unwritable.", "Unable to write to existing file: Read-only file system."}));
    // A link to nothing is checked where its file would be made.
    ASSERT_EQ(symlink((ro + "/made.txt").c_str(), dir.file("into-ro").c_str()), 0);
    EXPECT_EQ(Writable(dir.file("into-ro"), false),
        (Texts {"File \"" + dir.file("into-ro") + "\" is unwritable.",
            "Unable to create file in \"" + ro + "\": Read-only file system."}));
}

// A link to nothing makes the file it points at: its folder is the one that
// must exist and take it, however the link names it.
TEST_F(FileCheckTest, LinkToNothingIsCheckedWhereItsFileWouldBe)
{
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    // The target is relative to the folder of the link, not to the current directory, so it means
    // real/f.txt inside the scratch folder.
    ASSERT_EQ(symlink("real/f.txt", dir.file("relative").c_str()), 0);
    // A link to a link: both have to be followed before the folder that will take the file is
    // known.
    ASSERT_EQ(symlink(dir.file("relative").c_str(), dir.file("chain").c_str()), 0);
    ASSERT_EQ(symlink("none/f.txt", dir.file("missing").c_str()), 0);
    EXPECT_EQ(Writable(dir.file("relative"), true), Texts {});
    EXPECT_EQ(Writable(dir.file("chain"), true), Texts {});
    // The first message names the path the caller gave, the second the folder the link leads to,
    // which is the one that is missing.
    EXPECT_EQ(Writable(dir.file("missing"), false),
        (Texts {"File \"" + dir.file("missing") + "\" is unwritable.",
            "Parent directory \"" + dir.file("none") + "\" does not exist."}));
}

TEST_F(FileCheckTest, FileKindTests)
{
    std::string file = dir.write("f", "x", 0644);
    std::string exe = dir.write("run", "#!/bin/sh\n", 0755);
    std::string fifo = dir.file("p");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(KtIsDirectory(dir.path().c_str()));
    EXPECT_FALSE(KtIsDirectory(file.c_str()));
    EXPECT_TRUE(KtIsFifo(fifo.c_str()));
    EXPECT_FALSE(KtIsFifo(file.c_str()));
    EXPECT_FALSE(KtIsSocket(file.c_str()));
    EXPECT_TRUE(KtIsExecutableFile(exe.c_str()));
    EXPECT_FALSE(KtIsExecutableFile(file.c_str()));
    // A directory carries execute bits too but is no program, so this asks for more than
    // KtIsExecutable, which accepts one.
    EXPECT_FALSE(KtIsExecutableFile(dir.path().c_str()));
    // The value holds the file type as well as the permission bits, so it cannot be compared with
    // 0644 alone. A missing file gives 0.
    EXPECT_EQ(KtFileMode(file.c_str()), static_cast<unsigned>(S_IFREG | 0644));
    EXPECT_EQ(KtFileMode(dir.file("none").c_str()), 0u);
    EXPECT_FALSE(KtIsDirectory(dir.file("none").c_str()));
}

TEST_F(FileCheckTest, CopyFile)
{
    std::string big(200000, 'c');
    // A copy that treated the data as a C string would stop at this zero byte.
    big[12345] = '\0';
    std::string from = dir.write("from", big);
    std::string to = dir.write("to", "old contents that are longer than nothing");
    KtMessageList list;
    EXPECT_TRUE(KtCopyFile(from.c_str(), to.c_str(), list));
    EXPECT_EQ(ReadWholeFile(to), big);
    EXPECT_FALSE(list.hasMessages());
    EXPECT_FALSE(KtCopyFile(dir.file("missing").c_str(), to.c_str(), list));
    EXPECT_EQ(MessageTexts(list), Texts {"Couldn't open " + dir.file("missing")});
    // The target still holds the first copy, so the source must be opened before the target is
    // emptied.
    EXPECT_EQ(ReadWholeFile(to), big);
    list.clear();
    EXPECT_FALSE(KtCopyFile(from.c_str(), dir.file("no/dir/x").c_str(), list));
    EXPECT_EQ(MessageTexts(list), Texts {"Couldn't create " + dir.file("no/dir/x")});
}

TEST_F(FileCheckTest, CopyFileBlocksOf64Kilobytes)
{
    EXPECT_EQ(KtCopyBlockKilobytes(), 64);
    const size_t block = size_t(KtCopyBlockKilobytes()) * 1024;
    // Sizes on and around the block boundaries copy byte for byte.
    for (size_t size : {size_t(0), block - 1, block, block + 1, 3 * block, 3 * block + 7}) {
        std::string content(size, '\0');
        // The pattern repeats after 251 bytes, and 65536 leaves a remainder of 25 when divided by
        // 251. Neighbouring blocks therefore differ, and a block repeated or swapped would show.
        for (size_t i = 0; i < size; ++i)
            content[i] = char(i * 131 % 251);
        std::string from = dir.write("from", content);
        // The old target is longer than the four smallest sizes, so a copy that did not shorten it
        // would leave x's at the end.
        std::string to = dir.write("to", std::string(block + 3, 'x'));
        KtMessageList list;
        EXPECT_TRUE(KtCopyFile(from.c_str(), to.c_str(), list)) << size;
        EXPECT_EQ(ReadWholeFile(to), content) << size;
        EXPECT_FALSE(list.hasMessages()) << size;
    }
}

TEST_F(FileCheckTest, MakeDirs)
{
    mkdir(dir.file("a").c_str(), 0755);
    KtStr error;
    // Two levels are missing, and the trailing slash must not count as a further, empty name.
    EXPECT_TRUE(KtMakeDirs(dir.file("a/b/c/").c_str(), &error));
    EXPECT_TRUE(KtIsDirectory(dir.file("a/b/c").c_str()));
    EXPECT_TRUE(KtMakeDirs(dir.file("a/b").c_str(), &error));
    dir.write("a/file", "x");
    // The message names a/file, the part of the path that stands in the way, and not the whole
    // path asked for.
    EXPECT_FALSE(KtMakeDirs(dir.file("a/file/deeper").c_str(), &error));
    EXPECT_EQ(std::string(error.c_str()), dir.file("a/file") + " already exists, but is not a directory.");
}

TEST_F(FileCheckTest, CurrentDirExecutablePathAndErrorText)
{
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char real[4096];
    // The current directory is reported with links resolved, so the expected path is resolved too.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(std::string(KtCurrentDir().c_str()), real);
    // Leaves the scratch folder before the fixture removes it.
    ASSERT_EQ(chdir("/"), 0);
    std::string exe = KtExecutablePath().c_str();
    EXPECT_NE(exe.find("toolkit_file_check_test"), std::string::npos) << exe;
    char* text = KtStrError(ENOENT);
    EXPECT_STREQ(text, std::strerror(ENOENT));
    // The text is a copy owned by the caller.
    std::free(text);
    EXPECT_STREQ(KtTempDir(), "/var/tmp");
}

TEST_F(FileCheckTest, CurrentDirThatVanishedEndsTheProcess)
{
    std::string gone = dir.file("gone");
    mkdir(gone.c_str(), 0755);
    // Status 4 means the setup failed and 0 that KtCurrentDir returned, so only its own exit with
    // 1 and this text passes. The child keeps the lost directory away from the test process.
    EXPECT_EXIT(
        {
            if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0)
                std::exit(4);
            KtCurrentDir();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Could not get absolute path of current working directory.");
}

TEST_F(FileCheckTest, WatchedFileSeesRewritesUntilUpdated)
{
    std::string file = dir.write("w.txt", "one");
    KtPath watched;
    // Without a path there is nothing to compare, so no change is reported and the time is 0.
    EXPECT_FALSE(watched.hasChanged());
    EXPECT_EQ(watched.updateTime(), 0);
    watched.setPath(file.c_str());
    // A newly set path counts as changed until updateTime() records the file's time.
    EXPECT_TRUE(watched.hasChanged());
    EXPECT_NE(watched.updateTime(), 0);
    EXPECT_FALSE(watched.hasChanged());
    // This time is earlier than the one just recorded, so a different time counts as a change, not
    // only a newer one.
    struct utimbuf later = {1000000000, 1000000000};
    ASSERT_EQ(utime(file.c_str(), &later), 0);
    EXPECT_TRUE(watched.hasChanged());
    // Asking does not record anything; the answer stays until updateTime() is called.
    EXPECT_TRUE(watched.hasChanged());
    EXPECT_EQ(watched.updateTime(), 1000000000);
    EXPECT_FALSE(watched.hasChanged());
    EXPECT_TRUE(watched.exists());
    EXPECT_TRUE(watched.isReadable());

    // The compressed variant counts for a missing plain name with the flag.
    dir.write("z.gz", "zipped");
    KtWatchedFile zipped;
    zipped.setPath(dir.file("z").c_str());
    EXPECT_FALSE(zipped.exists());
    EXPECT_TRUE(zipped.exists(true));
    // The flag is given per call: without it the missing plain name gives 0 even though z.gz
    // exists.
    EXPECT_EQ(zipped.updateTime(), 0);
    EXPECT_NE(zipped.updateTime(true), 0);
    EXPECT_EQ(KtFileModTime(dir.file("z").c_str(), false), 0);
}

} // namespace

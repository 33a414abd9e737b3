/*
 * Sends text through file streams that run an external compressor or decompressor, picked by the
 * file name's suffix, with a FIFO between the program and the stream. The tests make their files
 * in a scratch directory, either through WriteThrough or with the real tools, then read them
 * through KtCompIFStream and compare the text, the stream state and the messages. gMessageList is
 * shared by the whole process, so the fixture empties it around a test and some tests empty it
 * again between two checks. Programs are found through PATH, which a test can redirect to stubs or
 * to an empty folder. A failing program may show only when the stream reaches the end or is
 * closed, which is why many checks come after that point.
 */
#include "toolkit/comp_stream.h"

#include "scratch_dir.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

namespace {

const std::string kText = "Kor Graphic Model File\nv1.30\nline three\n";

// Unformatted get() keeps spaces and newlines. The loop ends at the first failure of either kind,
// so a caller that cares about a damaged file has to test bad() afterwards.
std::string ReadAll(KtCompIFStream& in)
{
    std::string text;
    char c;
    while (in.get(c))
        text += c;
    return text;
}

// Writes through the stream and destroys it, so the program has finished.
bool WriteThrough(const std::string& name, const std::string& text)
{
    KtCompOFStream out(name.c_str());
    if (!out)
        return false;
    out << text;
    // Closing comes before the state is tested, so that a failure found while closing still counts
    // in the result.
    out.close();
    return static_cast<bool>(out);
}

// Members are destroyed in reverse order, so path goes before dir, whose bin folder PATH may still
// name.
class CompStreamTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }

    // Stub programs first on PATH, the real tools after them.
    void StubProgram(const std::string& name, const std::string& body)
    {
        // The result is ignored because a second stub in the same test finds the folder already
        // there.
        mkdir(dir.file("bin").c_str(), 0755);
        dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n", 0755);
        // PATH is set once; later stubs land in the same bin folder, which already comes first.
        // The system folders stay behind it because stub bodies call cat and dirname.
        if (!path)
            path = std::make_unique<ScopedEnv>("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str());
    }

    ScratchDir dir;
    std::unique_ptr<ScopedEnv> path;
};

TEST_F(CompStreamTest, WrittenFilesPassTheRealToolsAndReadBack)
{
    for (const char* name : {"x.gz", "x.Z", "plain.txt"}) {
        SCOPED_TRACE(name);
        std::string file = dir.file(name);
        ASSERT_TRUE(WriteThrough(file, kText));
        std::string out;
        // Independent tools judge the written file first. A writer and a reader that shared the
        // same mistake would pass the round trip below but fail here.
        if (std::string(name) == "x.gz") {
            EXPECT_EQ(RunTool({"gzip", "-t", file}), 0);
            EXPECT_EQ(RunTool({"gunzip", "-c", file}, &out), 0);
            EXPECT_EQ(out, kText);
        } else if (std::string(name) == "x.Z") {
            EXPECT_EQ(RunTool({"uncompress", "-c", file}, &out), 0);
            EXPECT_EQ(out, kText);
        } else {
            EXPECT_EQ(ReadWholeFile(file), kText);
        }
        KtCompIFStream in(file.c_str());
        ASSERT_TRUE(in);
        EXPECT_EQ(in.compressed, std::string(name) != "plain.txt");
        EXPECT_EQ(ReadAll(in), kText);
        EXPECT_FALSE(in.bad());
    }
    EXPECT_FALSE(gMessageList.hasMessages());
}

// The plain name wins over both variants, and gz wins over Z. The stored text names its source, so
// the text read back tells which file was opened.
TEST_F(CompStreamTest, MissingPlainNameFallsBackToCompressedVariants)
{
    struct Case {
        std::vector<std::string> present;
        std::string expected;
        bool compressed;
    } cases[] = {
        {{"gz"}, "gz text", true},
        {{"gz", "Z"}, "gz text", true},
        {{"Z"}, "Z text", true},
        {{"plain", "gz"}, "plain text", false},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case keeps the variants of the case before from being found.
        ScratchDir d;
        std::string base = d.file("a.txt");
        for (const std::string& kind : c.present) {
            if (kind == "plain")
                d.write("a.txt", "plain text");
            if (kind == "gz" || kind == "Z") {
                std::string src = d.write("src", kind + " text");
                std::string packed;
                // compress exits with 2 when its output is not smaller than its input, which is so
                // for the six bytes of "Z text"; gzip reports 0 for the same kind of input.
                ASSERT_EQ(RunTool({kind == "gz" ? "gzip" : "compress", "-c"}, &packed, src), kind == "gz" ? 0 : 2);
                d.write("a.txt." + kind, packed);
            }
        }
        KtCompIFStream in(base.c_str());
        ASSERT_TRUE(in) << c.expected;
        EXPECT_EQ(in.compressed, c.compressed);
        EXPECT_EQ(ReadAll(in), c.expected);
    }
}

TEST_F(CompStreamTest, DamagedCompressedFileIsAFailedRead)
{
    std::string packed;
    // The long run packs into a valid gzip file; its first half then keeps a proper header but
    // stops in the middle of the data, unlike the two junk files, which fail at the header.
    std::string src = dir.write("src", std::string(200000, 'q'));
    ASSERT_EQ(RunTool({"gzip", "-c"}, &packed, src), 0);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"junk.gz", "this is not gzip data"},
        {"cut.gz", packed.substr(0, packed.size() / 2)},
        {"junk.Z", "nor is this compress data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMessageList.clear();
        std::string file = dir.write(c.name, c.bytes);
        KtCompIFStream in(file.c_str());
        // Opening succeeds even for junk, since the damage is found only when the program decodes
        // the data.
        ASSERT_TRUE(in);
        // Both the character path and the block path see the failure.
        std::string block(1 << 20, '\0');
        // One mebibyte is more than the 200000 bytes the undamaged file would give, so the read
        // has to run into the end of the data, where the program's failure becomes known.
        in.read(&block[0], static_cast<std::streamsize>(block.size()));
        EXPECT_TRUE(in.bad());
        ASSERT_TRUE(gMessageList.errorPending());
        std::vector<std::string> texts = MessageTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Unable to decompress \"" + file + "\".");
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // status number is left open here, as the programs differ.
        EXPECT_EQ(texts[1].rfind("Command \"", 0), 0u) << texts[1];
        EXPECT_NE(texts[1].find("exited with status"), std::string::npos) << texts[1];
    }
}

TEST_F(CompStreamTest, HostileNamesReachOnlyTheirOwnFile)
{
    // Leaves the scratch directory on each way out of the test, a failed ASSERT included. The
    // fixture's dir outlives this local, so the folder is no longer the current one when dir is
    // destroyed.
    struct BackToRoot {
        ~BackToRoot() { EXPECT_EQ(chdir("/"), 0); }
    } back;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The names are used relative to the current directory on purpose. With a folder in front,
    // "-lead.gz" would begin with a slash and could not be mistaken for an option.
    const char* names[] = {
        "a b.gz",
        "q'uote\".gz",
        "$(touch PWNED).gz",
        "x;touch PWNED;.gz",
        "-lead.gz",
        "`touch PWNED`.Z",
        "-c.Z",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteThrough(name, kText)) << ::testing::PrintToString(MessageTexts());
        ASSERT_TRUE(PathExists(dir.file(name)));
        KtCompIFStream in(name);
        ASSERT_TRUE(in);
        EXPECT_EQ(ReadAll(in), kText);
        EXPECT_FALSE(in.bad());
    }
    // Had a shell expanded one of the names, its touch would have made this file in the current
    // directory, which is the scratch directory.
    EXPECT_FALSE(PathExists(dir.file("PWNED")));
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(CompStreamTest, PipeLivesInAPrivateDirectoryAndIsRemoved)
{
    std::string file = dir.file("p.gz");
    ASSERT_TRUE(WriteThrough(file, kText));
    // The paths are copied into strings because they are looked up again after the streams that
    // own the pipes are gone.
    std::string pipePath, outPipePath;
    int firstSerial = -1;
    {
        KtCompIFStream in(file.c_str());
        ASSERT_TRUE(in);
        ASSERT_NE(in.pipePath(), nullptr);
        pipePath = in.pipePath();
        firstSerial = in.serial();
        struct stat st;
        // lstat does not follow links, so a symbolic link leading to a FIFO or to a folder
        // elsewhere would fail the type checks.
        ASSERT_EQ(lstat(pipePath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        // Only the owner may open the FIFO, and the 0700 folder around it keeps other users from
        // reaching or replacing the name.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string parent = pipePath.substr(0, pipePath.rfind('/'));
        ASSERT_EQ(lstat(parent.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(parent.rfind("/var/tmp/", 0), 0u);
        // The name joins serial and process id: serial 4 in process 1234 gives
        // "compifstream4.1234". Two streams of one process therefore differ by serial, and two
        // processes by id.
        std::string expectedName = "compifstream" + std::to_string(firstSerial) + "." + std::to_string(getpid());
        EXPECT_EQ(pipePath.substr(pipePath.rfind('/') + 1), expectedName);
        // Output streams count on their own.
        KtCompOFStream out(dir.file("o.gz").c_str());
        ASSERT_NE(out.pipePath(), nullptr);
        outPipePath = out.pipePath();
        EXPECT_NE(outPipePath.find("/compofstream"), std::string::npos);
    }
    // Both streams have been destroyed here, and each has to take its FIFO and the folder around
    // it along.
    EXPECT_FALSE(PathExists(pipePath));
    EXPECT_FALSE(PathExists(pipePath.substr(0, pipePath.rfind('/'))));
    EXPECT_FALSE(PathExists(outPipePath.substr(0, outPipePath.rfind('/'))));
    // An output stream was opened in between, so a counter shared by both kinds would give
    // firstSerial + 2.
    KtCompIFStream next(file.c_str());
    EXPECT_EQ(next.serial(), firstSerial + 1);
}

TEST_F(CompStreamTest, MissingCompressedFileMakesNoPipe)
{
    std::string file = dir.file("b.gz");
    KtCompIFStream in(file.c_str());
    EXPECT_TRUE(in.fail());
    // The null path shows that the file is checked before a pipe is made, so there is nothing to
    // clean up after this failure.
    EXPECT_EQ(in.pipePath(), nullptr);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string> {"Unable to open \"" + file + "\".", "File does not exist."}));
    // Without this the list would still hold the reader's two messages when the writer's are
    // compared.
    gMessageList.clear();
    KtCompOFStream out("/no/such/dir/x.gz");
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.pipePath(), nullptr);
    EXPECT_EQ(MessageTexts(),
        (std::vector<std::string> {
            "File \"/no/such/dir/x.gz\" is unwritable.", "Parent directory \"/no/such/dir\" does not exist."}));
}

TEST_F(CompStreamTest, OpeningAgainReadsTheNewFile)
{
    std::string first = dir.file("1.gz"), second = dir.file("2.txt");
    ASSERT_TRUE(WriteThrough(first, "first"));
    ASSERT_TRUE(WriteThrough(second, "second"));
    KtCompIFStream in(first.c_str());
    char c;
    // One character of "first" is taken and the rest left unread, so the next open() meets a pipe
    // and a program that are still in use.
    ASSERT_TRUE(in.get(c));
    // Saved before reopening, since the plain file that follows needs no pipe.
    std::string pipeDir = in.pipePath();
    pipeDir.erase(pipeDir.rfind('/'));
    in.open(second.c_str());
    ASSERT_TRUE(in);
    EXPECT_FALSE(in.compressed);
    EXPECT_EQ(ReadAll(in), "second");
    // The stream is still alive, so it is open() itself that must have removed the earlier pipe's
    // folder.
    EXPECT_FALSE(PathExists(pipeDir));
}

TEST_F(CompStreamTest, MissingProgramIsAnErrorAndLeavesNothingBehind)
{
    std::string file = dir.file("m.gz");
    // Written while the real gzip can still be found; PATH is narrowed only afterwards.
    ASSERT_TRUE(WriteThrough(file, kText));
    mkdir(dir.file("empty").c_str(), 0755);
    ScopedEnv emptyPath("PATH", dir.file("empty").c_str());
    std::string pipeDir;
    {
        KtCompIFStream in(file.c_str());
        EXPECT_TRUE(in.fail());
        // Unlike a missing file, a missing program is noticed with the pipe already made, so the
        // folder has to vanish when the stream is destroyed.
        ASSERT_NE(in.pipePath(), nullptr);
        pipeDir = in.pipePath();
        pipeDir.erase(pipeDir.rfind('/'));
        EXPECT_EQ(MessageTexts(),
            (std::vector<std::string> {"Cannot find command 'gunzip' to uncompress\n'" + file
                + "'.\nThis command needs to be in your path."}));
    }
    EXPECT_FALSE(PathExists(pipeDir));
    gMessageList.clear();
    // The writer looks for its program as well, and the suffix decides which: .Z asks for compress
    // where .gz above asked for gunzip.
    KtCompOFStream out(dir.file("n.Z").c_str());
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(MessageTexts(),
        (std::vector<std::string> {"Cannot find command 'compress' to compress\n'" + dir.file("n.Z")
            + "'.\nThis command needs to be in your path."}));
}

TEST_F(CompStreamTest, OlderPendingErrorDoesNotFailTheOpen)
{
    std::string file = dir.file("e.gz");
    ASSERT_TRUE(WriteThrough(file, kText));
    // An open that judged its success by whether the list holds a pending error would fail on this
    // one.
    KtPushError("an unrelated, older error");
    KtCompIFStream in(file.c_str());
    ASSERT_TRUE(in);
    EXPECT_EQ(ReadAll(in), kText);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string> {"an unrelated, older error"}));
}

TEST_F(CompStreamTest, WritingToAProgramThatDiedIsAnErrorNotADeath)
{
    // The stub leaves without reading its input, so the stream loses its reader.
    StubProgram("gzip", "exit 3");
    std::string file = dir.file("dead.gz");
    KtCompOFStream out(file.c_str());
    ASSERT_TRUE(out);
    // Sixty-four chunks of 64 KiB make 4 MiB, far more than a pipe buffers by default, so some
    // write must meet the closed end. That raises SIGPIPE, whose default action ends the process;
    // here it has to become a stream failure, which also stops the loop.
    std::string chunk(65536, 'z');
    for (int i = 0; i < 64 && out; ++i)
        out << chunk;
    out.close();
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(MessageTexts(),
        (std::vector<std::string> {"Unable to compress \"" + file + "\".", "Command \"gzip\" exited with status 3."}));
}

TEST_F(CompStreamTest, ReaderThatStopsEarlyEndsCleanly)
{
    // Four mebibytes do not fit in the pipe, so after one byte the decompressor still has output
    // to write when the stream is destroyed. Being cut off that way is the reader's choice and
    // must leave no message.
    std::string src = dir.write("big", std::string(4 << 20, 'b'));
    std::string packed;
    ASSERT_EQ(RunTool({"gzip", "-c"}, &packed, src), 0);
    std::string file = dir.write("big.gz", packed);
    {
        KtCompIFStream in(file.c_str());
        char c;
        ASSERT_TRUE(in.get(c));
        EXPECT_EQ(c, 'b');
    }
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(CompStreamTest, DrainReadsWhatIsLeftAfterAFailedRead)
{
    std::string file = dir.file("rest.gz");
    ASSERT_TRUE(WriteThrough(file, kText));
    KtCompIFStream in(file.c_str());
    int number = 0;
    // The text begins with 'K', so the extraction sets failbit before the end is reached, with
    // nearly the whole text unread.
    EXPECT_FALSE(in >> number);
    // drain() has to read on although the stream is already in a failed state; an ordinary read
    // would do nothing here.
    in.drain();
    EXPECT_TRUE(in.eof());
    // Clears the failbit of the extraction and the eofbit, so that fail() below tells only what
    // close() found.
    in.clear();
    in.close();
    EXPECT_FALSE(in.fail());
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(CompStreamTest, GzipWarningAboutTrailingGarbageIsNoFailure)
{
    // gzip's status 2 is a warning; the data read whole.
    std::string packed;
    std::string src = dir.write("src", kText);
    ASSERT_EQ(RunTool({"gzip", "-c"}, &packed, src), 0);
    std::string file = dir.write("tail.gz", packed + "trailing garbage");
    KtCompIFStream in(file.c_str());
    EXPECT_EQ(ReadAll(in), kText);
    EXPECT_FALSE(in.bad());
    // ReadAll ends with eofbit and failbit set even on a whole file, so they are cleared before
    // the outcome of close() is tested.
    in.clear();
    in.close();
    EXPECT_FALSE(in.fail());
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(CompStreamTest, DecompressorFailureIsReportedWhenTheReaderClosesBeforeTheEnd)
{
    // Reading exactly the decoded bytes of a damaged file never reached the
    // end, and closing killed the program unheard.
    std::string text(100000, 'c');
    std::string src = dir.write("src", text);
    std::string packed;
    ASSERT_EQ(RunTool({"gzip", "-c"}, &packed, src), 0);
    // A gzip file ends in four bytes of CRC and four of length, so size - 8 is the first CRC byte.
    // The decoded text stays right, and only the check at the very end fails.
    packed[packed.size() - 8] ^= 0x55; // the check sum
    std::string file = dir.write("crc.gz", packed);
    // The first round closes explicitly; the second leaves it to the destructor, which must report
    // the same failure.
    for (bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst);
        gMessageList.clear();
        {
            KtCompIFStream in(file.c_str());
            std::string got(text.size(), '\0');
            // Exactly the decoded 100000 bytes are asked for, so the read succeeds without
            // touching the end and no message exists yet.
            ASSERT_TRUE(in.read(&got[0], static_cast<std::streamsize>(got.size())));
            EXPECT_EQ(got, text);
            EXPECT_FALSE(gMessageList.hasMessages());
            if (closeFirst) {
                in.close();
                EXPECT_TRUE(in.fail());
            }
        }
        // Fetched outside the block because in the second round the messages appear only when the
        // stream is destroyed.
        std::vector<std::string> texts = MessageTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Unable to decompress \"" + file + "\".");
        EXPECT_NE(texts[1].find("exited with status 1"), std::string::npos) << texts[1];
    }
}

TEST_F(CompStreamTest, JpegNamesRunTheJpegProgramsWithTheirOption)
{
    // The stub writes its arguments, one a line, beside itself, then copies the file named by its
    // second argument; the first is the option.
    StubProgram("djpeg", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/djpeg.args\"; cat -- \"$2\"");
    // The writer's program gets the option alone and takes the data from standard input, so cat
    // needs no name.
    StubProgram("cjpeg", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/cjpeg.args\"; cat");
    std::string file = dir.file("pic.jpeg");
    ASSERT_TRUE(WriteThrough(file, kText));
    EXPECT_EQ(ReadWholeFile(dir.file("bin/cjpeg.args")), "-gsi\n");
    // The stub does not encode, so the file holds exactly what reached the program's input.
    EXPECT_EQ(ReadWholeFile(file), kText);
    KtCompIFStream in(file.c_str());
    ASSERT_TRUE(in);
    EXPECT_TRUE(in.compressed);
    EXPECT_EQ(ReadAll(in), kText);
    EXPECT_EQ(ReadWholeFile(dir.file("bin/djpeg.args")), "-gsi\n" + file + "\n");
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST_F(CompStreamTest, RealDjpegRefusesItsOptionAndTheReadFails)
{
    std::string file = dir.write("real.jpeg", "not really a jpeg");
    // No stub is installed, so the djpeg on the ordinary PATH runs. The open succeeds, and its
    // failure shows once the read reaches the end.
    KtCompIFStream in(file.c_str());
    ASSERT_TRUE(in);
    ReadAll(in);
    EXPECT_TRUE(in.bad());
    EXPECT_TRUE(gMessageList.errorPending());
}

} // namespace

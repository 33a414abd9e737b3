/*
 * Input and output streams that read or write a file directly, or through an external compression
 * program when the name calls for it. For a program, open() has the buffer make a named pipe in a
 * private directory, start the program on one end and attach itself to the other; finish() closes
 * the buffer, waits for the program and removes the pipe, in that order. A positive mPid means a
 * program is still to be waited for, and the read and write overrides depend on it. Failures reach
 * the user through KtPushError and the caller through the stream state.
 */
#include "toolkit/comp_stream.h"

#include "toolkit/child_process.h"
#include "toolkit/cstring_helpers.h"
#include "toolkit/file_check.h"
#include "toolkit/file_system.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

int gInputSerial = 0;
int gOutputSerial = 0;

// One row per kind of compressed file, with the command for each direction; a null option adds no
// argument.
struct Program {
    const char* word;
    const char* reader;
    const char* readerOption;
    const char* writer;
    const char* writerOption;
};

const Program kPrograms[] = {
    {"Z", "uncompress", "-c", "compress", nullptr},
    {"gz", "gunzip", "-c", "gzip", "-9"},
    {"jpeg", "djpeg", "-gsi", "cjpeg", "-gsi"},
};

// Null when no row matches. Both open() functions use the result unchecked, so each word that
// KtIsCompressedFileName reports needs a row in the table.
const Program* programFor(const KtStr& word)
{
    for (const Program& p : kPrograms)
        if (word == p.word)
            return &p;
    return nullptr;
}

// While alive, a write into a pipe whose reader has gone gives EPIPE and
// not a SIGPIPE that would end the process.
class SigPipeBlock {
public:
    SigPipeBlock()
    {
        sigset_t pipeSet = only();
        pthread_sigmask(SIG_BLOCK, &pipeSet, &mOld);
        sigset_t pending;
        sigpending(&pending);
        // Remembered so that the destructor leaves alone a SIGPIPE that was pending before this
        // object existed.
        mWasPending = sigismember(&pending, SIGPIPE);
    }
    ~SigPipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE raised during the block must be taken off before the old mask returns, or it
        // would be delivered at that moment. The zero timeout makes this a poll, not a wait.
        if (!mWasPending && sigismember(&pending, SIGPIPE)) {
            sigset_t pipeSet = only();
            struct timespec zero = {0, 0};
            while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    static sigset_t only()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGPIPE);
        return s;
    }
    sigset_t mOld;
    bool mWasPending = false;
};

// Takes the error number as a value, since calls made in between may change errno.
void pushSystemError(int err)
{
    char* text = KtStrError(err);
    KtPushError(KtStr(text));
    std::free(text);
}

// A file argument that cannot be taken for an option.
std::string fileArgument(const char* file) { return file[0] == '-' ? std::string("./") + file : std::string(file); }

// The first argument is the command's plain name; the path found for it goes to KtSpawn
// separately.
std::vector<std::string> argumentsFor(const char* program, const char* option)
{
    std::vector<std::string> argv {program};
    if (option)
        argv.push_back(option);
    return argv;
}

} // namespace

KtProgramPipeBuf::~KtProgramPipeBuf() { finish(); }

bool KtProgramPipeBuf::makePipe(const char* pipeName)
{
    std::string dir = std::string(KtTempDir()) + "/compstream-XXXXXX";
    std::string pipe = dir;
    // mkdtemp replaces the X's in place and creates a directory only this user can enter, so the
    // pipe's name in it cannot clash with another's.
    if (mkdtemp(&dir[0])) {
        mDir = dir;
        pipe = dir + "/" + pipeName;
        if (mkfifo(pipe.c_str(), 0600) == 0) {
            // mDir and mPipe are each set only after the thing they name exists, so removePipe()
            // deletes just what was made here.
            mPipe = pipe;
            return true;
        }
    } else {
        pipe += std::string("/") + pipeName;
    }
    pushSystemError(errno);
    KtPushError("Unable to create named pipe \"%s\".", pipe.c_str());
    removePipe();
    return false;
}

bool KtProgramPipeBuf::startReader(const char* program, const char* option, const char* file, std::ios::openmode mode)
{
    KtStr path;
    if (!KtFindCommand(program, &path)) {
        KtPushError(
            "Cannot find command '%s' to uncompress\n'%s'.\nThis command needs to be in your path.", program, file);
        return false;
    }
    // The pipe is held open at both ends until this buffer has its own end,
    // so that neither side's open waits and a quick program cannot finish
    // before the buffer is attached.
    int guardRead = ::open(mPipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The non-blocking read end comes first: it opens without a writer, and with it in place this
    // blocking open returns at once.
    int guardWrite = guardRead < 0 ? -1 : ::open(mPipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (guardWrite < 0) {
        int err = errno;
        if (guardRead >= 0)
            ::close(guardRead);
        pushSystemError(err);
        KtPushError("Unable to decompress file.");
        return false;
    }
    std::vector<std::string> argv = argumentsFor(program, option);
    argv.push_back(fileArgument(file));
    int rc = KtSpawn(path.c_str(), argv, -1, guardWrite, &mPid);
    bool ok = rc == 0;
    if (!ok) {
        mPid = -1;
        pushSystemError(rc);
        KtPushError("Unable to decompress file.");
    } else {
        mProgram = program;
        mFile = file;
        mWriting = false;
        // The held write end lets this open return immediately. Once the guards below are closed,
        // only the program holds a write end, so its exit becomes the end of the data. If the open
        // fails, mPid stays set and finish() still waits for the program.
        ok = std::filebuf::open(mPipe.c_str(), mode | std::ios::in) != nullptr;
    }
    ::close(guardWrite);
    ::close(guardRead);
    return ok;
}

bool KtProgramPipeBuf::startWriter(const char* program, const char* option, const char* file, std::ios::openmode mode)
{
    KtStr path;
    if (!KtFindCommand(program, &path)) {
        KtPushError(
            "Cannot find command '%s' to compress\n'%s'.\nThis command needs to be in your path.", program, file);
        return false;
    }
    // Truncates the file, so it comes after the command lookup: a missing program leaves an
    // existing file untouched.
    int target = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (target < 0) {
        pushSystemError(errno);
        KtPushError("File \"%s\" is unwritable.", file);
        return false;
    }
    // As for reading: both ends stay held until this buffer has its end,
    // so that the program cannot see the end of its input too early.
    int guardRead = ::open(mPipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int guardWrite = guardRead < 0 ? -1 : ::open(mPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Clears O_NONBLOCK on the read end before it becomes the program's standard input; otherwise
    // a read from the still empty pipe would fail with EAGAIN instead of waiting.
    if (guardWrite < 0 || fcntl(guardRead, F_SETFL, 0) != 0) {
        pushSystemError(errno);
        KtPushError("File \"%s\" is unwritable.", file);
        if (guardWrite >= 0)
            ::close(guardWrite);
        if (guardRead >= 0)
            ::close(guardRead);
        ::close(target);
        return false;
    }
    int rc = KtSpawn(path.c_str(), argumentsFor(program, option), guardRead, target, &mPid);
    ::close(target);
    bool ok = rc == 0;
    if (!ok) {
        mPid = -1;
        pushSystemError(rc);
    } else {
        mProgram = program;
        mFile = file;
        mWriting = true;
        // Dropping app loses nothing, because the target was already truncated above. After the
        // guards close, this buffer holds the only write end, and closing it tells the program
        // that its input is complete.
        ok = std::filebuf::open(mPipe.c_str(), (mode | std::ios::out) & ~std::ios::app) != nullptr;
    }
    ::close(guardWrite);
    ::close(guardRead);
    return ok;
}

// Closing must come before waiting: a compressor runs until its input ends, and a decompressor
// blocked on a full pipe goes on only when the read end closes. A second call finds nothing open,
// no program and no pipe, and returns true, so close() and the destructors may both end up here.
bool KtProgramPipeBuf::finish()
{
    // Read now, because reapChild() resets mPid.
    bool hadProgram = mPid > 0;
    bool closed = true;
    if (is_open()) {
        // Closing flushes the last buffered bytes, which can raise SIGPIPE if the program has
        // already gone.
        SigPipeBlock block;
        closed = std::filebuf::close() != nullptr;
    }
    // A reader's program is waited for as well: one that fails after its
    // last byte (a damaged check sum) spoils the data even of a reader that
    // took exactly those bytes and never saw the end.
    bool childOk = reapChild();
    // When the program itself failed, reapChild() has already reported it; this covers a failed
    // close with a program that ended well.
    if (hadProgram && mWriting && !closed && childOk)
        KtPushError("Unable to compress \"%s\".", mFile.c_str());
    removePipe();
    return childOk && closed;
}

bool KtProgramPipeBuf::reapChild()
{
    if (mPid <= 0)
        return true;
    int status = KtWaitChild(mPid);
    // Cleared at once so that the id is not waited for twice; the system may give the number to
    // another process.
    mPid = -1;
    // Status 2 is a warning: compress's output was larger than its input,
    // gzip found trailing garbage after a whole stream; the data is whole.
    bool warned = (mProgram == "compress" || mProgram == "gzip" || mProgram == "gunzip") && WIFEXITED(status)
        && WEXITSTATUS(status) == 2;
    // A reader that closed its end early ended the program with SIGPIPE: the
    // output it left was wanted by nobody.
    bool unwanted = !mWriting && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE;
    if (KtChildSucceeded(status) || warned || unwanted)
        return true;
    KtPushError("Command \"%s\" %s.", mProgram.c_str(), KtDescribeWaitStatus(status).c_str());
    KtPushError(mWriting ? "Unable to compress \"%s\"." : "Unable to decompress \"%s\".", mFile.c_str());
    return false;
}

// The pipe goes first because rmdir needs an empty directory. Clearing the names makes a repeated
// call harmless.
void KtProgramPipeBuf::removePipe()
{
    if (!mPipe.empty())
        unlink(mPipe.c_str());
    if (!mDir.empty())
        rmdir(mDir.c_str());
    mPipe.clear();
    mDir.clear();
}

// The first end of data waits for the program and resets mPid, so later calls at the end just
// return eof.
KtProgramPipeBuf::int_type KtProgramPipeBuf::underflow()
{
    int_type c = std::filebuf::underflow();
    // The end of the data is where the program's failure shows: the read
    // fails instead of looking like a short file.
    if (traits_type::eq_int_type(c, traits_type::eof()) && mPid > 0 && !reapChild())
        mStream.setstate(std::ios::badbit);
    return c;
}

std::streamsize KtProgramPipeBuf::xsgetn(char_type* s, std::streamsize n)
{
    std::streamsize got = std::filebuf::xsgetn(s, n);
    // A bulk read can meet the end without passing through the override above. A short count is
    // therefore followed by an underflow() call: asking for 1024 bytes with 300 left gives 300,
    // then the program's status is checked.
    if (got < n && mPid > 0)
        underflow();
    return got;
}

// The signal block costs several system calls, so it is skipped when no program is attached.
KtProgramPipeBuf::int_type KtProgramPipeBuf::overflow(int_type ch)
{
    if (mPid <= 0)
        return std::filebuf::overflow(ch);
    SigPipeBlock block;
    return std::filebuf::overflow(ch);
}

std::streamsize KtProgramPipeBuf::xsputn(const char_type* s, std::streamsize n)
{
    if (mPid <= 0)
        return std::filebuf::xsputn(s, n);
    SigPipeBlock block;
    return std::filebuf::xsputn(s, n);
}

// A flush gets bytes only as far as the pipe; the compressed file is complete only after finish()
// has waited for the program.
int KtProgramPipeBuf::sync()
{
    if (mPid <= 0)
        return std::filebuf::sync();
    SigPipeBlock block;
    return std::filebuf::sync();
}

KtCompIFStream::KtCompIFStream(const char* name, std::ios::openmode mode)
    : mBuf(*this)
    , mSerial(gInputSerial++)
{
    // The base stream is constructed before mBuf, so the buffer can be attached only here. This
    // also resets the stream state, which open() then settles.
    std::ios::rdbuf(&mBuf);
    open(name, mode);
}

KtCompIFStream::~KtCompIFStream() { close(); }

void KtCompIFStream::open(const char* name, std::ios::openmode mode)
{
    // A stream opened again lets go of what it had open first.
    mBuf.finish();
    KtStr file(name);
    KtStr word;
    // A name that is not a compressed one itself may resolve to one, so the test is repeated on
    // the result to set the flag and the word.
    if (!KtIsCompressedFileName(file.c_str(), nullptr))
        file = KtResolveCompressedName(file.c_str());
    compressed = KtIsCompressedFileName(file.c_str(), &word);
    bool ok;
    // A compressed name without a file behind it takes the plain branch, so no pipe or program is
    // made for it.
    if (!compressed || !KtFileExists(file.c_str())) {
        ok = KtCheckFileReadable(file.c_str()) && mBuf.open(file.c_str(), mode | std::ios::in);
    } else {
        char pipeName[64];
        // The longest result fits: 12 letters, two numbers of up to 11 characters, a dot and the
        // terminator make 36 of 64 bytes.
        std::snprintf(pipeName, sizeof pipeName, "compifstream%d.%d", mSerial, static_cast<int>(getpid()));
        const Program* program = programFor(word);
        // The order matters, as startReader() opens the pipe that makePipe() created. If a step
        // fails, what was made stays until the next finish().
        ok = KtCheckFileReadable(file.c_str()) && mBuf.makePipe(pipeName)
            && mBuf.startReader(program->reader, program->readerOption, file.c_str(), mode);
    }
    // Removes flags left by an earlier file, such as eofbit.
    if (ok)
        clear();
    else
        setstate(std::ios::failbit);
}

void KtCompIFStream::close()
{
    if (!mBuf.finish())
        setstate(std::ios::failbit);
}

// Reads the rest of the data so that the program can run to its own end and report its real
// status, instead of being stopped by SIGPIPE at close.
void KtCompIFStream::drain()
{
    if (!compressed)
        return;
    clear();
    char buffer[1024];
    // A short last block sets failbit but still has a count: 2500 bytes come as 1024, 1024 and
    // 452, and the next read, with a count of 0, ends the loop.
    while (read(buffer, sizeof buffer) || gcount() > 0) {
    }
}

KtCompOFStream::KtCompOFStream(const char* name, std::ios::openmode mode)
    : mBuf(*this)
    , mSerial(gOutputSerial++)
{
    std::ios::rdbuf(&mBuf);
    open(name, mode);
}

KtCompOFStream::~KtCompOFStream() { close(); }

// Unlike the input stream, this uses the name exactly as given: its ending alone decides whether a
// program is started.
void KtCompOFStream::open(const char* name, std::ios::openmode mode)
{
    if (!mBuf.finish())
        setstate(std::ios::failbit);
    KtStr word;
    bool ok;
    if (!KtIsCompressedFileName(name, &word)) {
        ok = KtCheckFileWritable(name) && mBuf.open(name, mode | std::ios::out);
    } else {
        char pipeName[64];
        std::snprintf(pipeName, sizeof pipeName, "compofstream%d.%d", mSerial, static_cast<int>(getpid()));
        const Program* program = programFor(word);
        ok = KtCheckFileWritable(name) && mBuf.makePipe(pipeName)
            && mBuf.startWriter(program->writer, program->writerOption, name, mode);
    }
    if (ok)
        clear();
    else
        setstate(std::ios::failbit);
}

// Call this before relying on the file: a compressor's failure may show only here, and after the
// destructor's own call nobody can read the state.
void KtCompOFStream::close()
{
    if (!mBuf.finish())
        setstate(std::ios::failbit);
}

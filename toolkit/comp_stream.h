#pragma once

#include "toolkit/file_stream.h"

#include <sys/types.h>

#include <fstream>
#include <string>

// A file buffer on one end of a named pipe whose other end a compressor or
// decompressor works on. The pipe lives in a private directory under the
// temporary directory; the program is waited for, and its failure is an
// error on the message list and a bad stream state.
class KtProgramPipeBuf : public std::filebuf {
public:
    explicit KtProgramPipeBuf(std::ios& stream)
        : mStream(stream)
    {
    }
    ~KtProgramPipeBuf() override;
    KtProgramPipeBuf(const KtProgramPipeBuf&) = delete;
    KtProgramPipeBuf& operator=(const KtProgramPipeBuf&) = delete;

    // Makes the private directory and the pipe named pipeName in it.
    bool makePipe(const char* pipeName);
    // Starts the program writing the file's decoded bytes into the pipe, and
    // opens this buffer on the pipe for reading.
    bool startReader(const char* program, const char* option, const char* file, std::ios::openmode mode);
    // Starts the program reading the pipe and writing the file, and opens
    // this buffer on the pipe for writing.
    bool startWriter(const char* program, const char* option, const char* file, std::ios::openmode mode);
    // Closes the buffer, waits for the program and removes the pipe and its
    // directory; false when closing or the program failed.
    bool finish();
    // Empty while there is no pipe.
    const std::string& pipePath() const { return mPipe; }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* s, std::streamsize n) override;
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;
    int sync() override;

private:
    // Waits for the program and reports its failure.
    bool reapChild();
    void removePipe();

    std::ios& mStream;
    std::string mDir;
    std::string mPipe;
    std::string mProgram;
    std::string mFile;
    pid_t mPid = -1;
    bool mWriting = false;
};

// The input file stream of the data files. Names ending in ".Z", ".gz" or
// ".jpeg" are decompressed by uncompress, gunzip or djpeg; a plain name that
// is missing is read from name.gz or name.Z when one exists. Failures are
// errors on gMessageList and a failed stream; a program that fails after
// the last byte a reader took is reported when the stream is closed.
class KtCompIFStream : public std::ifstream {
public:
    explicit KtCompIFStream(const char* name, std::ios::openmode mode = std::ios::in);
    ~KtCompIFStream() override;

    void open(const char* name, std::ios::openmode mode = std::ios::in);
    bool is_open() const { return mBuf.is_open(); }
    void close();
    // Reads what is left of a decompressed stream, clearing its state first:
    // the decompressor stops only when all it wrote was read.
    void drain();
    std::filebuf* rdbuf() { return &mBuf; }

    const char* pipePath() const { return mBuf.pipePath().empty() ? nullptr : mBuf.pipePath().c_str(); }
    int serial() const { return mSerial; }

    // Whether the name finally opened is a compressed name.
    bool compressed = false;

private:
    KtProgramPipeBuf mBuf;
    int mSerial;
};

// The output file stream of the data files; names ending in ".Z", ".gz" or
// ".jpeg" are compressed by compress, gzip -9 or cjpeg. The program has
// finished writing the file when close() or the destructor returns.
class KtCompOFStream : public KtOFStream {
public:
    explicit KtCompOFStream(const char* name, std::ios::openmode mode = std::ios::out);
    ~KtCompOFStream() override;

    void open(const char* name, std::ios::openmode mode = std::ios::out);
    bool is_open() const { return mBuf.is_open(); }
    void close();
    std::filebuf* rdbuf() { return &mBuf; }

    const char* pipePath() const { return mBuf.pipePath().empty() ? nullptr : mBuf.pipePath().c_str(); }
    int serial() const { return mSerial; }

private:
    KtProgramPipeBuf mBuf;
    int mSerial;
};

#pragma once

#include "toolkit/message_list.h"
#include "toolkit/str.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>

// The buffer of the string streams: for output a malloc'd block that doubles
// when full, for input the caller's text read in place.
class KtSStreamBuf : public std::streambuf {
public:
    // An output buffer of 1024 bytes.
    KtSStreamBuf();
    // An input buffer over the text, which must outlive the buffer.
    explicit KtSStreamBuf(const char* text);
    ~KtSStreamBuf() override;
    KtSStreamBuf(const KtSStreamBuf&) = delete;
    KtSStreamBuf& operator=(const KtSStreamBuf&) = delete;

    // The text written so far, zero-terminated; valid until the next write.
    const char* str();
    size_t size() const { return mSize; }
    // Characters of an input buffer read so far.
    size_t consumed() const { return size_t(gptr() - eback()); }
    // Writes the put area to standard error (a debugging aid).
    void dump() const;

protected:
    int sync() override { return 0; }
    int_type underflow() override { return traits_type::eof(); }
    int_type overflow(int_type ch) override;

private:
    bool grow(int_type ch);

    char* mBuffer = nullptr;
    size_t mSize = 0;
    bool mAbortOnFailure = true;
};

class KtSStreamBase : public virtual std::ios {
protected:
    KtSStreamBase() { init(&mBuf); }
    explicit KtSStreamBase(const char* text)
        : mBuf(text)
    {
        init(&mBuf);
    }

    KtSStreamBuf mBuf;
};

// Collects text in memory; str() hands it out zero-terminated.
class KtOSStream : public KtSStreamBase, public std::ostream {
public:
    KtOSStream()
        : std::ostream(&mBuf)
    {
    }
    const char* str() { return mBuf.str(); }
    KtSStreamBuf* rdbuf() { return &mBuf; }
};

// Reads a caller's zero-terminated text in place, without copying it.
class KtISStream : public KtSStreamBase, public std::istream {
public:
    explicit KtISStream(const char* text)
        : KtSStreamBase(text)
        , std::istream(&mBuf)
    {
    }
    KtSStreamBuf* rdbuf() { return &mBuf; }
    size_t consumed() const { return mBuf.consumed(); }
};

// The message chain from top, in the printout format of the message list.
void KtMessagesToStr(KtStr& out, const KtMessage& top);

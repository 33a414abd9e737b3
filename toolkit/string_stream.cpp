#include "toolkit/string_stream.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

constexpr size_t kStep = 1024;

[[noreturn]] void abortWith(const char* text)
{
    std::cerr << text;
    std::cerr.flush();
    std::abort();
}

} // namespace

KtSStreamBuf::KtSStreamBuf()
{
    mBuffer = static_cast<char*>(std::malloc(kStep));
    if (mBuffer) {
        mSize = kStep;
        setp(mBuffer, mBuffer + mSize);
    }
}

KtSStreamBuf::KtSStreamBuf(const char* text)
{
    char* start = const_cast<char*>(text);
    setg(start, start, start + std::strlen(text));
}

KtSStreamBuf::~KtSStreamBuf() { std::free(mBuffer); }

bool KtSStreamBuf::grow(int_type ch)
{
    // The text runs from the block's start to the write position, wherever
    // the put area starts.
    size_t used = static_cast<size_t>(pptr() - mBuffer);
    // A fresh block and a copy, not realloc: the put area points into the old
    // block until setp below.
    // Doubling: a long text is copied a bounded number of times, where
    // fixed steps copied all of it at every step.
    char* bigger = nullptr;
    size_t newSize = mSize + (mSize > kStep ? mSize : kStep);
    if (newSize > mSize)
        bigger = static_cast<char*>(std::malloc(newSize));
    if (!bigger) {
        if (mAbortOnFailure)
            abortWith("\nUnable to increase stream buffer size, aborting.\n");
        return false;
    }
    std::memcpy(bigger, mBuffer, used);
    std::free(mBuffer);
    mBuffer = bigger;
    mSize = newSize;
    char* write = mBuffer + used;
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        *write++ = traits_type::to_char_type(ch);
    setp(write, mBuffer + mSize);
    return true;
}

KtSStreamBuf::int_type KtSStreamBuf::overflow(int_type ch)
{
    if (!mBuffer) {
        if (mAbortOnFailure)
            abortWith("\nUnable to allocate stream buffer, aborting.\n");
        return traits_type::eof();
    }
    if (pptr() < epptr()) {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
        return ch;
    }
    if (!grow(ch))
        return traits_type::eof();
    return traits_type::not_eof(ch);
}

const char* KtSStreamBuf::str()
{
    if (!mBuffer || pptr() == epptr())
        overflow(traits_type::eof());
    if (!mBuffer || pptr() == epptr())
        return "";
    *pptr() = '\0';
    return mBuffer;
}

void KtSStreamBuf::dump() const
{
    std::cerr << "Buffer is '";
    std::cerr.write(pbase(), pptr() - pbase());
    std::cerr << "'\n";
}

void KtMessagesToStr(KtStr& out, const KtMessage& top)
{
    KtOSStream os;
    os << top;
    out = os.str();
}

/*
 * Parses numbers and lines by looking at one buffered character at a time and taking it only when
 * it belongs to what is being read. A number is gathered as text in mToken and then converted
 * whole, so a lone sign or a bare exponent is refused. The end of input is kept in mEnded and
 * reaches the stream only when the scanner is destroyed, so while it lives callers have to go by
 * its results and not by the stream's state.
 */
#include "motion/stream_scanner.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using Traits = std::char_traits<char>;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The range from tab to carriage return includes the line feed, so a number is also found on a
// later line.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

KaStreamScanner::KaStreamScanner(std::istream& in)
    : mIn(in)
    , mBuf(in.good() ? in.rdbuf() : nullptr)
{
    if (!mBuf)
        mEnded = true;
}

KaStreamScanner::~KaStreamScanner()
{
    if (mEnded && mBuf)
        mIn.setstate(std::ios::eofbit);
}

int KaStreamScanner::peek()
{
    // Once ended, the buffer is not touched again, which also covers the null buffer of a stream
    // that was not good at the start.
    if (mEnded)
        return Traits::eof();
    int c = mBuf->sgetc();
    if (c == Traits::eof())
        mEnded = true;
    return c;
}

int KaStreamScanner::get()
{
    int c = peek();
    if (c != Traits::eof())
        mBuf->sbumpc();
    return c;
}

void KaStreamScanner::skipSpace()
{
    while (isSpace(peek()))
        mBuf->sbumpc();
}

void KaStreamScanner::takeNumber(bool fractional)
{
    mToken.clear();
    skipSpace();
    int c = peek();
    if (c == '+' || c == '-') {
        mToken.push_back(char(c));
        mBuf->sbumpc();
    }
    while (isDigit(peek()))
        mToken.push_back(char(get()));
    if (!fractional)
        return;
    if (peek() == '.') {
        mToken.push_back(char(get()));
        while (isDigit(peek()))
            mToken.push_back(char(get()));
    }
    c = peek();
    // Without a digit before it the exponent letter stays in the stream. After one it is taken
    // even if no digits follow, so "1e" is consumed and then refused by the conversion.
    if ((c == 'e' || c == 'E') && mToken.find_first_of("0123456789") != std::string::npos) {
        mToken.push_back(char(get()));
        c = peek();
        if (c == '+' || c == '-') {
            mToken.push_back(char(c));
            mBuf->sbumpc();
        }
        while (isDigit(peek()))
            mToken.push_back(char(get()));
    }
}

KaStreamScanner::Number KaStreamScanner::readDouble(double& value)
{
    takeNumber(true);
    const char* begin = mToken.data();
    const char* end = begin + mToken.size();
    // from_chars takes no '+'.
    if (begin != end && *begin == '+')
        ++begin;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    // from_chars reports too large and too small alike, and strtod tells them apart: 1e-400 is
    // kept as 0, 1e400 becomes infinity and is refused.
    if (ec == std::errc::result_out_of_range) {
        // Tiny values become 0 or subnormal, as strtod makes them.
        errno = 0;
        v = std::strtod(mToken.c_str(), nullptr);
        if (std::isinf(v))
            return kOutOfRange;
    } else if (ec != std::errc() || ptr != end) {
        return kNoNumber;
    }
    value = v;
    return kNumber;
}

KaStreamScanner::Number KaStreamScanner::readFloat(float& value)
{
    double v = 0.0;
    Number n = readDouble(v);
    if (n != kNumber)
        return n;
    // Tested as a double, because converting a value beyond the float range is undefined.
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        return kOutOfRange;
    value = float(v);
    return kNumber;
}

bool KaStreamScanner::readInt(int& value)
{
    takeNumber(false);
    const char* begin = mToken.data();
    const char* end = begin + mToken.size();
    if (begin != end && *begin == '+')
        ++begin;
    int v = 0;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end)
        return false;
    value = v;
    return true;
}

void KaStreamScanner::ignore(int n)
{
    for (int i = 0; i < n && get() != Traits::eof(); ++i) {
    }
}

bool KaStreamScanner::skipLine(int limit)
{
    if (peek() == Traits::eof())
        return false;
    for (int i = 0; i < limit; ++i) {
        int c = get();
        if (c == '\n' || c == Traits::eof())
            break;
    }
    return true;
}

bool KaStreamScanner::getLine(std::string& line)
{
    line.clear();
    if (peek() == Traits::eof())
        return false;
    for (;;) {
        int c = get();
        if (c == '\n' || c == Traits::eof())
            return true;
        line.push_back(char(c));
    }
}

bool KaReadBoundedLine(std::istream& in, std::string& line, int limit)
{
    line.clear();
    for (;;) {
        int c = in.get();
        if (c == Traits::eof())
            return !line.empty() && !in.bad();
        if (c == '\n')
            return true;
        // The line end is tested first, so a line of exactly limit characters passes.
        if (int(line.size()) == limit)
            return false;
        line.push_back(char(c));
    }
}

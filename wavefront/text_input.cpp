#include "wavefront/text_input.h"

#include "toolkit/message_list.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cfloat>

namespace {

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool KaWFInput::readKeyword(char (&keyword)[7])
{
    int n = 0;
    while (n < 6) {
        int c = peek();
        if (c == End) {
            keyword[n] = 0;
            return false;
        }
        if (KaWFIsSpace(c) || KaWFIsControl(c))
            break;
        keyword[n++] = char(c);
        mBuf->sbumpc();
    }
    keyword[n] = 0;
    return true;
}

void KaWFInput::skipLine()
{
    for (int n = 0; n < 80; ++n) {
        int c = get();
        if (c == End || c == '\n')
            return;
    }
}

bool KaWFInput::readLine(std::string& line)
{
    line.clear();
    int c = get();
    if (c == End)
        return false;
    while (c != End && c != '\n') {
        line += char(c);
        c = get();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void KaWFInput::skipBlanks()
{
    for (int c = peek(); c != '\n' && KaWFIsSpace(c); c = peek())
        skip();
}

void KaWFInput::skipWhite()
{
    while (KaWFIsSpace(peek()))
        skip();
}

bool KaWFInput::readWord(std::string& word)
{
    skipWhite();
    word.clear();
    for (int c = peek(); c != End && !KaWFIsSpace(c); c = peek()) {
        word += char(c);
        skip();
    }
    return !word.empty();
}

bool KaWFInput::readDouble(double& value)
{
    // The characters operator>> collects: sign, digits with one point, and
    // an exponent after a mantissa that has digits.
    char small[64];
    std::string big;
    int n = 0;
    auto take = [&]() {
        char c = char(mBuf->sbumpc());
        if (n < int(sizeof small))
            small[n++] = c;
        else {
            if (big.empty())
                big.assign(small, size_t(n));
            big += c;
        }
    };
    int c = peek();
    bool minus = false;
    if (c == '+' || c == '-') {
        minus = c == '-';
        mBuf->sbumpc();
        c = peek();
    }
    bool digits = false;
    while (isDigit(c)) {
        digits = true;
        take();
        c = peek();
    }
    if (c == '.') {
        take();
        c = peek();
        while (isDigit(c)) {
            digits = true;
            take();
            c = peek();
        }
    }
    if (digits && (c == 'e' || c == 'E')) {
        take();
        c = peek();
        if (c == '+' || c == '-') {
            if (c == '+')
                mBuf->sbumpc();
            else
                take();
            c = peek();
        }
        while (isDigit(c)) {
            take();
            c = peek();
        }
    }
    const char* first = big.empty() ? small : big.data();
    const char* last = big.empty() ? small + n : big.data() + big.size();
    if (!digits)
        return false;
    double v = 0;
    std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
        return false;
    value = minus ? -v : v;
    return true;
}

bool KaWFInput::readFloat(float& value)
{
    double v;
    if (!readDouble(v) || std::fabs(v) > double(FLT_MAX))
        return false;
    value = float(v);
    return true;
}

bool KaWFInput::readInt(int& value)
{
    int c = peek();
    bool minus = false;
    if (c == '+' || c == '-') {
        minus = c == '-';
        mBuf->sbumpc();
        c = peek();
    }
    if (!isDigit(c))
        return false;
    long long v = 0;
    bool overflow = false;
    while (isDigit(c)) {
        if (!overflow) {
            v = v * 10 + (c - '0');
            overflow = v > (long long)INT_MAX + 1;
        }
        mBuf->sbumpc();
        c = peek();
    }
    if (minus)
        v = -v;
    if (overflow || v > INT_MAX || v < INT_MIN)
        return false;
    value = int(v);
    return true;
}

KtStr KaWFCharText(int c)
{
    KtStr text;
    if (c >= 0x20 && c < 0x7f)
        text.format("'%c'", c);
    else if (c == KaWFInput::End)
        text = "end of input";
    else
        text.format("0x%02x", unsigned(c) & 0xff);
    return text;
}

bool KaWFRefuseControl(KaWFInput& in)
{
    int c = in.peek();
    if (c == '\t' || c == '\n' || c == '\r' || !KaWFIsControl(c))
        return false;
    KtPushError("Illegal character %s encountered on line %d.", KaWFCharText(c).c_str(), in.line());
    return true;
}

std::string KaWFTrim(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && KaWFIsSpace((unsigned char)text[a]))
        ++a;
    while (b > a && KaWFIsSpace((unsigned char)text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

bool KaWFReadName(KaWFInput& in, KtStr& name)
{
    std::string text;
    if (in.readLine(text))
        text = KaWFTrim(text);
    if (text.empty() && !in.readWord(text))
        return false;
    name = KtStr(text.c_str(), int(text.size()));
    return true;
}

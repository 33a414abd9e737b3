#include "toolkit/byte_order_mark.h"

#include <streambuf>

bool KtSkipByteOrderMark(std::istream& in)
{
    static const unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
    std::streambuf* buffer = in.rdbuf();
    if (!buffer || !in.good())
        return false;
    int matched = 0;
    while (matched < 3 && buffer->sgetc() == kMark[matched]) {
        buffer->sbumpc();
        ++matched;
    }
    if (matched == 3)
        return true;
    // A partial mark is text of its own: give back what was taken.
    while (matched > 0 && buffer->sungetc() != std::char_traits<char>::eof())
        --matched;
    if (matched > 0)
        in.setstate(std::ios::failbit);
    return false;
}

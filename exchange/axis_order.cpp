/*
 * Turns a three-letter axis text into axis numbers and back; every refused text pushes an error
 * and gives an empty array, so a caller tests for emptiness.
 */
#include "exchange/axis_order.h"

#include "toolkit/message_list.h"

#include <cctype>
#include <ostream>

KtArray<int> KaParseAxisOrder(const KtStr& text, const char* label)
{
    if (text.isNull() || text.length() != 3) {
        KtPushError("Invalid value for %s.", label);
        return {};
    }
    KtArray<int> order(3);
    bool seen[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        // std::toupper is defined for unsigned char values and EOF alone, so a negative char is
        // converted first.
        int c = std::toupper((unsigned char)text.c_str()[i]);
        if (c < 'X' || c > 'Z') {
            KtPushError("Invalid axis specification.");
            return {};
        }
        if (seen[c - 'X']) {
            KtPushError("Duplicate %c axis specified in value for %s.", char(std::tolower(c)), label);
            return {};
        }
        seen[c - 'X'] = true;
        // "zxy" gives 3, 1, 2.
        order[i] = c - 'X' + 1;
    }
    return order;
}

void KaWriteAxisOrder(std::ostream& os, const KtArray<int>& order)
{
    for (int axis : order)
        if (axis >= 1 && axis <= 3)
            os << char('x' + axis - 1);
}

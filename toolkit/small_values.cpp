/*
 * Writes an axis name after two comparisons, without an error case.
 */
#include "toolkit/small_values.h"

std::ostream& operator<<(std::ostream& os, KtAxis axis)
{
    return os << (axis == XAxis ? "XAxis" : axis == YAxis ? "YAxis" : "ZAxis");
}

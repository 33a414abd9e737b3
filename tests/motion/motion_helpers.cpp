/*
 * Converts between a plain list of floats and a frame, where index i of both stands for variable i
 * + 1.
 */
#include "tests/motion/motion_helpers.h"

KaFrame FrameOf(const std::vector<float>& values)
{
    KaFrame f(1, int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        f.values[int(i)].value = values[i];
    return f;
}

std::vector<float> ValuesOf(const KaFrame& frame)
{
    std::vector<float> v;
    for (const KaVar& x : frame.values)
        v.push_back(x.value);
    return v;
}

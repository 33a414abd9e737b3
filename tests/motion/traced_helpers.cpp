/*
 * Builds motions one frame per id, storing the id twice: as the frame's id and in values[0]. Ids
 * reads back the first and Origins the second, so they differ once an edit renumbers frames.
 */
#include "tests/motion/traced_helpers.h"

namespace {

void appendTraced(KaMotion& m, int id)
{
    KaFrame f(id, 1);
    f.values[0].value = float(id);
    m.appendFrame(f);
}

} // namespace

KaMotion Traced(std::initializer_list<int> ids)
{
    KaMotion m;
    for (int id : ids)
        appendTraced(m, id);
    return m;
}

// Both ends count; first above last gives an empty motion.
KaMotion Span(int first, int last)
{
    KaMotion m;
    for (int id = first; id <= last; ++id)
        appendTraced(m, id);
    return m;
}

std::vector<int> Ids(const KaMotion& motion)
{
    std::vector<int> ids;
    for (int i = 0; i < motion.frameCount(); ++i)
        ids.push_back(motion.frame(i)->id);
    return ids;
}

std::vector<int> Origins(const KaMotion& motion)
{
    std::vector<int> ids;
    for (int i = 0; i < motion.frameCount(); ++i)
        ids.push_back(int(motion.frame(i)->values[0].value));
    return ids;
}

#include "motion/frame_blend.h"

#include "motion/motion.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest frame id of the system-variable files.
const int kMaxFrameId = 10000000;
const int kEaseTableSize = 100;

} // namespace

int KaMotion::appendFrameRange(const KaMotion& source, int first, int last)
{
    // By index, so that frames sharing an id are each taken once.
    for (int i = source.frameIndex(first); i < source.frameCount(); ++i) {
        const KaFrame& frame = *source.frame(i);
        if (frame.id > last)
            return frame.id;
        appendFrame(frame);
    }
    return -1;
}

void KaAppendRenumberedFrames(int& srcId, const KaMotion& source, int& dstId, KaMotion& destination)
{
    if (srcId == -1)
        return;
    for (int i = source.frameIndex(srcId); i < source.frameCount(); ++i) {
        KaFrame copy(*source.frame(i));
        copy.id = dstId;
        destination.appendFrame(copy);
        if (i + 1 < source.frameCount())
            dstId += source.frame(i + 1)->id - source.frame(i)->id;
    }
    srcId = -1;
}

void KaResampleMotion(KaMotion& destination, const KaMotion& source, float a, float b)
{
    if (source.frameCount() == 0)
        return;
    float r = b / a;
    int lastId = source.frame(source.frameCount() - 1)->id;
    // Output ids run to about lastId / r.
    if (!(r > 0.0f) || !std::isfinite(r) || (double(lastId) + 0.5) / r > kMaxFrameId) {
        gMessageList.pushError("Unable to resample a motion by the ratio %g / %g.", double(b), double(a));
        return;
    }
    for (int d = 1;; ++d) {
        int e = int(double(float(d) * r) + 0.5);
        if (e > lastId)
            break;
        if (e <= 0)
            continue;
        if (const KaFrame* frame = source.findFrame(e)) {
            KaFrame copy(*frame);
            copy.id = d;
            destination.insertFrame(copy);
        }
    }
}

int KaCountInBetweenFrames(int from, int to, float startSpeed, float endSpeed)
{
    float span = float(to - (long long)from) / ((startSpeed + endSpeed) * 0.5f);
    double count = double(span) + 1.5;
    if (!std::isfinite(count) || std::fabs(count) > kMaxFrameId) {
        gMessageList.pushError("Unable to count the frames from %d to %d at speeds %g and %g.", from, to,
                               double(startSpeed), double(endSpeed));
        return 0;
    }
    return int(count);
}

bool KaMakeEaseCurve(KtInterpFloatArrayCurve& curve, int keyA, int keyB, int count, float startSpeed,
                     float endSpeed)
{
    if (keyA == keyB) {
        gMessageList.pushError("Unable to ease between a key frame and itself (%d).", keyA);
        return false;
    }
    if (count < 2) {
        gMessageList.pushError("Unable to ease over fewer than two frames (%d).", count);
        return false;
    }
    float D = float(keyB - (long long)keyA);
    float E = float(count - 1);
    float vs = startSpeed, ve = endSpeed;
    float f = (-2.0f * D / E + vs + ve) / E;
    float g = 3.0f * D / E - 2.0f * vs - ve;
    KtDArray<float>& table = curve.table;
    table.resize(kEaseTableSize);
    table[0] = 1.0f;
    table[kEaseTableSize - 1] = 0.0f;
    for (int i = 1; i < kEaseTableSize - 1; ++i) {
        float s = float(i) * E / float(kEaseTableSize - 1);
        float h = ((f * s + g) * s / E + vs) * s;
        if (h < 0.0f)
            h = 0.0f;
        table[i] = 1.0f - std::min(D, h) / D;
    }
    return true;
}

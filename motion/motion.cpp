/*
 * Keeps a motion's frames as owned pointers in a table sorted by ascending id, and answers id
 * questions by binary search over it. Lookups, stepping, run and gap queries go through
 * lowerBound, which lands on the first of several frames sharing an id. The searches hold only
 * while the order does, and appendFrame and shiftFrameIds leave that order to their caller. Frame
 * storage passes through insertAt, except in assignment, which fills a resized table itself.
 * Sub-frame assignment walks the table in order and rewrites the fractions of one timecode stream,
 * and rates are kept as text properties.
 */
#include "motion/motion.h"

#include "toolkit/timecode.h"
#include "toolkit/tree_set.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int64_t kMotionMarker = 0x987654;

// Leaves rate untouched when it returns false, so a caller can preset a default.
bool readRate(const KaPropertyMap& properties, const char* key, float& rate)
{
    auto it = properties.find(KtStr(key));
    if (it == properties.end())
        return false;
    float v;
    // The negated comparison also rejects NaN, which a plain v < 0.001f would let through; the
    // FLT_MAX test rejects infinity.
    if (!it->second.toFloat(v, false) || !(v >= 0.001f) || v > FLT_MAX)
        return false;
    rate = v;
    return true;
}

} // namespace

KaMotion::KaMotion()
    : mMarker(kMotionMarker)
{
}

KaMotion::KaMotion(int sysVarCount, int frameCount)
    : mMarker(kMotionMarker)
{
    KaFrame zero(0, sysVarCount);
    for (int i = 1; i <= frameCount; ++i) {
        zero.id = i;
        insertFrame(zero);
    }
    // Set after the loop so that the count also holds when frameCount is zero and no frame was
    // appended.
    mSysVarCount = sysVarCount;
}

KaMotion::KaMotion(const KaMotion& other)
    : mMarker(kMotionMarker)
    , mFormat(other.mFormat)
{
    *this = other;
}

KaMotion& KaMotion::operator=(const KaMotion& other)
{
    // Without this test clear() would delete the very frames about to be copied.
    if (this == &other)
        return *this;
    clear();
    mSysVarCount = other.mSysVarCount;
    mFormat = other.mFormat;
    mProperties = other.mProperties;
    mFrames.reallocate(other.mFrames.count());
    for (int i = 0; i < other.mFrames.count(); ++i)
        mFrames[i] = new KaFrame(*other.mFrames[i]);
    return *this;
}

KaMotion::~KaMotion()
{
    clear();
    mMarker = 0;
}

void KaMotion::clear()
{
    for (KaFrame* f : mFrames)
        delete f;
    mFrames.clear();
    mSysVarCount = 0;
    delete mReadIds;
    mReadIds = nullptr;
}

bool KaMotion::operator==(const KaMotion& other) const
{
    if (mFrames.count() != other.mFrames.count() || mSysVarCount != other.mSysVarCount)
        return false;
    for (int i = 0; i < mFrames.count(); ++i)
        if (*mFrames[i] != *other.mFrames[i])
            return false;
    return true;
}

void KaMotion::setSysVarCount(int n)
{
    // Resizes the stored frames too, so that their value counts stay in step with mSysVarCount.
    for (KaFrame* f : mFrames)
        f->setSysVarCount(n);
    mSysVarCount = n;
}

// Index of the first frame whose id is not below the given one, or the frame count when there is
// none. For ids 3, 5, 5, 9, id 5 gives 1, id 6 gives 3 and id 10 gives 4.
int KaMotion::lowerBound(int id) const
{
    int lo = 0, hi = mFrames.count();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (mFrames[mid]->id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

KaFrame* KaMotion::searchFrame(int id, int& index) const
{
    // The index is set on a miss as well, to the place where the id would belong.
    index = lowerBound(id);
    if (index < mFrames.count() && mFrames[index]->id == id)
        return mFrames[index];
    return nullptr;
}

KaFrame* KaMotion::findFrame(int id) const
{
    int index;
    return searchFrame(id, index);
}

int KaMotion::nextFrameId(int id, int steps) const
{
    if (steps == 0)
        return id;
    int l = lowerBound(id);
    if (l == mFrames.count())
        return -1;
    // For an absent id the lower bound is already one step ahead, hence the 1 taken off. With ids
    // 1, 3, 5, one step from 2 gives 3 and one step from 3 gives 5. Steps count table places, so a
    // frame sharing the id is a step of its own.
    long long pos = (long long)l + steps - (mFrames[l]->id == id ? 0 : 1);
    if (pos >= mFrames.count())
        return -1;
    return mFrames[int(pos)]->id;
}

int KaMotion::previousFrameId(int id, int steps) const
{
    if (steps == 0)
        return id;
    // No correction for absent ids is needed here, since the place before the lower bound holds a
    // smaller id either way.
    long long pos = (long long)lowerBound(id) - steps;
    if (pos < 0)
        return -1;
    return mFrames[int(pos)]->id;
}

int KaMotion::nearestFrameId(int id, int direction) const
{
    if (findFrame(id))
        return id;
    int p = previousFrameId(id, 1);
    int n = nextFrameId(id, 1);
    // With both neighbours missing, as in an empty motion, this returns -1.
    if (n == -1)
        return p;
    if (p == -1)
        return n;
    // Widened so that the distance between ids far apart cannot overflow an int.
    long long below = (long long)id - p, above = (long long)n - id;
    if (below != above)
        return below > above ? n : p;
    if (direction == 0)
        return n;
    if (direction == 1)
        return p;
    std::fputs("Invalid search direction.\n", stderr);
    std::abort();
}

int KaMotion::countFrames(int firstId, int lastId) const
{
    int n = 0;
    for (int i = lowerBound(firstId); i < mFrames.count() && mFrames[i]->id <= lastId; ++i)
        ++n;
    return n;
}

int KaMotion::frameIndex(int id) const { return lowerBound(id); }

int KaMotion::lastIdOfRun(int id) const
{
    int i = lowerBound(id);
    if (i >= mFrames.count())
        return id;
    int last = mFrames[i]->id;
    // Equal ids continue the run as well as consecutive ones: ids 4, 5, 5, 6, 9 starting from 4
    // give 6.
    for (++i; i < mFrames.count() && (long long)mFrames[i]->id <= (long long)last + 1; ++i)
        last = mFrames[i]->id;
    return last;
}

// The result is greater than id even if id itself is free. With ids 4, 5, 6, 9, id 4 gives 7, just
// past the run, and id 7 gives 8.
int KaMotion::nextFreeId(int id) const
{
    int n = nextFrameId(id, 1);
    if (n == -1 || (long long)n > (long long)id + 1)
        return id + 1;
    return lastIdOfRun(n) + 1;
}

void KaMotion::insertAt(int index, KaFrame* frame)
{
    int old = mFrames.count();
    mFrames.reallocate((long long)old + 1);
    // Fetched after the reallocation, which may move the table.
    KaFrame** items = mFrames.items();
    std::memmove(items + index + 1, items + index, sizeof(KaFrame*) * std::size_t(old - index));
    items[index] = frame;
}

// Does not compare ids: the caller must pass one not below the last. The first frame stored in an
// empty motion fixes its variable count.
KaFrame* KaMotion::appendFrame(const KaFrame& frame)
{
    KaFrame* stored;
    if (mFrames.count() == 0) {
        stored = new KaFrame;
        *stored = frame;
        mSysVarCount = frame.sysVarCount();
    } else {
        stored = new KaFrame(frame);
    }
    insertAt(mFrames.count(), stored);
    return stored;
}

KaFrame* KaMotion::insertFrame(const KaFrame& frame)
{
    int n = nextFrameId(frame.id, 1);
    if (mFrames.count() == 0 || n == -1)
        return appendFrame(frame);
    KaFrame* stored = new KaFrame(frame);
    insertAt(lowerBound(n), stored);
    return stored;
}

KaFrame* KaMotion::replaceFrame(const KaFrame& frame)
{
    // Overwrites in place, so pointers to the stored frame stay valid; with no such id nothing is
    // stored and null is returned.
    KaFrame* existing = findFrame(frame.id);
    if (existing)
        *existing = frame;
    return existing;
}

// Both end ids must be present, or nothing happens. The frames are not sorted again, so the offset
// must not carry them past their neighbours: with ids 1, 2, 5, moving 2 by 2 is fine, but by 4
// would put 6 before 5 and mislead the searches.
void KaMotion::shiftFrameIds(int firstId, int lastId, int offset)
{
    int first, last;
    if (offset == 0 || !searchFrame(firstId, first) || !searchFrame(lastId, last) || last < first)
        return;
    for (int i = first; i <= last; ++i)
        mFrames[i]->id += offset;
}

void KaMotion::collectTimecodeStreams(std::set<KtStr>& streams) const
{
    streams.insert(KtStr(kKaMasterStream));
    for (const KaFrame* f : mFrames)
        f->collectTimecodeStreams(streams);
}

bool KaMotion::hasTimecodeStream(const KtStr& stream) const
{
    // The collected set contains the master stream even if no frame has a master timecode, so the
    // frames themselves must be asked.
    if (stream == kKaMasterStream) {
        for (const KaFrame* f : mFrames)
            if (!f->masterTimecode.isNull())
                return true;
        return false;
    }
    std::set<KtStr> streams;
    collectTimecodeStreams(streams);
    return streams.count(stream) > 0;
}

void KaMotion::assignSubFrames(const KtStr& stream)
{
    // Pass 1: the average number of frames per timecode, leaving out the
    // first run and the one still open at the end, which may be cut short.
    int start = -1, total = 0, runs = 0;
    bool firstRun = true;
    int startPacked = 0;
    for (int i = 0; i < mFrames.count(); ++i) {
        int packed;
        float fraction;
        if (mFrames[i]->getTimecode(stream, packed, fraction)) {
            if (start == -1) {
                start = i;
                startPacked = packed;
            } else if (packed != startPacked) {
                if (firstRun) {
                    firstRun = false;
                } else {
                    total += i - start;
                    runs += 1;
                }
                start = i;
                startPacked = packed;
            }
        } else if (start != -1) {
            // A frame without a timecode closes the current run, which is counted, and -1 lets the
            // next timecode open a new one.
            total += i - start;
            runs += 1;
            start = -1;
        }
    }
    // Unbroken timecodes need at least three runs to give an average; with fewer the fractions
    // stay as they are.
    if (runs == 0)
        return;

    // Pass 2: at an average of 4 frames per timecode the step is 0.25 and x starts at 0.125,
    // giving 0.125, 0.375, 0.625, 0.875. The next frame reaches 1.125, and its new timecode brings
    // that back to 0.125.
    float step = 1.0f / (float(total) / float(runs));
    float x = step * 0.5f;
    int previous = KtPackTimecodeParts(0, 0, 0, 0, 0);
    bool first = true;
    for (KaFrame* f : mFrames) {
        int packed;
        float fraction;
        if (!f->getTimecode(stream, packed, fraction))
            continue;
        if (!first && packed != previous)
            x = x - 1.0f;
        first = false;
        // The timecode changed sooner than predicted, so the step grows by half the shortfall: a
        // run of only 3 frames at step 0.25 leaves x at -0.125 and makes the step 0.3125.
        if (x <= 0.0f) {
            step = step + 0.5f * std::fabs(x);
            x = 0.01f;
        } else if (x >= 1.0f) {
            // The timecode lasted longer than predicted: a fifth frame at 1.125 cuts the step from
            // 0.25 to 0.1875. Both clamps keep the stored fraction strictly between 0 and 1.
            step = step - 0.5f * (x - 1.0f);
            x = 0.99f;
        }
        previous = packed;
        f->setTimecode(stream, previous, x);
        x = x + step;
    }
}

void KaMotion::assignAllSubFrames()
{
    std::set<KtStr> streams;
    collectTimecodeStreams(streams);
    for (const KtStr& s : streams)
        assignSubFrames(s);
}

KtStr KaMotion::getProperty(const KtStr& key) const
{
    // Uses find because indexing would add an entry for a missing key.
    auto it = mProperties.find(key);
    return it == mProperties.end() ? KtStr("") : it->second;
}

bool KaMotion::getFrameRate(float& rate) const { return readRate(mProperties, "FRAME_RATE", rate); }

bool KaMotion::getTimecodeRate(float& rate) const { return readRate(mProperties, "TIMECODE_RATE", rate); }

void KaMotion::setFrameRate(float rate)
{
    if (rate <= 0.0f)
        removeFrameRate();
    else
        mProperties[KtStr("FRAME_RATE")] = KtStr().format("%f", double(rate));
}

// Unlike setFrameRate, a rate of zero or less is stored and not taken as a removal; readRate then
// refuses it.
void KaMotion::setTimecodeRate(float rate) { mProperties[KtStr("TIMECODE_RATE")] = KtStr().format("%f", double(rate)); }

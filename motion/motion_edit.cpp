/*
 * Edits a motion's array of frame pointers: deleting, cropping, renumbering, reversing, copying,
 * appending and merging. The code leans on the array being ascending by id: deletion walks frames
 * and ids side by side, and merging zips two arrays together. The deletions all feed one shared
 * walk, deleteListed, through an id sequence that is either a given array or a computed range. The
 * motion owns its frames, so dropping one means deleting it; filling another motion copies frames,
 * while merging moves them over. Shifted ids are worked out in long long and clamped to int when
 * stored.
 */
#include "motion/motion_edit.h"

#include "toolkit/message_list.h"
#include "toolkit/timecode.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

int SaturatedInt(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

// The bounds are tested before the cast because converting an out-of-range double to int is
// undefined.
int SaturatedInt(double v) { return v >= double(INT_MAX) ? INT_MAX : v <= double(INT_MIN) ? INT_MIN : int(v); }

// A sorted id list held in an array.
class ListedIds {
public:
    explicit ListedIds(const KtArray<int>& ids)
        : mIds(ids)
    {
    }
    long long count() const { return mIds.count(); }
    long long at(long long i) const { return mIds[int(i)]; }
    // The first position from i on whose id is at least e.
    long long firstAtLeast(long long i, long long e) const
    {
        while (i < count() && at(i) < e)
            ++i;
        return i;
    }

private:
    // Borrowed, not copied: the array must outlive this object, which holds in deleteFrames, where
    // the object is a temporary of one call.
    const KtArray<int>& mIds;
};

// The ids lo, lo + step, ... up to hi, never materialised, so that a wide
// range costs no memory and the walk skips over runs without frames.
class SteppedIds {
public:
    SteppedIds(long long lo, long long hi, long long step)
        : mLo(lo)
        , mStep(step)
    {
        mCount = hi < lo ? 0 : (hi - lo) / step + 1;
    }
    long long count() const { return mCount; }
    long long at(long long i) const { return mLo + i * mStep; }
    long long firstAtLeast(long long i, long long e) const
    {
        // Rounds up to the next id in the sequence: from 3 in steps of 2, e = 8 gives (8 - 3 + 1)
        // / 2 = 3, the position of id 9. The result is never behind i and stops at mCount, the end
        // position.
        long long j = e <= mLo ? 0 : (e - mLo + mStep - 1) / mStep;
        return std::min(std::max(i, j), mCount);
    }

private:
    long long mLo, mStep, mCount;
};

} // namespace

int KaMotionMemorySize(int sysVarCount, int frameCount)
{
    // Multiplied as doubles so that large counts cannot overflow before the clamp: 10 variables
    // and 100 frames give 4 x 100 x 17 = 6800.
    return SaturatedInt(4.0 * frameCount * (double(sysVarCount) + 7.0));
}

// Deletes the frames whose ids are in the ascending sequence and, with renumber, closes the gaps
// left by the listed ids, including those that had no frame. Returns how many listed ids were
// passed, not how many frames went. Frames 1, 2, 3, 5, 6 with ids 2, 4 and renumber: 2 is deleted,
// 3 becomes 2, then 4 is passed, so 5 and 6 become 3 and 4; the result is 2 although one frame was
// deleted.
template <class IdSequence> int KaMotion::deleteListed(const IdSequence& ids, bool renumber)
{
    long long n = ids.count();
    if (n == 0)
        return 0;
    int c = nearestFrameId(SaturatedInt(ids.at(0)), 0);
    if (c == -1)
        return 0;
    long long i = 0;
    int k = frameIndex(c);
    int count = mFrames.count();
    int deleted = 0;
    while (k < count && i < n) {
        long long e = mFrames[k]->id;
        if (e > ids.at(i)) {
            // Listed ids without a frame: each is passed in turn while the
            // frame waits for the next one.
            i = ids.firstAtLeast(i, e);
        } else if (e == ids.at(i)) {
            // One listed id takes one frame; a further frame with the same id is kept unless the
            // list repeats that id.
            ++i;
            delete mFrames[k];
            mFrames[k] = nullptr;
            ++deleted;
            ++k;
        } else {
            // The i ids passed so far lie below this frame's id, so closing their gaps lowers it
            // by i.
            if (renumber)
                mFrames[k]->id = SaturatedInt(e - i);
            ++k;
        }
    }
    // The walk ends once the ids run out; the frames it did not reach still have to shift by the
    // full count.
    if (renumber && i > 0)
        for (int j = k; j < count; ++j)
            mFrames[j]->id = SaturatedInt(mFrames[j]->id - i);
    if (deleted > 0) {
        // Closes up the null slots in place. The write position never overtakes the read position,
        // so no pointer is lost and the order stays.
        int kept = 0;
        for (int j = 0; j < count; ++j)
            if (mFrames[j])
                mFrames[kept++] = mFrames[j];
        mFrames.reallocate(kept);
    }
    return SaturatedInt(i);
}

int KaMotion::deleteFrames(const KtArray<int>& sortedIds, bool renumber)
{
    return deleteListed(ListedIds(sortedIds), renumber);
}

int KaMotion::deleteFrame(int id, bool renumber) { return deleteListed(SteppedIds(id, id, 1), renumber); }

int KaMotion::deleteOddFrames(int first, int last, bool renumber)
{
    // Widened so that stepping past the int limits cannot overflow. The ends move inwards to odd
    // ids: 2 to 8 becomes 3, 5, 7, while 4 to 4 becomes 5 to 3, an empty sequence.
    long long lo = first, hi = last;
    if (lo % 2 == 0)
        ++lo;
    if (hi % 2 == 0)
        --hi;
    return deleteListed(SteppedIds(lo, hi, 2), renumber);
}

int KaMotion::deleteEvenFrames(int first, int last, bool renumber)
{
    long long lo = first, hi = last;
    // Tested against 0 rather than 1 because the remainder of a negative odd number is -1.
    if (lo % 2 != 0)
        ++lo;
    if (hi % 2 != 0)
        --hi;
    return deleteListed(SteppedIds(lo, hi, 2), renumber);
}

int KaMotion::deleteEveryNthFrame(int a, int b, int step, bool renumber)
{
    // The ends may come in either order and counting starts at the smaller: 10, 1 with step 3
    // lists 1, 4, 7, 10. A step below 1 counts as 1, which also keeps SteppedIds from dividing by
    // zero.
    return deleteListed(SteppedIds(std::min(a, b), std::max(a, b), std::max(step, 1)), renumber);
}

int KaMotion::cropFrames(int a, int b, bool renumber)
{
    if (mFrames.count() == 0)
        return 0;
    long long lo = std::min(a, b), hi = std::max(a, b);
    // The tail first, so that renumbering the head cannot move frames into
    // the tail's ids.
    int tail = deleteListed(SteppedIds(hi + 1, mFrames[mFrames.count() - 1]->id, 1), renumber);
    // Empty when lo is 1 or less. Cropping frames 1 to 8 to 3 to 5 removes 6 to 8, then 1 and 2,
    // and returns 5; with renumber the kept frames become 1 to 3.
    int head = deleteListed(SteppedIds(1, lo - 1, 1), renumber);
    return SaturatedInt((long long)tail + head);
}

void KaMotion::changeFrameId(int id, int newId)
{
    KaFrame* found = findFrame(id);
    if (!found)
        return;
    // Copied by value because deleteFrame frees the found frame. Going through delete and insert,
    // not a plain id assignment, lets the frame change its place in the array.
    KaFrame copy(*found);
    deleteFrame(id, false);
    copy.id = newId;
    insertFrame(copy);
}

// Gives new ids by position or by distance from first. With frames 10 and 12, first 10 and new ids
// 20, 21, 22, position gives 20 and 21, distance gives 20 and 22. Frames are not moved, so the new
// ids must keep the array ascending.
void KaMotion::renumberFrames(int first, int last, const KtArray<int>& newIds, bool byPosition)
{
    if (byPosition) {
        int f, l;
        // By position, both ends must have a frame; otherwise nothing changes.
        if (!searchFrame(first, f) || !searchFrame(last, l) || l < f)
            return;
        for (int i = f; i <= l && i - f < newIds.count(); ++i)
            mFrames[i]->id = newIds[i - f];
        return;
    }
    // The range shrinks to the frames it holds: a missing first gives way to the next frame, a
    // missing last to the previous one, and -1 means there is none.
    int f = findFrame(first) ? first : nextFrameId(first, 1);
    if (f == -1 || last < f)
        return;
    int l = findFrame(last) ? last : previousFrameId(last, 1);
    if (l == -1)
        return;
    // Looked up before the loop, since the loop changes the ids that the lookup depends on.
    int end = frameIndex(l);
    for (int i = frameIndex(f); i <= end && i < mFrames.count(); ++i) {
        long long slot = (long long)mFrames[i]->id - first;
        if (slot >= 0 && slot < newIds.count())
            mFrames[i]->id = newIds[int(slot)];
    }
}

void KaMotion::reverseFrames(int first, int last)
{
    int fId = findFrame(first) ? first : nextFrameId(first, 1);
    int lId = findFrame(last) ? last : previousFrameId(last, 1);
    if (fId == -1 || lId == -1)
        return;
    int f = frameIndex(fId), l = frameIndex(lId);
    if (l < f)
        return;
    // Ids are mirrored within the requested range, not within the frames found: for 1 to 10, frame
    // 3 becomes 8. Swapping the pointers as well keeps the array ascending.
    long long mirror = (long long)first + last;
    for (; f <= l; ++f, --l) {
        std::swap(mFrames[f], mFrames[l]);
        mFrames[f]->id = SaturatedInt(mirror - mFrames[f]->id);
        // A middle frame meets itself; mirroring it twice would restore its old id.
        if (l != f)
            mFrames[l]->id = SaturatedInt(mirror - mFrames[l]->id);
    }
}

void KaMotion::copyFrames(KaMotion& destination, int first, int last) const
{
    int f = findFrame(first) ? first : nextFrameId(first, 1);
    if (f == -1)
        return;
    int l = findFrame(last) ? last : previousFrameId(last, 1);
    if (l == -1 || l < f)
        return;
    // Copied before the destination lets go of its frames: it may be this.
    KtDArray<KaFrame*> copies;
    copies.reallocate(countFrames(f, l));
    int start = frameIndex(f);
    for (int i = 0; i < copies.count(); ++i)
        copies[i] = new KaFrame(*mFrames[start + i]);
    for (KaFrame* frame : destination.mFrames)
        delete frame;
    destination.mFrames = std::move(copies);
    destination.mSysVarCount = mSysVarCount;
}

void KaMotion::copyFramesInto(KaMotion& destination, int first, int last) const
{
    // Unlike copyFrames, this needs a frame at both ends and keeps the destination's other frames,
    // overwriting those with matching ids.
    int f, l;
    if (!searchFrame(first, f) || !searchFrame(last, l) || l < f)
        return;
    for (int i = f; i <= l; ++i) {
        const KaFrame& frame = *mFrames[i];
        if (KaFrame* existing = destination.findFrame(frame.id))
            *existing = frame;
        else
            destination.insertFrame(frame);
    }
}

void KaMotion::appendMotion(const KaMotion& other, int firstNewId)
{
    // Fixed before the loop so that appending a motion to itself copies just the frames it started
    // with.
    int n = other.mFrames.count();
    if (n == 0)
        return;
    if (mFrames.count() == 0)
        mSysVarCount = other.mSysVarCount;
    // One offset for the whole motion keeps its gaps: ids 5, 6, 9 with firstNewId 11 become 11,
    // 12, 15. Since frames go to the end unsorted, firstNewId should exceed the last id here.
    long long offset = (long long)firstNewId - other.mFrames[0]->id;
    for (int i = 0; i < n; ++i) {
        KaFrame* copy = new KaFrame(*other.mFrames[i]);
        copy->id = SaturatedInt(copy->id + offset);
        insertAt(mFrames.count(), copy);
    }
}

int KaMotion::appendMotion(const KaMotion& other)
{
    int firstNewId = mFrames.count() == 0 ? 1 : SaturatedInt(mFrames[mFrames.count() - 1]->id + 1LL);
    appendMotion(other, firstNewId);
    return firstNewId;
}

void KaMotion::mergeMotion(KaMotion& other)
{
    if (&other == this || other.mFrames.count() == 0)
        return;
    int a = mFrames.count(), b = other.mFrames.count();
    KtDArray<KaFrame*> merged;
    merged.reallocate((long long)a + b);
    int i = 0, j = 0, k = 0;
    while (i < a || j < b) {
        // On equal ids the other motion's frame goes first and both stay: 1, 3 merged with 3, 4
        // gives four frames.
        if (j < b && (i == a || other.mFrames[j]->id <= mFrames[i]->id))
            merged[k++] = other.mFrames[j++];
        else
            merged[k++] = mFrames[i++];
    }
    mFrames = std::move(merged);
    // The frames now belong to this motion; the other must give up its pointers or they would be
    // deleted twice.
    other.mFrames.clear();
    mSysVarCount = mFrames[0]->sysVarCount();
}

KaMotion::KaMotion(const KaAnalyzedFrame& frame)
    : KaMotion()
{
    putAnalyzedFrame(frame);
}

void KaMotion::putAnalyzedFrame(const KaAnalyzedFrame& analyzed)
{
    int m = analyzed.values.count();
    KaFrame made(analyzed.id, analyzed.values);
    if (mFrames.count() == 0) {
        // The first frame decides the variable count that later ones must match.
        insertAt(0, new KaFrame(made));
        mSysVarCount = m;
        return;
    }
    if (m != mSysVarCount) {
        gMessageList.pushError("The shipped analyzed frame's number of system variables (%d) does not match the "
                               "current motion's number of system variables (%d).",
            m, mSysVarCount);
        return;
    }
    int index;
    if (KaFrame* existing = searchFrame(analyzed.id, index)) {
        // Just the values are overwritten, so whatever else the existing frame carries survives.
        for (int k = 0; k < m && k < existing->values.count(); ++k)
            existing->values[k].value = analyzed.values[k];
        return;
    }
    insertAt(index, new KaFrame(made));
}

void KaMotion::collectMissingIds(KtArray<int>& ids, int first, int last) const
{
    if (first == last || last < first || !findFrame(first) || !findFrame(last))
        return;
    // The highest id dealt with so far. Frames 1, 4, 6 searched from 1 to 6 yield 2 and 3 at frame
    // 4, and 5 after the loop. Results are appended to what ids already holds.
    int next = first;
    for (int i = frameIndex(first); i < mFrames.count() && mFrames[i]->id < last; ++i) {
        for (int id = next + 1; id < mFrames[i]->id; ++id)
            ids.append(id);
        next = std::max(next, mFrames[i]->id);
    }
    for (int id = next + 1; id < last; ++id)
        ids.append(id);
}

// Takes the first frame at or after the start and the last at or before the end, skipping frames
// without a timecode. If the window falls between two neighbouring frames, the pair comes back
// with the later frame first.
std::optional<std::pair<int, int>> KaMotion::findTimecodeRange(int startTimecode, int endTimecode) const
{
    int firstId = -1, lastId = -1;
    bool firstFound = false, lastFound = false;
    for (const KaFrame* frame : mFrames) {
        if (frame->masterTimecode.isNull())
            continue;
        int tc = frame->masterTimecode.value();
        if (!firstFound && KtCompareTimecodes(tc, startTimecode) >= 0) {
            firstId = frame->id;
            firstFound = true;
        }
        if (KtCompareTimecodes(tc, endTimecode) <= 0) {
            lastId = frame->id;
            lastFound = true;
        }
    }
    if (!firstFound || !lastFound)
        return std::nullopt;
    return std::make_pair(firstId, lastId);
}

void KaMotion::removeTag(const KtStr& name)
{
    for (KaFrame* frame : mFrames)
        frame->tags.set(name, KtStr());
}

void KaMotion::remapSysVars(const KtArray<int>& ids)
{
    for (KaFrame* frame : mFrames)
        frame->remapValues(ids);
    mSysVarCount = ids.count();
}

// One frame's share of KaMotionMemorySize: 28 + 4n equals 4 x (n + 7), so 10 variables take 68
// bytes.
int KaMotion::frameMemorySize() const { return SaturatedInt(28 + 4LL * mSysVarCount); }

int KaMotion::memorySize() const { return KaMotionMemorySize(mSysVarCount, mFrames.count()); }

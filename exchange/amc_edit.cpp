/*
 * Finds, removes, renumbers and edits the samples and header entries of a motion held in memory.
 * Samples are addressed by their number, not their position, and a search that finds nothing gives
 * -1 or a null pointer. Header entries are addressed by name, where a null name stands for the
 * global entry, and the global setters tell whether they changed anything. The position of a
 * timecode spec in the header is also the index of its value in a sample's timecodes, and the
 * timecode methods rely on that pairing.
 */
#include "exchange/amc.h"

#include "toolkit/matrix3.h"
#include "toolkit/point.h"
#include "toolkit/rotation.h"
#include "toolkit/string_utils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Returns a pointer into the list itself, so that callers can edit the entry in place. It goes
// stale once the list grows or loses an entry.
template <class T> T* findNamed(std::vector<T>& list, const KtStr& n)
{
    for (T& e : list)
        if (e.name == n)
            return &e;
    return nullptr;
}

// Takes out the first match only, and returns at once because erase invalidates the iterator.
template <class T> bool removeNamed(std::vector<T>& list, const KtStr& n)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->name == n) {
            list.erase(it);
            return true;
        }
    return false;
}

bool nearlyZero(const KtPoint& p) { return KtPointsNearlyEqual(p, KtPoint(0.0f, 0.0f, 0.0f)); }

} // namespace

// ---------------------------------------------------------------- samples

int KaAMC::sampleIndex(int number) const
{
    // The binary search is a fast path that holds only for ascending numbers, so a miss proves
    // nothing and the scan below decides. An absent number costs a full pass.
    auto less = [](const KaAMCSample& s, int n) { return s.number < n; };
    auto it = std::lower_bound(samples.begin(), samples.end(), number, less);
    if (it != samples.end() && it->number == number)
        return int(it - samples.begin());
    // Samples read in the file's order need not ascend.
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].number == number)
            return int(i);
    return -1;
}

KaAMCSample* KaAMC::sample(int number)
{
    int i = sampleIndex(number);
    return i < 0 ? nullptr : &samples[size_t(i)];
}

// The number need not belong to a sample. With samples 1, 3 and 5, number 3 and n 1, upper_bound
// stops at index 2 and pos is 2, giving 5; n 2 makes pos 3, past the end, so -1. Needs ascending
// samples.
int KaAMC::nextSampleNumber(int number, int n) const
{
    if (samples.empty())
        return -1;
    if (n == 0)
        return number;
    auto less = [](int v, const KaAMCSample& s) { return v < s.number; };
    auto it = std::upper_bound(samples.begin(), samples.end(), number, less);
    long pos = long(it - samples.begin()) + n - 1;
    return pos < long(samples.size()) ? samples[size_t(pos)].number : -1;
}

// Mirror of nextSampleNumber: lower_bound gives the first sample not below the number, and n steps
// back from it. With 1, 3 and 5, number 4 and n 1, index 2 becomes 1, giving 3.
int KaAMC::previousSampleNumber(int number, int n) const
{
    if (samples.empty())
        return -1;
    if (n == 0)
        return number;
    auto less = [](const KaAMCSample& s, int v) { return s.number < v; };
    auto it = std::lower_bound(samples.begin(), samples.end(), number, less);
    long pos = long(it - samples.begin()) - n;
    return pos >= 0 ? samples[size_t(pos)].number : -1;
}

// Returns the number itself if it has a sample, otherwise the closer neighbour. On a tie direction
// 0 takes the later one and 1 the earlier: with samples 2 and 6, number 4 gives 6 or 2.
int KaAMC::nearestSampleNumber(int number, int direction) const
{
    if (samples.empty())
        return -1;
    if (sampleIndex(number) >= 0)
        return number;
    int p = previousSampleNumber(number, 1), q = nextSampleNumber(number, 1);
    if (q == -1)
        return p;
    if (p == -1)
        return q;
    long below = long(number) - p, above = long(q) - number;
    if (below != above)
        return below < above ? p : q;
    // Only a tie reaches this check, and any other direction then ends the whole process.
    if (direction != 0 && direction != 1) {
        fprintf(stderr, "Invalid search direction.\n");
        exit(1);
    }
    return direction == 0 ? q : p;
}

// Walks samples and numbers side by side, so both must ascend. With samples 1, 2, 3, 5, numbers 2,
// 4 and renumber set, 2 is marked, 3 becomes 2, the absent 4 still counts, and 5 becomes 3; the
// result is 2.
int KaAMC::removeSamples(const std::vector<int>& numbers, bool renumber)
{
    if (numbers.empty() || samples.empty())
        return 0;
    // Samples before the one nearest to the first listed number cannot match, so the walk starts
    // there.
    int start = sampleIndex(nearestSampleNumber(numbers[0], 0));
    if (start < 0)
        return 0;
    std::vector<bool> remove(samples.size(), false);
    size_t i = size_t(start), k = 0;
    int j = 0;
    while (i < samples.size() && k < numbers.size()) {
        int d = samples[i].number, l = numbers[k];
        if (d < l) {
            if (renumber)
                samples[i].number = d - j;
            ++i;
        } else if (d == l) {
            remove[i] = true;
            ++j;
            ++i;
            ++k;
        } else {
            // The listed number falls into a gap between samples. It still adds to the shift, so
            // the gap closes by one.
            ++j;
            ++k;
        }
    }
    // Samples after the last listed number move down by the full count.
    if (renumber)
        for (; i < samples.size(); ++i)
            samples[i].number -= j;
    size_t out = 0;
    for (size_t s = 0; s < samples.size(); ++s)
        if (!remove[s])
            samples[out++] = std::move(samples[s]);
    samples.resize(out);
    return j;
}

// As removeSamples of the numbers 1 to lo - 1 and hi + 1 to the last
// sample's number, without listing them: that list is as long as the
// numbers in the file are large.
int KaAMC::cropSamples(int first, int last, bool renumber)
{
    if (samples.empty())
        return 0;
    // The wide type keeps lo - 1 and n - hi from overflowing at the ends of the int range. The
    // limits may come in either order.
    long long lo = std::min(first, last), hi = std::max(first, last), n = samples.back().number;
    // For samples 1 to 10 cropped to 3 and 8, below is 2 and above is 2, so sample 3 becomes 1 and
    // the result is 4.
    long long below = std::max(0LL, std::min(lo - 1, n)), above = std::max(0LL, n - hi);
    size_t out = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        long long d = samples[i].number;
        // Samples numbered below 1 lie outside the ranges being cut and stay, whatever the limits.
        if (d >= 1 && (d < lo || d > hi))
            continue;
        if (renumber && d >= lo)
            samples[i].number = int(d - below);
        // Until a sample has been dropped, out equals i, and moving a sample onto itself could
        // lose its contents.
        if (out != i)
            samples[out] = std::move(samples[i]);
        ++out;
    }
    samples.resize(out);
    // A negative upper limit can push the sum past the int range, hence the cap.
    return int(std::min<long long>(below + above, INT_MAX));
}

// Adds at the end without checking the number for order or duplicates. The groups are sized to the
// name table before the names are bound to them.
KaAMCSample* KaAMC::appendSample(int number)
{
    samples.emplace_back();
    KaAMCSample& s = samples.back();
    s.number = number;
    s.dofGroups.resize(nameTable.names.size());
    s.bindNames(nameTable);
    return &s;
}

// Zero and the -1 that clearSubFrames writes both count as having no sub-frame.
bool KaAMCSample::hasSubFrames() const
{
    for (const KaAMCTimecodeValue& t : timecodes)
        if (t.subFrame > 0.0f)
            return true;
    return false;
}

// ----------------------------------------------------------- header lists

KaNamedFloat* KaAMCHeader::findScale(const KtStr& n) { return findNamed(scales, n); }
bool KaAMCHeader::removeScale(const KtStr& n) { return removeNamed(scales, n); }
KaNamedFloat* KaAMCHeader::findAsfScale(const KtStr& n) { return findNamed(asfScales, n); }
bool KaAMCHeader::removeAsfScale(const KtStr& n) { return removeNamed(asfScales, n); }
KaAMCTranslateOffset* KaAMCHeader::findTranslateOffset(const KtStr& n) { return findNamed(translateOffsets, n); }
bool KaAMCHeader::removeTranslateOffset(const KtStr& n) { return removeNamed(translateOffsets, n); }
KaAMCRotateOffset* KaAMCHeader::findRotateOffset(const KtStr& n) { return findNamed(rotateOffsets, n); }
bool KaAMCHeader::removeRotateOffset(const KtStr& n) { return removeNamed(rotateOffsets, n); }
KaAMCTag* KaAMCHeader::findConst(const KtStr& n) { return findNamed(constants, n); }

void KaAMCHeader::removeConst(const KtStr& n) { removeNamed(constants, n); }

// The optional position receives the index that also selects this stream's value in a sample's
// timecodes, or -1 if there is no such stream.
KaAMCTimecodeSpec* KaAMCHeader::findTimecodeSpec(const KtStr& stream, int* position)
{
    for (size_t i = 0; i < timecodeSpecs.size(); ++i)
        if (timecodeSpecs[i].stream == stream) {
            if (position)
                *position = int(i);
            return &timecodeSpecs[i];
        }
    if (position)
        *position = -1;
    return nullptr;
}

// Later specs move down one place, so positions obtained before this call no longer hold.
bool KaAMCHeader::removeTimecodeSpec(const KtStr& stream)
{
    int i;
    if (!findTimecodeSpec(stream, &i))
        return false;
    timecodeSpecs.erase(timecodeSpecs.begin() + i);
    return true;
}

bool KaAMCHeader::hasAsfScales() const
{
    for (const KaNamedFloat& s : asfScales)
        if (!(s.value == 1.0f))
            return true;
    return false;
}

// Returns true only if the header changed. A scale of 1 is expressed by having no global entry, so
// setting about 1 over a stored 2 removes the entry.
bool KaAMCHeader::setGlobalScale(float x)
{
    if (version < 2.1f)
        return false;
    KaNamedFloat* e = findScale(KtStr());
    if (!e) {
        if (x == 1.0f)
            return false;
        scales.push_back({x, KtStr()});
        return true;
    }
    if (std::fabs(x - 1.0f) <= 0.0001f) {
        if (std::fabs(e->value - 1.0f) <= 0.0001f)
            return false;
        removeScale(KtStr());
        return true;
    }
    if (std::fabs(e->value - x) <= 0.0001f)
        return false;
    e->value = x;
    return true;
}

// Takes inches and stores the file's length unit. The zero and equality tests run on converted
// values, the same unit as the stored ones.
bool KaAMCHeader::setGlobalTranslateOffset(const KtPoint& p)
{
    if (version < 2.1f || !units)
        return false;
    KtPoint c(units->length.fromInches(p.x), units->length.fromInches(p.y), units->length.fromInches(p.z));
    KaAMCTranslateOffset* e = findTranslateOffset(KtStr());
    if (!e) {
        if (nearlyZero(c))
            return false;
        translateOffsets.push_back({c.x, c.y, c.z, KtStr()});
        return true;
    }
    KtPoint old(e->x, e->y, e->z);
    if (nearlyZero(c)) {
        if (nearlyZero(old))
            return false;
        removeTranslateOffset(KtStr());
        return true;
    }
    if (KtPointsNearlyEqual(old, c))
        return false;
    e->x = c.x, e->y = c.y, e->z = c.z;
    return true;
}

// Takes radians in the given axis order. An existing entry keeps its own axis order, and the
// angles are re-expressed to suit it.
bool KaAMCHeader::setGlobalRotateOffset(const float a[3], const KtArray<int>& order)
{
    if (version < 2.1f || !units || order.count() != 3)
        return false;
    const KaUnitSpec& u = units->angle;
    float f = u.multiplies ? u.factor : 1.0f / u.factor;
    // Code 1 is degrees, so with a factor of 1 an input of 1.5708 is stored as about 90.
    auto conv = [&](float v) { return u.code == 1 ? v / f * 57.295776f : v / f; };
    KaAMCRotateOffset* e = findRotateOffset(KtStr());
    KtPoint given(a[0], a[1], a[2]);
    if (!e) {
        if (nearlyZero(given))
            return false;
        KaAMCRotateOffset r;
        r.x = conv(a[0]), r.y = conv(a[1]), r.z = conv(a[2]);
        r.axisOrder = order;
        rotateOffsets.push_back(r);
        return true;
    }
    KtPoint old(e->x, e->y, e->z);
    // No rotation is the same in every axis order, so this can be settled before any conversion.
    if (nearlyZero(given)) {
        if (nearlyZero(old))
            return false;
        removeRotateOffset(KtStr());
        return true;
    }
    float c[3] = {a[0], a[1], a[2]};
    bool sameOrder = e->axisOrder.count() == 3;
    for (int i = 0; sameOrder && i < 3; ++i)
        sameOrder = e->axisOrder[i] == order[i];
    // The same rotation has different angles in another axis order, so it goes through a matrix
    // and comes back as angles for the stored order.
    if (!sameOrder && e->axisOrder.count() == 3) {
        KtArray<int> from(3), to(3);
        for (int i = 0; i < 3; ++i)
            from[i] = order[2 - i], to[i] = e->axisOrder[2 - i];
        KtMatrix3 m;
        KtEulerToMatrix(m, a, from);
        KtRotationToEuler(c, to.items(), m);
    }
    KtPoint converted(conv(c[0]), conv(c[1]), conv(c[2]));
    if (KtPointsNearlyEqual(old, converted))
        return false;
    e->x = converted.x, e->y = converted.y, e->z = converted.z;
    return true;
}

// Without replace, values under one name are joined: "a" and "b" become "a|b". A name repeated
// within the other list is merged too, since entries just added are found.
void KaAMCHeader::mergeConsts(const std::vector<KaAMCTag>& other, bool replace)
{
    for (const KaAMCTag& t : other) {
        if (KaAMCTag* e = findConst(t.name))
            e->value = replace ? t.value : e->value + "|" + t.value;
        else
            constants.push_back(t);
    }
}

void KaAMCHeader::renameNodes(const KtNameRewriter& rewriter)
{
    for (KaAMCTimecodeSpec& t : timecodeSpecs)
        for (KtStr& b : t.bodies)
            b = rewriter.rewrite(b);
    // Global entries have a null name and must keep it, or lookups with a null name would miss
    // them.
    auto rename = [&](auto& list) {
        for (auto& e : list)
            if (!e.name.isNull())
                e.name = rewriter.rewrite(e.name);
    };
    rename(scales);
    rename(asfScales);
    rename(translateOffsets);
    rename(rotateOffsets);
}

// -------------------------------------------------------------- timecodes

void KaAMC::clearSubFrames(const KtStr& stream)
{
    int i;
    if (!header.findTimecodeSpec(stream, &i))
        return;
    // A sample may hold fewer timecodes than the header has specs, so the size is checked first.
    for (KaAMCSample& s : samples)
        if (int(s.timecodes.size()) > i)
            s.timecodes[size_t(i)].subFrame = -1.0f;
}

void KaAMC::keepTimecodeSpecs(const std::vector<KtStr>& streams)
{
    std::vector<KtStr> names;
    for (const KaAMCTimecodeSpec& t : header.timecodeSpecs)
        names.push_back(t.stream);
    // The specs themselves stay in the header; streams not listed only lose their sub-frames.
    for (const KtStr& n : names)
        if (std::find(streams.begin(), streams.end(), n) == streams.end())
            clearSubFrames(n);
}

void KaAMC::subFrameStreams(std::vector<KtStr>& out) const
{
    out.clear();
    size_t n = header.timecodeSpecs.size();
    if (n == 0)
        return;
    std::vector<bool> flags(n, false);
    size_t set = 0;
    for (const KaAMCSample& s : samples) {
        for (size_t j = 0; j < n && j < s.timecodes.size(); ++j)
            if (!flags[j] && s.timecodes[j].subFrame > 0.0f) {
                flags[j] = true;
                ++set;
            }
        // Once every stream is flagged, further samples cannot change the result.
        if (set == n)
            break;
    }
    for (size_t j = 0; j < n; ++j)
        if (flags[j])
            out.push_back(header.timecodeSpecs[j].stream);
}

// Adds to the set without clearing it, and the result tells whether the set ends up non-empty.
// Pass an empty set to learn what this call changed.
bool KaAMC::fixDropFrameFlags(std::set<KtStr>& changed)
{
    for (KaAMCSample& s : samples) {
        for (size_t j = 0; j < header.timecodeSpecs.size() && j < s.timecodes.size(); ++j) {
            const KaAMCTimecodeSpec& spec = header.timecodeSpecs[j];
            // A spec with unknown parts gives nothing to correct the samples by.
            if (spec.rateUnknown || spec.dropFrameUnknown)
                continue;
            if (s.timecodes[j].dropFrame != spec.dropFrame) {
                s.timecodes[j].dropFrame = spec.dropFrame;
                changed.insert(spec.stream);
            }
        }
    }
    return !changed.empty();
}

void KaAMC::renameNodes(const KtNameRewriter& rewriter)
{
    // Equal prefixes and suffixes mean no name would change, so the rebuild is skipped.
    if (rewriter.fromPrefix == rewriter.toPrefix && rewriter.fromSuffix == rewriter.toSuffix)
        return;
    for (KtStr& n : nameTable.names)
        n = rewriter.rewrite(n);
    // The index and the groups follow the new names, so that lookups by the
    // new names find their groups.
    std::vector<KtStr> names = nameTable.names;
    setNames(names);
    header.renameNodes(rewriter);
}

/*
 * Holds the data of one time sample and keeps its two kinds of timecode behind one set of calls.
 * The master stream lives in the frame's own fields, while other streams are text in a prefixed
 * tag, parsed again on every read. The timecode queries go through the getTimecode overload with
 * outputs, which decides whether a stream has a timecode at all. Copying, comparing and tag
 * merging then work on the values, tags and timecode together.
 */
#include "motion/frame.h"

#include "toolkit/timecode.h"

const char* const kKaMasterStream = "master";

namespace {

bool isMaster(const KtStr& stream) { return stream == kKaMasterStream; }

KtStr timecodeTagName(const KtStr& stream) { return kKaTimecodeTagPrefix + stream; }

} // namespace

KaFrame::KaFrame(int frameId, int count)
    : values(count)
    , id(frameId)
{
}

KaFrame::KaFrame(int frameId, const KtArray<KaVar>& v)
    : id(frameId)
{
    // The array passed in is the base type of the member, so the assignment goes through
    // setValues, which assigns at the base level.
    setValues(v);
}

KaFrame::KaFrame(int frameId, const KtArray<float>& v)
    : values(v.count())
    , id(frameId)
{
    for (int i = 0; i < v.count(); ++i)
        values[i].value = v[i];
}

// The client data pointer is copied as it stands, so copies share what it points to, and the
// destructor does not free it.
KaFrame::KaFrame(const KaFrame& other)
    : values(other.values)
    , id(other.id)
    , tags(other.tags)
    , masterTimecode(other.masterTimecode)
    , subFrame(other.subFrame)
    , clientData(other.clientData)
{
}

KaFrame& KaFrame::operator=(const KaFrame& other)
{
    if (this == &other)
        return *this;
    id = other.id;
    values = other.values;
    masterTimecode = other.masterTimecode;
    subFrame = other.subFrame;
    tags.assign(other.tags, true);
    clientData = other.clientData;
    return *this;
}

KaFrame::~KaFrame()
{
    clear();
    id = -1;
}

bool KaFrame::operator==(const KaFrame& other) const
{
    if (id != other.id || tags != other.tags)
        return false;
    // Null states are compared first, so that value() is read below only when both frames have a
    // timecode.
    if (masterTimecode.isNull() != other.masterTimecode.isNull())
        return false;
    if (!masterTimecode.isNull() && masterTimecode.value() != other.masterTimecode.value())
        return false;
    if (values.count() != other.values.count())
        return false;
    // Values must match exactly, without a tolerance. A NaN makes a frame unequal even to its own
    // copy.
    for (int i = 0; i < values.count(); ++i)
        if (!(values[i].value == other.values[i].value))
            return false;
    return true;
}

void KaFrame::fill(float x)
{
    for (KaVar& v : values)
        v.value = x;
}

// The ids count from 1 and their number becomes the new value count: values 5, 6, 7 with ids 3, 1,
// 9 become 7, 5, 0. The result is built in a separate array because a later id may still need an
// old value whose place is already taken.
void KaFrame::remapValues(const KtArray<int>& ids)
{
    KtDArray<KaVar> remapped(ids.count());
    for (int k = 0; k < ids.count(); ++k)
        if (ids[k] >= 1 && ids[k] <= values.count())
            remapped[k] = values[ids[k] - 1];
    values = std::move(remapped);
}

// Id, tags and sub-frame stay. The leftover sub-frame is not reported, since getTimecode tests the
// master timecode for null first.
void KaFrame::clear()
{
    values.clear();
    masterTimecode.setNull();
}

bool KaFrame::hasTimecode(const KtStr& stream) const
{
    int packed;
    float fraction;
    return getTimecode(stream, packed, fraction);
}

int KaFrame::getTimecode(const KtStr& stream) const
{
    // This 0 survives a failed lookup because the outputs are then untouched. A stored timecode of
    // 0 looks the same, so use hasTimecode to tell them apart.
    int packed = 0;
    float fraction;
    getTimecode(stream, packed, fraction);
    return packed;
}

bool KaFrame::getTimecode(const KtStr& stream, int& packed, float& fraction) const
{
    if (isMaster(stream)) {
        if (masterTimecode.isNull())
            return false;
        packed = masterTimecode.value();
        fraction = subFrame;
        return true;
    }
    KtStr text = tags.get(timecodeTagName(stream));
    if (text.isNull())
        return false;
    // Parsed into locals, so that a tag that fails to parse cannot leave the caller's outputs half
    // changed.
    int p;
    float f;
    bool dropFrame;
    if (!KtParseTimecode(text.c_str(), p, f, dropFrame, false))
        return false;
    packed = p;
    fraction = f;
    return true;
}

float KaFrame::getSubFrame(const KtStr& stream) const
{
    int packed;
    float fraction = 0.0f;
    getTimecode(stream, packed, fraction);
    return fraction;
}

void KaFrame::setTimecode(const KtStr& stream, int packed, float fraction)
{
    if (isMaster(stream)) {
        masterTimecode = packed;
        subFrame = fraction;
    } else {
        tags.set(timecodeTagName(stream), KtFormatTimecode(packed, false, false, fraction));
    }
}

void KaFrame::clearTimecode(const KtStr& stream)
{
    if (isMaster(stream))
        masterTimecode.setNull();
    else
        tags.set(timecodeTagName(stream), KtStr());
}

void KaFrame::collectTimecodeStreams(std::set<KtStr>& streams) const
{
    // Master is listed even when this frame has no master timecode, and tag texts are not parsed
    // here, so a listed stream may still fail hasTimecode.
    streams.insert(KtStr(kKaMasterStream));
    const KaTagList* list = tags.list();
    if (!list)
        return;
    int prefixLength = KtStr(kKaTimecodeTagPrefix).length();
    for (const KtDLListNode* n = list->head(); n; n = n->next) {
        // Deleted tags can still be linked in the list, so each walk has to skip them.
        if (n->deleted)
            continue;
        const KtStr& name = static_cast<const KtStrPair*>(n->data)->first;
        if (name.comparePrefix(kKaTimecodeTagPrefix) == 0)
            streams.insert(name.from(prefixLength));
    }
}

// Names decide, not contents: a tag both frames hold with the same text is still added again under
// a numbered name. The exclusion is tested against the original name. With "note" and "note2"
// taken, an incoming "note" becomes "note3", as the number always goes on the original name.
void KaFrame::addTagsUnique(const KaFrame& other, const std::set<KtStr>* exclude)
{
    // A copy, so that adding to this frame never extends the walk.
    KaTags incoming(other.tags);
    const KaTagList* list = incoming.list();
    if (!list)
        return;
    for (const KtDLListNode* n = list->head(); n; n = n->next) {
        if (n->deleted)
            continue;
        const KtStrPair& pair = *static_cast<const KtStrPair*>(n->data);
        if (exclude && exclude->count(pair.first))
            continue;
        KtStr name = pair.first;
        // Appended, not formatted: a long name must not be cut to itself.
        for (int suffix = 2; !tags.get(name).isNull(); ++suffix)
            name = pair.first + KtStr().format("%d", suffix);
        tags.set(name, pair.second);
    }
}

void KaLerpMasterTimecode(int& packed, float& fraction, const KaFrame& a, const KaFrame& b, float t)
{
    KtLerpTimecode(packed, fraction, a.masterTimecode.value(), b.masterTimecode.value(), a.subFrame, b.subFrame, t);
}

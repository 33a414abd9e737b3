#pragma once

#include "toolkit/linked_list.h"
#include "toolkit/message_list.h"
#include "toolkit/str.h"
#include "toolkit/str_pair.h"

#include <vector>

typedef KtList<KtStrPair> KaTagList;

// Names beginning with this are internal; "$$tc_" followed by a stream name
// holds the timecode of that stream.
extern const char* const kKaInternalTagPrefix;
extern const char* const kKaTimecodeTagPrefix;

// The first pair of that name gets the value; a null value removes the pair;
// a new name is appended unless the value is null.
void KaSetTag(KaTagList& list, const KtStr& name, const KtStr& value);
// The null string when there is no such pair. A null list means no tags.
KtStr KaGetTag(const KaTagList* list, const KtStr& name);
// Pairs as  name "value"  (":name "value"" in the colon form), separated by
// two blanks; backslashes and double quotes in values are escaped.
KtStr KaTagsToText(const KaTagList* list, bool colonForm);
// Whether the text holds a NUL byte, which no text file gives back.
bool KaHoldsNul(const KtStr& text);
// Whether KaTagsToText gives a line that the parsers read back to the same
// pairs; pushes an error naming the first pair that it would not.
bool KaTagsWritable(const KaTagList* list);
bool KaIsUserTagName(const KtStr& name);
// The destination becomes copies of the source's pairs, without the
// timecode tags unless asked for.
void KaCopyTags(KaTagList& destination, const KaTagList* source, bool withTimecodeTags);
void KaSetTags(KaTagList& destination, const KaTagList* source);
// Sets only the names the destination lacks.
void KaAddMissingTags(KaTagList& destination, const KaTagList* source, bool withTimecodeTags);

// The tags of a frame: no list at all when there are none.
class KaTags {
public:
    KaTags() = default;
    KaTags(const KaTags& other);
    KaTags& operator=(const KaTags& other);
    ~KaTags();

    const KaTagList* list() const { return mList; }
    bool hasTags() const { return mList && mList->count() > 0; }
    KtStr get(const KtStr& name) const { return KaGetTag(mList, name); }
    // KaSetTag that creates the list when needed and drops it when empty.
    void set(const KtStr& name, const KtStr& value);
    // set for each pair in order, with one look-up of the name for each
    // instead of a walk of the list.
    void setAll(const std::vector<KtStrPair>& pairs);
    void clear();

    KtStr toText(bool colonForm) const;
    // May leave an empty list behind (it behaves as no tags).
    void assign(const KaTags& other, bool withTimecodeTags);
    void merge(const KaTags& other);
    void addMissing(const KaTags& other, bool withTimecodeTags);
    bool operator==(const KaTags& other) const;
    bool operator!=(const KaTags& other) const { return !(*this == other); }

private:
    void dropIfEmpty();

    KaTagList* mList = nullptr;
};

// Parse pairs off the front of the text; what was read is removed. Plain form
// name "value" or name value; colon form :name "value".
void KaParseTags(KtStr& text, KaTags& tags, KtMessageList& messages);
void KaParseColonTags(KtStr& text, KaTags& tags, KtMessageList& messages);

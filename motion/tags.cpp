/*
 * Keeps ordered name and value pairs, writes them as text and parses them back. The free functions
 * work on a list; KaTags owns one and creates it when a value first needs it. Walks skip nodes
 * marked as deleted, so a new walk must test that mark too. A null value asks the setters to
 * remove a pair, and a look-up answers a missing name with the null string. Both parsers share one
 * loop that stores each pair as soon as it is read, so pairs read before an error stay set.
 */
#include "motion/tags.h"

#include <cstring>
#include <string>
#include <unordered_map>

const char* const kKaInternalTagPrefix = "$$";
const char* const kKaTimecodeTagPrefix = "$$tc_";

namespace {

const char* const kTokenDelimiters = " \t\n\r";

template <class F> void forEachPair(const KaTagList* list, F f)
{
    if (!list)
        return;
    for (KtDLListNode* n = list->head(); n; n = n->next)
        if (!n->deleted)
            f(*static_cast<KtStrPair*>(n->data));
}

bool isTimecodeTag(const KtStr& name) { return !name.isNull() && name.comparePrefix(kKaTimecodeTagPrefix) == 0; }

} // namespace

void KaSetTag(KaTagList& list, const KtStr& name, const KtStr& value)
{
    for (KtDLListNode* n = list.head(); n; n = n->next) {
        if (n->deleted)
            continue;
        KtStrPair* pair = static_cast<KtStrPair*>(n->data);
        if (pair->first == name) {
            // remove hands back the stored pair, which has to be freed here. The return below ends
            // the walk, so n is not used after its removal.
            if (value.isNull())
                delete static_cast<KtStrPair*>(list.remove(n));
            else
                pair->second = value;
            return;
        }
    }
    if (!value.isNull())
        list.append(KtStrPair {name, value});
}

KtStr KaGetTag(const KaTagList* list, const KtStr& name)
{
    if (list)
        for (KtDLListNode* n = list->head(); n; n = n->next)
            if (!n->deleted && static_cast<KtStrPair*>(n->data)->first == name)
                return static_cast<KtStrPair*>(n->data)->second;
    return KtStr();
}

KtStr KaTagsToText(const KaTagList* list, bool colonForm)
{
    KtStr text("");
    bool first = true;
    forEachPair(list, [&](const KtStrPair& pair) {
        if (!first)
            text.append("  ");
        first = false;
        if (colonForm)
            text.append(":");
        text.append(pair.first.c_str());
        text.append(" \"");
        KtStr value(pair.second.c_str());
        // Backslashes go first; otherwise the ones added for the quotes would be doubled. The
        // value a"b\c becomes a\"b\\c.
        value.replaceAll("\\", "\\\\");
        value.replaceAll("\"", "\\\"");
        text.append(value.c_str());
        text.append("\"");
    });
    return text;
}

// strlen stops at the first NUL while length counts the whole text, so the two differ when a NUL
// lies inside.
bool KaHoldsNul(const KtStr& text) { return !text.isNull() && std::strlen(text.c_str()) != size_t(text.length()); }

bool KaTagsWritable(const KaTagList* list)
{
    // forEachPair cannot be cut short, so this flag also makes the remaining pairs pass unchecked
    // and keeps the report to the first offender.
    bool ok = true;
    forEachPair(list, [&](const KtStrPair& pair) {
        if (!ok)
            return;
        const KtStr& name = pair.first;
        // A leading quote is refused because parseTags rejects such a name. Blanks and tabs are
        // refused in names but not in values, which are written in quotes.
        if (name.isNull() || name.length() == 0 || name.c_str()[0] == '"' || KaHoldsNul(name)
            || std::strpbrk(name.c_str(), kTokenDelimiters)) {
            KtPushError(KtStr("The tag name \"") + name + "\" is not a single word.");
            ok = false;
        } else if (!pair.second.isNull() && (KaHoldsNul(pair.second) || std::strpbrk(pair.second.c_str(), "\n\r"))) {
            KtPushError(KtStr("The value of tag \"") + name + "\" holds a line break or a NUL byte.");
            ok = false;
        }
    });
    return ok;
}

bool KaIsUserTagName(const KtStr& name)
{
    if (name.isNull() || name.comparePrefix(kKaInternalTagPrefix) == 0)
        return false;
    // The first token equals the whole name only if no delimiter splits it: "my tag" gives "my"
    // and fails.
    return name == name.firstToken(kTokenDelimiters);
}

void KaCopyTags(KaTagList& destination, const KaTagList* source, bool withTimecodeTags)
{
    // If both were the same list, the clear below would empty the source before it is read.
    if (&destination == source)
        return;
    destination.clear();
    forEachPair(source, [&](const KtStrPair& pair) {
        if (withTimecodeTags || !isTimecodeTag(pair.first))
            destination.append(pair);
    });
}

void KaSetTags(KaTagList& destination, const KaTagList* source)
{
    if (&destination == source)
        return;
    // A name repeated in the source ends with its last value, and a source pair with a null value
    // removes the destination's pair.
    forEachPair(source, [&](const KtStrPair& pair) { KaSetTag(destination, pair.first, pair.second); });
}

void KaAddMissingTags(KaTagList& destination, const KaTagList* source, bool withTimecodeTags)
{
    if (&destination == source)
        return;
    forEachPair(source, [&](const KtStrPair& pair) {
        if (!withTimecodeTags && isTimecodeTag(pair.first))
            return;
        // The look-up sees pairs added earlier in this walk, so a name repeated in the source
        // keeps its first non-null value, the reverse of KaSetTags.
        if (KaGetTag(&destination, pair.first).isNull())
            KaSetTag(destination, pair.first, pair.second);
    });
}

// mList is already null through its member initializer, so assign finds no stale pointer to free
// or reuse.
KaTags::KaTags(const KaTags& other) { assign(other, true); }

KaTags& KaTags::operator=(const KaTags& other)
{
    assign(other, true);
    return *this;
}

KaTags::~KaTags() { clear(); }

void KaTags::clear()
{
    delete mList;
    mList = nullptr;
}

void KaTags::dropIfEmpty()
{
    if (mList && mList->count() == 0)
        clear();
}

void KaTags::set(const KtStr& name, const KtStr& value)
{
    if (!mList) {
        // Removing from no list changes nothing, and leaving here avoids creating a list just to
        // drop it again.
        if (value.isNull())
            return;
        mList = new KaTagList;
    }
    KaSetTag(*mList, name, value);
    dropIfEmpty();
}

void KaTags::setAll(const std::vector<KtStrPair>& pairs)
{
    if (!mList)
        mList = new KaTagList;
    // The live nodes of each name in list order; the null name, which no
    // other name equals, has a key that no text gives.
    auto key = [](const KtStr& name) { return name.isNull() ? std::string(1, '\0') : std::string(name.c_str()); };
    std::unordered_map<std::string, std::vector<KtDLListNode*>> named;
    for (KtDLListNode* n = mList->head(); n; n = n->next)
        if (!n->deleted)
            named[key(static_cast<KtStrPair*>(n->data)->first)].push_back(n);
    for (const KtStrPair& pair : pairs) {
        std::vector<KtDLListNode*>& nodes = named[key(pair.first)];
        if (nodes.empty()) {
            // The new node is recorded under its name, so a later pair of the same name in this
            // call overwrites it instead of appending a second one.
            if (!pair.second.isNull())
                nodes.push_back(mList->append(pair));
        } else if (pair.second.isNull()) {
            // Taking the first node out of both the list and the map makes the next pair of that
            // name the first, as repeated set calls would. With a=1 and a=2 in the list, the pairs
            // a=null and a=3 leave just a=3.
            delete static_cast<KtStrPair*>(mList->remove(nodes.front()));
            nodes.erase(nodes.begin());
        } else {
            static_cast<KtStrPair*>(nodes.front()->data)->second = pair.second;
        }
    }
    // The list created above may still be empty here, when there were no pairs or only removals.
    dropIfEmpty();
}

KtStr KaTags::toText(bool colonForm) const { return KaTagsToText(mList, colonForm); }

void KaTags::assign(const KaTags& other, bool withTimecodeTags)
{
    if (this == &other)
        return;
    if (!other.mList) {
        clear();
        return;
    }
    if (!mList)
        mList = new KaTagList;
    KaCopyTags(*mList, other.mList, withTimecodeTags);
}

// On a shared name the other side's value wins; addMissing keeps the own value instead.
void KaTags::merge(const KaTags& other)
{
    if (!other.mList)
        return;
    if (mList)
        KaSetTags(*mList, other.mList);
    else
        assign(other, true);
}

void KaTags::addMissing(const KaTags& other, bool withTimecodeTags)
{
    if (!other.mList)
        return;
    if (mList)
        KaAddMissingTags(*mList, other.mList, withTimecodeTags);
    else
        assign(other, withTimecodeTags);
}

// Order counts: the same pairs in another order compare unequal. The walk steps over deleted nodes
// on each side separately, so they need not sit at the same places.
bool KaTags::operator==(const KaTags& other) const
{
    if (this == &other)
        return true;
    if (!mList || !other.mList)
        return !mList && !other.mList;
    if (mList->count() != other.mList->count())
        return false;
    const KtDLListNode* a = mList->head();
    const KtDLListNode* b = other.mList->head();
    for (;;) {
        while (a && a->deleted)
            a = a->next;
        while (b && b->deleted)
            b = b->next;
        if (!a || !b)
            return !a && !b;
        const KtStrPair* pa = static_cast<const KtStrPair*>(a->data);
        const KtStrPair* pb = static_cast<const KtStrPair*>(b->data);
        if (pa->first != pb->first || pa->second != pb->second)
            return false;
        a = a->next;
        b = b->next;
    }
}

namespace {

// Consumes text pair by pair; each failure breaks out to the check after the loop. In the plain
// form, a 1 b "x y" sets a to 1 and b to x y.
void parseTags(KtStr& text, KaTags& tags, KtMessageList& messages, bool colonForm)
{
    // Only what this parse pushed decides whether it failed.
    const KtMessage* before = messages.top();
    for (;;) {
        if (text.isNull() || text.length() == 0)
            return;
        text.trimLeft();
        if (colonForm) {
            // Text without a leading colon ends the colon form without an error and stays in text,
            // less its leading blanks.
            if (text.c_str()[0] != ':')
                break;
            text.erase(0, 1);
        }
        KtStr name;
        if (!text.expectToken(kTokenDelimiters, name, messages)) {
            messages.pushError("Unable to read tag.");
            break;
        }
        if (name.c_str()[0] == '"') {
            messages.pushError("Invalid tag: \"%s\"", name.c_str());
            break;
        }
        text.trimLeft();
        if (text.length() == 0) {
            if (!colonForm)
                messages.pushError("No value exists for tag: \"%s\"", name.c_str());
            break;
        }
        // A name followed by another colon has no value: :a :b 1 sets nothing for a and leaves :b
        // 1 in text.
        if (colonForm && text.c_str()[0] == ':')
            break;
        KtStr value;
        // A quoted value may contain blanks; an unquoted one ends at the first delimiter.
        bool taken = text.c_str()[0] == '"' ? text.takeDoubleQuoted(value, messages)
                                            : text.expectToken(kTokenDelimiters, value, messages);
        if (!taken) {
            messages.pushError("Unable to read value for tag \"%s\".", name.c_str());
            break;
        }
        tags.set(name, value);
    }
    // errorPending alone would also react to an error pushed before this parse, and a changed top
    // alone need not mean an error.
    if (messages.top() != before && messages.errorPending())
        messages.pushError("Unable to read tag value pair.");
}

} // namespace

void KaParseTags(KtStr& text, KaTags& tags, KtMessageList& messages) { parseTags(text, tags, messages, false); }

void KaParseColonTags(KtStr& text, KaTags& tags, KtMessageList& messages) { parseTags(text, tags, messages, true); }

/*
 * Exercises an ordered list of name and value pairs: setting, removing, merging, comparing,
 * writing as text and parsing back. The tests build tags from plain string pairs with TagsOf and
 * read them back with PairsOf, so a comparison covers order and duplicates as well as values.
 * Parser errors go to the global gMessageList, which the fixture empties around each test. The
 * last test covers how a frame renames incoming tags whose names are already taken.
 */
#include "motion/tags.h"

#include "motion/frame.h"
#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::string, std::string>> Pairs;

// Skips nodes marked deleted, which can still be linked in the list. A null list and a list with
// no live pairs both come back empty, so tests that care about the difference check list()
// themselves.
Pairs PairsOf(const KaTags& tags)
{
    Pairs pairs;
    if (const KaTagList* list = tags.list())
        for (const KtDLListNode* n = list->head(); n; n = n->next)
            if (!n->deleted) {
                const KtStrPair& p = *static_cast<const KtStrPair*>(n->data);
                pairs.emplace_back(p.first.c_str(), p.second.c_str());
            }
    return pairs;
}

// Goes through set, so a repeated name collapses into one pair; a list holding duplicates has to
// be built by appending to it directly.
KaTags TagsOf(const Pairs& pairs)
{
    KaTags tags;
    for (const auto& p : pairs)
        tags.set(p.first.c_str(), p.second.c_str());
    return tags;
}

class TagsTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
};

TEST_F(TagsTest, SetAndGetKeepOrderAndTellNullFromEmpty)
{
    KaTags tags;
    tags.set("a", "1");
    tags.set("b", "");
    // The second value for "a" replaces the first in place, so "a" stays ahead of "b".
    tags.set("a", "2");
    EXPECT_EQ(PairsOf(tags), (Pairs {{"a", "2"}, {"b", ""}}));
    EXPECT_TRUE(tags.get("missing").isNull());
    EXPECT_FALSE(tags.get("b").isNull());
    EXPECT_STREQ(tags.toText(false).c_str(), "a \"2\"  b \"\"");
    EXPECT_STREQ(tags.toText(true).c_str(), ":a \"2\"  :b \"\"");

    // A null string removes the tag, whereas the empty string above was stored as a value.
    tags.set("a", KtStr());
    tags.set("b", KtStr());
    EXPECT_EQ(tags.list(), nullptr) << "the last removal drops the list";
    EXPECT_STREQ(tags.toText(true).c_str(), "");
}

// setAll gives what set gives pair by pair: the first pair of a name takes
// the value, a null value removes it, a new name comes last; also on a
// list that holds a name twice, and for the null name.
TEST_F(TagsTest, SetAllSetsAsSetDoesPairByPair)
{
    const KtStr null;
    // Every batch starts from take=1, mood=calm, take=2. In the third, the first null removes
    // take=1, "5" then lands on the remaining take, mood goes, and "6" leaves take=6 alone. In the
    // last, the third null finds nothing to remove and "again" is appended after mood.
    const std::vector<std::vector<KtStrPair>> batches = {
        {},
        {{"a", "1"}, {"b", "2"}, {"a", "3"}},
        {{"take", null}, {"take", "5"}, {"mood", null}, {"take", "6"}},
        {{null, "x"}, {"", "empty"}, {null, "y"}, {null, null}},
        {{"take", null}, {"take", null}, {"take", null}, {"take", "again"}},
    };
    for (size_t i = 0; i < batches.size(); ++i) {
        KaTags one = TagsOf({{"take", "1"}, {"mood", "calm"}});
        // A second pair of a name, as a list built elsewhere may hold.
        KaTags all = one;
        for (KaTags* tags : {&one, &all})
            const_cast<KaTagList*>(tags->list())->append(KtStrPair {"take", "2"});
        for (const KtStrPair& p : batches[i])
            one.set(p.first, p.second);
        all.setAll(batches[i]);
        EXPECT_EQ(PairsOf(all), PairsOf(one)) << i;
        // PairsOf cannot tell a dropped list from an empty one, so this is compared separately.
        EXPECT_EQ(all.list() == nullptr, one.list() == nullptr) << i;
    }
    KaTags none;
    none.setAll({{"gone", null}});
    EXPECT_EQ(none.list(), nullptr);
}

TEST_F(TagsTest, TextFormRoundTripsThroughBothParsers)
{
    const Pairs cases[] = {
        {{"a", "x"}},
        {{"quote", "say \"hi\""}, {"slash", "ends in \\"}},
        {{"both", "\\\"\\\\"}, {"empty", ""}, {"blank", "two words"}},
        {{"$$tc_take", "01:02:03:04.2500"}},
    };
    for (const Pairs& pairs : cases) {
        for (bool colon : {false, true}) {
            SCOPED_TRACE(KaTagsToText(TagsOf(pairs).list(), colon).c_str());
            KtStr text = TagsOf(pairs).toText(colon);
            KaTags back;
            if (colon)
                KaParseColonTags(text, back, gMessageList);
            else
                KaParseTags(text, back, gMessageList);
            EXPECT_EQ(PairsOf(back), pairs);
            EXPECT_FALSE(gMessageList.hasMessages());
        }
    }
}

struct ParseCase {
    const char* text;
    bool colon;
    Pairs pairs;
    // An inner failure is pushed before the outer one that wraps it, so the most general message
    // is listed first.
    std::vector<std::string> messages; // newest first
};

TEST_F(TagsTest, ParserStopsAndReportsAsDocumented)
{
    // The plain form reports a name without a value, while the colon form just stops there,
    // keeping the pairs already read: ":a :b \"2\"" gives nothing, not even b. Text that does not
    // begin with a colon ends the colon form silently too.
    const ParseCase cases[] = {
        {"a \"x\"  b y", false, {{"a", "x"}, {"b", "y"}}, {}},
        {"a", false, {}, {"Unable to read tag value pair.", "No value exists for tag: \"a\""}},
        {"\"a b", false, {}, {"Unable to read tag value pair.", "Invalid tag: \"\"a\""}},
        {"a \"open", false, {},
            {"Unable to read tag value pair.", "Unable to read value for tag \"a\".", "No closing '\"' found."}},
        {":a \"1\" :b", true, {{"a", "1"}}, {}},
        {":a :b \"2\"", true, {}, {}},
        {"    Value      #   Description", true, {}, {}},
        {"", true, {}, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // SetUp runs once for the whole table, so messages of the previous case must be dropped
        // here.
        gMessageList.clear();
        KtStr text(c.text);
        KaTags tags;
        if (c.colon)
            KaParseColonTags(text, tags, gMessageList);
        else
            KaParseTags(text, tags, gMessageList);
        EXPECT_EQ(PairsOf(tags), c.pairs);
        EXPECT_EQ(MessageTexts(), c.messages);
    }
}

TEST_F(TagsTest, AnOlderErrorDoesNotMakeACleanStopFail)
{
    // The parser has to judge its own outcome, not whether the list already holds an error;
    // otherwise it would add a failure message to this one.
    gMessageList.pushError("older");
    KtStr text("    Value      #   Description");
    KaTags tags;
    KaParseColonTags(text, tags, gMessageList);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string> {"older"}));
}

TEST_F(TagsTest, CopyMergeAndAddMissingTreatTimecodeTagsByTheFlag)
{
    KaTags source = TagsOf({{"a", "1"}, {"$$tc_take", "01:00:00:00"}, {"b", "2"}});
    KaTags target = TagsOf({{"b", "old"}, {"c", "3"}});

    KaTags copy;
    copy.assign(source, false);
    EXPECT_EQ(PairsOf(copy), (Pairs {{"a", "1"}, {"b", "2"}}));

    KaTags merged(target);
    // merge overwrites b where it stands and appends the new names, while addMissing below leaves
    // b at "old".
    merged.merge(source);
    EXPECT_EQ(PairsOf(merged), (Pairs {{"b", "2"}, {"c", "3"}, {"a", "1"}, {"$$tc_take", "01:00:00:00"}}));

    KaTags missing(target);
    missing.addMissing(source, false);
    EXPECT_EQ(PairsOf(missing), (Pairs {{"b", "old"}, {"c", "3"}, {"a", "1"}}));

    // With the flag true the timecode tag is copied as well, which makes the result equal to
    // source.
    KaTags none;
    none.addMissing(source, true);
    EXPECT_TRUE(none == source);
    EXPECT_FALSE(none == target);
    EXPECT_FALSE(KaTags() == TagsOf({{"a", "1"}}));
    EXPECT_TRUE(KaTags() == KaTags());
}

TEST_F(TagsTest, UserTagNames)
{
    const std::pair<const char*, bool> cases[] = {
        {"weight", true},
        {"$$internal", false},
        {"two words", false},
        {"", false},
        {"tab\tname", false},
        {"$one", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KaIsUserTagName(c.first), c.second) << c.first;
    EXPECT_FALSE(KaIsUserTagName(KtStr()));
}

TEST_F(TagsTest, AddTagsUniqueNumbersCollisions)
{
    KaFrame frame, other;
    frame.tags = TagsOf({{"x", "1"}, {"x2", "2"}});
    other.tags = TagsOf({{"x", "3"}, {"skip", "4"}, {"y", "5"}});
    std::set<KtStr> exclude {KtStr("skip")};
    // Both x and x2 are taken, so the incoming x becomes x3; y is free and keeps its name.
    frame.addTagsUnique(other, &exclude);
    EXPECT_EQ(PairsOf(frame.tags), (Pairs {{"x", "1"}, {"x2", "2"}, {"x3", "3"}, {"y", "5"}}));

    // The list grows while it is also the source, so the walk must cover only the four original
    // tags: 4 + 4 = 8.
    frame.addTagsUnique(frame);
    EXPECT_EQ(PairsOf(frame.tags).size(), 8u) << "adding a frame to itself ends";

    KaFrame longNames;
    std::string name(1100, 'n');
    longNames.tags.set(name.c_str(), "1");
    // This name is the first 1023 characters of the longer one. A numbered candidate cut to that
    // length would match it whatever the number, and the search would find no free name.
    longNames.tags.set(name.substr(0, 1023).c_str(), "2");
    KaFrame incoming;
    incoming.tags.set(name.c_str(), "3");
    longNames.addTagsUnique(incoming);
    EXPECT_STREQ(longNames.tags.get((name + "2").c_str()).c_str(), "3");
}

} // namespace

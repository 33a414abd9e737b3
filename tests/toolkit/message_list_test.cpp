/*
 * Checks the message chain that collects errors and warnings until a flush prints them. The newest
 * message comes first and decides both the label and the flush's return value; older ones follow,
 * indented beneath it, and the list ends up empty. Some tests use private lists, while others
 * share the process-wide gMessageList and cancel hook and must leave both clear for the next test.
 */
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Flushes into a string and checks the two side effects every caller relies on: the return value
// tells whether the newest message was an error, and the list is left empty.
std::string flushed(KtMessageList& list, bool expectError)
{
    std::ostringstream out;
    EXPECT_EQ(KtFlushMessages(list, out), expectError);
    EXPECT_FALSE(list.hasMessages());
    return out.str();
}

TEST(MessageList, PrintsErrorChainByteForByte)
{
    KtMessageList list;
    KtPushError(list, "Error reading body id for muscle.");
    KtPushError(list, "Error reading muscle data.");
    EXPECT_EQ(flushed(list, true),
        "\n\nERROR: Error reading muscle data.\n"
        "       Error reading body id for muscle.\n"
        "\n");
    // Flushing an empty list writes nothing at all, not even the blank lines.
    EXPECT_EQ(flushed(list, false), "");
}

TEST(MessageList, PrintsWrappedWarningChainWithTabsByteForByte)
{
    KtMessageList list;
    KtPushError(list, KtStr("Line one\nLine two"));
    list.pushWarning("Using the %s material.", "default");
    KtPushWarning(list, KtStr("\tThe floor texture could not be read and the floor is drawn plain instead."));
    // The tab takes 8 columns, so the line breaks before "plain"; older
    // messages take the warning's indent whatever their own kind.
    EXPECT_EQ(flushed(list, false),
        "\n\nWARNING: \tThe floor texture could not be read and the floor is drawn\n"
        "         plain instead.\n"
        "         Using the default material.\n"
        "         Line one\n"
        "         Line two\n"
        "\n");
}

TEST(MessageList, LongErrorWrapsUnderTheLabel)
{
    KtMessageList list;
    std::string word(75, 'w');
    // A single word is never split, so all 75 letters stay beside the label and the break falls at
    // the first space. The next line is indented by 7, the width of "ERROR: ".
    list.pushError("%s then %s", word.c_str(), "more words");
    EXPECT_EQ(flushed(list, true), "\n\nERROR: " + word + "\n       then more words\n\n");
}

TEST(MessageList, PendingStateFollowsTheNewestMessage)
{
    KtMessageList list;
    EXPECT_FALSE(list.errorPending());
    EXPECT_FALSE(list.warningPending());
    list.pushWarning(KtStr("older warning"));
    list.pushError("failed %d", 3);
    EXPECT_TRUE(list.errorPending());
    // Changing the kind of the top message alone flips the pending state, since the older message
    // is not consulted.
    list.top()->setWarning();
    EXPECT_FALSE(list.errorPending());
    EXPECT_TRUE(list.warningPending());
    list.top()->setError();
    EXPECT_TRUE(list.top()->isError());
    EXPECT_EQ(list.count(), 2);
    list.pop();
    EXPECT_EQ(list.count(), 1);
    EXPECT_STREQ(list.top()->text().c_str(), "older warning");
    EXPECT_FALSE(list.top()->hasNext());
}

TEST(MessageList, AppendAndPrependEditTheNewestText)
{
    KtMessageList list;
    list.pushError(KtStr("Bad light."));
    // Each added piece is joined to the text by a newline, so one message becomes three lines and
    // the flush indents the second and third.
    list.prependToTop("Warning while reading light id %i.", 4);
    list.appendToTop("In '%s'.", "scene.anim");
    EXPECT_STREQ(list.top()->text().c_str(), "Warning while reading light id 4.\nBad light.\nIn 'scene.anim'.");
    EXPECT_EQ(flushed(list, true),
        "\n\nERROR: Warning while reading light id 4.\n"
        "       Bad light.\n"
        "       In 'scene.anim'.\n\n");
}

TEST(MessageList, CopyRestoresEarlierMessagesInOrder)
{
    KtMessageList list;
    list.pushWarning(KtStr("first"));
    list.pushError(KtStr("second"));
    // The copy is a snapshot with nodes of its own: assigning it back drops "tentative" and leaves
    // "second" above "first".
    KtMessageList saved(list);
    list.pushError(KtStr("tentative"));
    list = saved;
    ASSERT_EQ(list.count(), 2);
    EXPECT_STREQ(list.top()->text().c_str(), "second");
    EXPECT_TRUE(list.top()->isError());
    EXPECT_STREQ(list.top()->next()->text().c_str(), "first");
    EXPECT_TRUE(list.top()->next()->isWarning());
    EXPECT_NE(list.top(), saved.top());

    // Assigning a message from inside its own chain keeps it readable.
    KtMessage& top = *list.top();
    // The source sits in the chain that this assignment replaces, so it must be read before that
    // chain is released. The list shrinks from 2 messages to 1, while the snapshot keeps both.
    top = *top.next();
    EXPECT_STREQ(top.text().c_str(), "first");
    EXPECT_FALSE(top.hasNext());
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(saved.count(), 2);

    KtMessageList empty;
    list = empty;
    EXPECT_FALSE(list.hasMessages());
}

TEST(MessageList, FormattedTextIsCutAt1023)
{
    KtMessageList list;
    std::string big(2000, 'm');
    list.pushError("%s", big.c_str());
    EXPECT_EQ(list.top()->text().length(), 1023);
    // The cut applies after formatting, so the exclamation mark behind the 2000 letters is lost as
    // well.
    KtPushWarning(list, "%s!", big.c_str());
    EXPECT_EQ(list.top()->text().length(), 1023);
}

TEST(MessageList, GlobalListFlushesToStandardErrorWithSummary)
{
    // With nothing pending the summary is not added, or it would show up in the output captured
    // below.
    EXPECT_FALSE(KtFlushMessagesWithSummary("nothing %d", 1));
    KtPushWarning("only a %s", "warning");
    KtPushError("disk %s", "full");
    EXPECT_TRUE(KtErrorPending());
    testing::internal::CaptureStderr();
    // The newest message is an error, so the summary is pushed above it and takes the label.
    EXPECT_TRUE(KtFlushMessagesWithSummary("Unable to save '%s'.", "a.png"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "\n\nERROR: Unable to save 'a.png'.\n       disk full\n       only a warning\n\n");
    EXPECT_FALSE(gMessageList.hasMessages());

    // A KtStr is taken as finished text rather than a format, so its percent sign survives.
    KtPushWarning(KtStr("%s stays as it is"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KtFlushMessagesWithSummary("no summary on a warning"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\nWARNING: %s stays as it is\n\n");
}

bool cancelWhenSet(void* context) { return *static_cast<bool*>(context); }

TEST(MessageList, CheckCancelPollsTheHook)
{
    EXPECT_FALSE(KtCheckCancel());
    bool cancel = false;
    gCancelFunc = cancelWhenSet;
    gCancelContext = &cancel;
    EXPECT_FALSE(KtCheckCancel());
    EXPECT_FALSE(gMessageList.hasMessages());
    cancel = true;
    EXPECT_TRUE(KtCheckCancel());
    EXPECT_TRUE(KtErrorPending());
    EXPECT_STREQ(gMessageList.top()->text().c_str(), "Canceled.");
    // The context points at a local variable, so the hook must be cleared before this test
    // returns.
    gCancelFunc = nullptr;
    gCancelContext = nullptr;
    gMessageList.clear();
}

TEST(MessageListDeathTest, AbortOnErrorStopsAtTheFirstError)
{
    // Both statements run in a child process, so setting gAbortOnError does not affect other
    // tests. In the second, exit code 0 would count as a failure, which proves that the error
    // ended the process first.
    EXPECT_EXIT(
        {
            gAbortOnError = 1;
            KtPushWarning("a warning does not stop");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_DEATH(
        {
            gAbortOnError = 1;
            KtPushWarning("a warning does not stop");
            KtPushError("an error does");
            std::exit(0);
        },
        "");
}

TEST(WrapText, Cases)
{
    std::string x80(80, 'x');
    std::string a68(68, 'a');
    std::string a69(69, 'a');
    // The limit is inclusive: 68 letters plus " b" make 70 columns and fit, while 69 letters make
    // 71 and break. The whole run of blanks at a break is dropped, but leading blanks and existing
    // newlines stay. With tabs of 8, "\tabc" already takes 11 of 10 columns, yet the line breaks
    // only after it.
    struct Case {
        std::string text;
        int width;
        std::string wrapped;
    } cases[] = {
        {x80, 70, x80},
        {a68 + " b", 70, a68 + " b"},
        {a69 + " b", 70, a69 + "\nb"},
        {"aaa bbb", 5, "aaa\nbbb"},
        {"aaa  \t  bbb", 3, "aaa\nbbb"},
        {"\tabc def", 10, "\tabc\ndef"},
        {"ab\n  cd", 70, "ab\n  cd"},
        {"a\n\nb", 70, "a\n\nb"},
        {"", 70, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(KtWrapText(KtStr(c.text.c_str()), c.width, 8).c_str()), c.wrapped) << c.text;
    // A null string wraps to an empty one, so the result can be used without a null check.
    EXPECT_FALSE(KtWrapText(KtStr(), 70, 8).isNull());
}

} // namespace

/*
 * Checks the reader that takes one tagged entry at a time from a stream, and the chunked buffer
 * that can be inserted into a string. A table of inputs fixes the grammar: for each it compares
 * the result, the outputs, the message and what is left in the stream. Further tests cover the end
 * of input, a block larger than several chunks and a text cut off at every length. They matter to
 * callers that read in a loop, since the end of input is not reported as a failure.
 */
#include "toolkit/tagged_text.h"

#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

namespace {

// Takes the raw characters, so blanks and line ends that the reader left behind are compared too.
std::string restOf(std::istream& is)
{
    is.clear();
    return std::string(std::istreambuf_iterator<char>(is), {});
}

struct EntryCase {
    // A std::string, because one input holds a zero byte that would end a plain literal early.
    std::string input;
    bool ok;
    // An empty tag in an error case means that the tag is not compared.
    const char* tag;
    std::string value;
    bool leaf;
    std::string rest; // what the stream still holds after the call
    const char* message;
};

TEST(TaggedText, GrammarTable)
{
    const std::string longLine(200, 'x');
    const std::string line79(79, 'y');
    // A ':' decides before a '{', so "TAG { # a: b" is a leaf with the tag "TAG { # a". In a
    // block, lines lose their indent and a comment line becomes an empty one. A line that
    // continues another keeps its blanks, and a '}' at its start does not close the block.
    const EntryCase cases[] = {
        // Leaves.
        {"A: b: c\nNEXT: 1\n", true, "A", "b: c", true, "NEXT: 1\n", nullptr},
        {"  NAME :  x\n", true, "NAME", "x", true, "", nullptr},
        {"TAG:\nB: 1\n", true, "TAG", "", true, "B: 1\n", nullptr},
        {"SIZE: 10 # cm\n", true, "SIZE", "10 # cm", true, "", nullptr},
        {"\n   \n # note\n\tA B: 1\n", true, "A B", "1", true, "", nullptr},
        {"X: a\\\n  b\nY: 2\n", true, "X", "a\n  b", true, "Y: 2\n", nullptr},
        {"X: a\\\r\n\\\r\n c \r\nY: 2\n", true, "X", "a\n\n c", true, "Y: 2\n", nullptr},
        {"X: a\\", true, "X", "a", true, "", nullptr},
        {"TAG { # a: b\n}\n", true, "TAG { # a", "b", true, "}\n", nullptr},
        {"LAST: v", true, "LAST", "v", true, "", nullptr},
        // Blocks.
        {"{\n}\nA: 1\n", true, "", "", false, "A: 1\n", nullptr},
        {"TAG {  # note\nA: 1\n}\nrest\n", true, "TAG", "A: 1\n", false, "rest\n", nullptr},
        {"TAG {\n  A: 1\n}   # done\nB: 2\n", true, "TAG", "A: 1\n", false, "B: 2\n", nullptr},
        {"TAG {\nA {x}\n}\nB: 2\n", true, "TAG", "A {x}\n", false, "B: 2\n", nullptr},
        {"TAG {\n  # c\n  A {  # keep\n  }\n}\n", true, "TAG", "\nA {  # keep\n}\n", false, "", nullptr},
        {"LIGHT {\n  # key light\n  COLOR: 1 1 1\n  SPOT {\n    ANGLE: 30\n  }\n}\n", true, "LIGHT",
            "\nCOLOR: 1 1 1\nSPOT {\nANGLE: 30\n}\n", false, "", nullptr},
        {"T {\n A {\n  B {\n  } # inner\n }\n}\nafter\n", true, "T", "A {\nB {\n}\n}\n", false, "after\n", nullptr},
        {"T {\nA: x\\\n  } y {\n}\nZ: 1\n", true, "T", "A: x\\\n  } y {\n", false, "Z: 1\n", nullptr},
        {"T {\nA: x \\ y\n}\n", true, "T", "A: x \\ y\n", false, "", nullptr},
        {"T {\r\n  A: 1\r\n}\r\nB: 2\r\n", true, "T", "A: 1\n", false, "B: 2\r\n", nullptr},
        {"T {\n" + longLine + "\n}\nNEXT: 1\n", true, "T", longLine + "\n", false, "NEXT: 1\n", nullptr},
        {"T {\n" + line79 + "\n}\nNEXT: 1\n", true, "T", line79 + "\n", false, "NEXT: 1\n", nullptr},
        {"T {\nA: 1\n}", true, "T", "A: 1\n", false, "", nullptr},
        {"T {\n}", true, "T", "", false, "", nullptr},
        {std::string("T {\nA: \x01\xff\0z\n}\n", 14), true, "T", std::string("A: \x01\xff\0z\n", 8), false, "",
            nullptr},
        // Errors.
        {"TAG { x\n}\n", false, "TAG", "", false, "}\n", "Invalid characters trailing '{' for 'TAG'."},
        {"TAG {\n} x\n", false, "TAG", "", false, "", "Invalid character ('x') trailing '}' for 'TAG'."},
        {"TAG {\nA: 1\n", false, "TAG", "", false, "", "Hit end of file without reading '}' for tag TAG"},
        {"TAG {\nA {\n}\n", false, "TAG", "", false, "", "Hit end of file without reading '}' for tag TAG"},
        {"TAG {\nA: x\\", false, "TAG", "", false, "", "Hit end of file without reading '}' for tag TAG"},
        {"TAG {", false, "TAG", "", false, "", "Hit end of file without reading '}' for tag TAG"},
        {"just words\nA: 1\n", false, "", "", false, "A: 1\n", "No ':' or '{' following tag 'just words'."},
        {"  100% %s sure\n", false, "", "", false, "", "No ':' or '{' following tag '100% %s sure'."},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.input);
        gMessageList.clear();
        std::istringstream in(c.input);
        // The preset value and the reversed flag show what a call writes: on an error the value
        // stays as it was, but leaf is set to false.
        KtStr tag, value("untouched");
        bool leaf = !c.leaf;
        ASSERT_EQ(KtReadTaggedEntry(in, tag, value, &leaf), c.ok);
        if (c.ok) {
            EXPECT_EQ(tag, c.tag);
            EXPECT_EQ(std::string(value.c_str(), size_t(value.length())), c.value);
            EXPECT_EQ(leaf, c.leaf);
            EXPECT_FALSE(gMessageList.hasMessages());
        } else {
            EXPECT_EQ(value, "untouched");
            EXPECT_FALSE(leaf);
            ASSERT_EQ(gMessageList.count(), 1);
            // The input with "100% %s" shows that a tag is put into the message as plain text and
            // not used as a format.
            EXPECT_EQ(gMessageList.top()->text(), c.message);
            if (*c.tag) {
                EXPECT_EQ(tag, c.tag);
            }
        }
        // An error uses up the line it occurs on, so after "TAG { x" the next call starts at the
        // "}".
        EXPECT_EQ(restOf(in), c.rest);
    }
    gMessageList.clear();
}

TEST(TaggedText, EndOfInputLeavesOutputsAlone)
{
    std::istringstream in("A: 1\n# comment\nB {\nC: 2\n}\n\n  \n");
    KtStr tag, value;
    bool leaf = false;
    ASSERT_TRUE(KtReadTaggedEntry(in, tag, value, &leaf));
    EXPECT_TRUE(leaf);
    ASSERT_TRUE(KtReadTaggedEntry(in, tag, value, &leaf));
    EXPECT_EQ(tag, "B");
    EXPECT_FALSE(leaf);
    // Only blank lines are left, but the stream doesn't know that yet; the end shows in the next
    // call.
    EXPECT_TRUE(in.good());
    // The end of input also returns true and leaves the old tag in place. A caller has to check
    // the stream, or pass a fresh tag and test it for null.
    ASSERT_TRUE(KtReadTaggedEntry(in, tag, value, nullptr));
    EXPECT_EQ(tag, "B");
    EXPECT_EQ(value, "C: 2\n");
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(gMessageList.hasMessages());
}

TEST(TaggedText, BlockWithoutFinalLineEndEndsAtEof)
{
    std::istringstream in("B {\nC: 2\n}  ");
    KtStr tag, value;
    ASSERT_TRUE(KtReadTaggedEntry(in, tag, value, nullptr));
    EXPECT_EQ(value, "C: 2\n");
    // The entry is complete although the end was reached, so a loop must use it before it tests
    // eof. When there was no entry left, fail is set as well.
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());
}

TEST(TaggedText, LargeBlockSpansChunks)
{
    std::string body;
    for (int i = 0; i < 500; ++i)
        body += "LINE" + std::to_string(i) + ": some value text\n";
    std::istringstream in("BIG {\n" + body + "}\nAFTER: 1\n");
    KtStr tag, value;
    ASSERT_TRUE(KtReadTaggedEntry(in, tag, value, nullptr));
    // Guards the test itself: the body has 12,390 characters, so with chunks of more than 3,097
    // the loop above would need more lines.
    ASSERT_GT(body.size(), 4u * KtChunkBuffer::kChunkSize);
    EXPECT_EQ(std::string(value.c_str()), body);
    EXPECT_EQ(restOf(in), "AFTER: 1\n");
}

TEST(TaggedText, EveryTruncationEndsCleanly)
{
    const std::string text = "A: 1\nB {\n  C: x\\\n  y\n  D {  # d\n    E: 2\n  }\n}\nF: 3\\\n";
    // Runs from empty input to the whole text, so the cuts also fall inside the continued line,
    // the comment and the inner block.
    for (size_t n = 0; n <= text.size(); ++n) {
        std::istringstream in(text.substr(0, n));
        int calls = 0;
        for (;;) {
            // Fresh for each call: a tag that is still null after a true result means the end of
            // input.
            KtStr tag, value;
            bool ok = KtReadTaggedEntry(in, tag, value, nullptr);
            // Keeps a reader that makes no progress from looping forever.
            ASSERT_LT(++calls, 10) << n;
            if (!ok || tag.isNull())
                break;
        }
        gMessageList.clear();
    }
}

TEST(ChunkBuffer, SizeAndCopyAcrossChunks)
{
    KtChunkBuffer buffer;
    EXPECT_EQ(buffer.size(), 0u);
    std::string expected;
    for (int i = 0; i < 2500; ++i) {
        char c = char('a' + i % 26);
        buffer.put(c);
        expected += c;
    }
    ASSERT_EQ(buffer.size(), 2500u);
    std::string copy(2500, '\0');
    // copyTo is given no length, so the target must already have room for size() characters.
    buffer.copyTo(&copy[0]);
    EXPECT_EQ(copy, expected);
    KtStr into("<>");
    into.insert(1, buffer);
    EXPECT_EQ(std::string(into.c_str()), "<" + expected + ">");
}

} // namespace

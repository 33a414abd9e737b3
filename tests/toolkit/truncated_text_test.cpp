// Tagged documents, timecodes and colours cut short at every character parse
// completely or fail: a refused timecode says why, a tree keeps only what
// was read, nothing crashes or hangs.
#include "toolkit/color.h"
#include "toolkit/message_list.h"
#include "toolkit/tag_node.h"
#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

int CountNodes(const KtTagNode& node)
{
    int n = 1;
    for (const KtDLListNode* c = node.children.head(); c; c = c->next)
        if (!c->deleted)
            n += CountNodes(*static_cast<const KtTagNode*>(c->data));
    return n;
}

TEST(TruncatedText, TagTreeCutAnywhere)
{
    const std::string text = "NAME: a long \\\n  value\nBLOCK {\n  INNER {\n    X: 1\n  }\n  Y: two words\n}\nZ: 3\n";
    KtTagNode whole;
    {
        std::istringstream in(text);
        whole.read(in);
        ASSERT_FALSE(gMessageList.hasMessages());
    }
    for (size_t n = 0; n < text.size(); ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        gMessageList.clear();
        KtTagNode root;
        std::istringstream in(text.substr(0, n));
        root.read(in);
        EXPECT_LE(CountNodes(root), CountNodes(whole));
        // A cut inside the block is an unterminated block.
        if (n > text.find("BLOCK {") + 7 && n < text.find("}\nZ") + 1) {
            EXPECT_TRUE(gMessageList.errorPending());
        }
    }
    gMessageList.clear();
}

TEST(TruncatedText, TimecodeAndColourCutAnywhere)
{
    for (const std::string text : {"10:00:00;00.5000/29.97", "01:02:03:04/24", "23:59:59:23.25"}) {
        for (size_t n = 0; n <= text.size(); ++n) {
            SCOPED_TRACE(text.substr(0, n));
            gMessageList.clear();
            int packed = 0;
            float fraction = 0.0f;
            bool dropFrame = false;
            if (!KtParseTimecode(text.substr(0, n).c_str(), packed, fraction, dropFrame, true)) {
                EXPECT_TRUE(gMessageList.errorPending());
            } else {
                EXPECT_GE(n, size_t(10)); // at least hh:mm:ss:f
            }
        }
    }
    gMessageList.clear();
    for (const std::string text : {"#FF8000", "0x00ff00ff"}) {
        for (size_t n = 0; n <= text.size(); ++n) {
            SCOPED_TRACE(text.substr(0, n));
            int packed = -1;
            bool ok = KtParseWholeColorText(&packed, text.substr(0, n).c_str());
            // '#' takes exactly six digits; "0x" any number of them.
            EXPECT_EQ(ok, text[0] == '#' ? n == text.size() : n > 2);
        }
    }
}

} // namespace

// The process counts the environment asks for: what is taken, what is
// lowered to the hardware threads, and the warnings.
#include "tool/process_counts.h"

#include "tests/toolkit/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// The value is passed in directly with 4 as the hardware threads, so neither the real environment
// nor the machine matters. A count of 0 stands for the default, both when nothing is set and when
// the value is invalid. 4294967298 is 2^32 + 2, which would pass as 2 if cut to 32 bits, and the
// 30-digit value exceeds 64 bits; both must be lowered to 4.
TEST(ProcessCounts, BadValuesWarnAndGiveTheDefaultAndLargeOnesTheHardwareThreads)
{
    // Begins with the quote that closes the value: invalid values are quoted in the warning, too
    // large ones are not.
    const std::string invalid
        = "\" is not a whole number of at least 1; the default, one per hardware thread, is used.";
    const std::string above = " is more than the 4 hardware threads of this process; 4 are used.";
    struct Case {
        const char* value;
        int count;
        std::string warning; // empty: none
    } cases[] = {
        {nullptr, 0, ""},
        {"1", 1, ""},
        {"4", 4, ""},
        {" 3\t", 3, ""},
        {"+2", 2, ""},
        {"002", 2, ""},
        {"5", 4, "PIXREEL_DRAWERS=5" + above},
        {"99999", 4, "PIXREEL_DRAWERS=99999" + above},
        {"4294967298", 4, "PIXREEL_DRAWERS=4294967298" + above},
        {"123456789012345678901234567890", 4, "PIXREEL_DRAWERS=123456789012345678901234567890" + above},
        {"1e9", 0, "PIXREEL_DRAWERS=\"1e9" + invalid},
        {"2x", 0, "PIXREEL_DRAWERS=\"2x" + invalid},
        {"abc", 0, "PIXREEL_DRAWERS=\"abc" + invalid},
        {"", 0, "PIXREEL_DRAWERS=\"" + invalid},
        {"-1", 0, "PIXREEL_DRAWERS=\"-1" + invalid},
        {"0", 0, "PIXREEL_DRAWERS=\"0" + invalid},
        {"000", 0, "PIXREEL_DRAWERS=\"000" + invalid},
        {"1.5", 0, "PIXREEL_DRAWERS=\"1.5" + invalid},
        {"0x10", 0, "PIXREEL_DRAWERS=\"0x10" + invalid},
        {"2 3", 0, "PIXREEL_DRAWERS=\"2 3" + invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        // The list is global, so a warning of the case before would spoil the count.
        gMessageList.clear();
        EXPECT_EQ(CountFromEnvironment("PIXREEL_DRAWERS", c.value, 4), c.count);
        if (c.warning.empty()) {
            EXPECT_FALSE(gMessageList.hasMessages());
            continue;
        }
        ASSERT_EQ(gMessageList.count(), 1);
        EXPECT_TRUE(gMessageList.warningPending());
        EXPECT_EQ(MessageTexts(), std::vector<std::string> {c.warning});
    }
    gMessageList.clear();
}

} // namespace

/*
 * Checks that KaErrorMark sees an error pushed after it even under later warnings, and that
 * popSince removes those messages but keeps the older error.
 */
#include "motion/error_mark.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorMarkTest, ErrorUnderLaterWarningsCounts)
{
    gMessageList.clear();
    KtPushError("An older error.");
    KaErrorMark mark;
    EXPECT_FALSE(mark.errorSince());
    KtPushWarning("A warning of the step.");
    EXPECT_FALSE(mark.errorSince());
    KtPushError("The step's error.");
    KtPushWarning("A warning after it.");
    KtPushWarning("Another one.");
    EXPECT_TRUE(mark.errorSince());
    mark.popSince();
    EXPECT_EQ(gMessageList.count(), 1);
    EXPECT_FALSE(mark.errorSince());
    gMessageList.clear();
}

} // namespace

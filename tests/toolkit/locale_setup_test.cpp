/*
 * Covers what KtInitLocale does with a usable LANG, with one that has no name before the dot, and
 * with none. Each child ends through std::exit, and its exit code carries the verdict to the
 * parent.
 */
#include "toolkit/locale_setup.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

// The set-up runs once per process, so each case runs in a child of its own.
namespace {

void runWithLang(const char* lang)
{
    if (lang)
        setenv("LANG", lang, 1);
    else
        unsetenv("LANG");
    KtInitLocale();
}

TEST(LocaleSetupDeathTest, UsableLangSelectsPosixAndExportsItsName)
{
    EXPECT_EXIT(
        {
            runWithLang("en_US.UTF-8");
            const char* now = std::setlocale(LC_ALL, nullptr);
            std::exit(std::string(now) == "C" && std::string(std::getenv("LANG")) == now ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LocaleSetupDeathTest, LangWithNothingBeforeTheDotChangesNothing)
{
    EXPECT_EXIT(
        {
            runWithLang(".");
            std::exit(std::string(std::getenv("LANG")) == "." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LocaleSetupDeathTest, UnsetLangWarnsOnceAndSecondCallDoesNothing)
{
    // The pattern is anchored at both ends, so a second warning would fail it. LANG keeps
    // en_US.UTF-8 because the second call does nothing; a first call with that value would have
    // changed it to C.
    EXPECT_EXIT(
        {
            runWithLang(nullptr);
            runWithLang("en_US.UTF-8");
            std::exit(std::getenv("LANG") && std::string(std::getenv("LANG")) == "en_US.UTF-8" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^LANG environment variable is not defined!\n$");
}

} // namespace

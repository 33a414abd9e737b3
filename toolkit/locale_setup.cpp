/*
 * Switches the process to the POSIX locale, provided LANG has text before its first dot.
 */
#include "toolkit/locale_setup.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
bool gLocaleInitialised = false;
}

void KtInitLocale()
{
    if (gLocaleInitialised)
        return;
    // Set ahead of the checks, so a missing LANG is reported once and not tried again.
    gLocaleInitialised = true;
    const char* lang = std::getenv("LANG");
    if (!lang) {
        std::fputs("LANG environment variable is not defined!\n", stderr);
        return;
    }
    std::string language(lang, std::min<size_t>(std::char_traits<char>::length(lang), 31));
    language = language.substr(0, language.find('.'));
    if (language.empty())
        return;
    if (const char* name = std::setlocale(LC_ALL, "POSIX"))
        setenv("LANG", name, 1);
}

#pragma once

#include "toolkit/str.h"

// Two strings: a tag's name and value, or an exchange file's child and
// parent names.
struct KtStrPair {
    KtStr first;
    KtStr second;
};

#pragma once

#include "toolkit/environment.h"
#include "toolkit/str.h"

#include <regex.h>

#include <set>

// Text operations over KtStr shared by several readers and writers. The
// KtStr members among them (expandEnv, unexpandEnv, removeCommonIndent,
// findFirstDigit, parseLeadingInt, countTrailingSlashes,
// splitTrailingNumber, escapeRegex) are defined with these.

// Copies with every $NAME reference expanded; unset names stay as written.
// The plain forms remove the trailing '/' of each value, the raw forms keep
// it.
KtStr KtExpandEnv(const KtStr& s);
KtStr KtExpandEnv(const KtStr& s, KtAbstractEnv& env);
KtStr KtExpandEnvRaw(const KtStr& s);
KtStr KtExpandEnvRaw(const KtStr& s, KtAbstractEnv& env);
// A copy of the path with a leading value of the variable replaced by
// '$' + name; changed tells whether it was.
KtStr KtUnexpandEnv(const KtStr& path, const KtStr& variable, KtAbstractEnv& env, bool* changed);
KtStr KtUnexpandEnv(const KtStr& path, const KtStr& variable, bool* changed);

// Natural order: numbers inside names compare by value ("frame9" before
// "frame10"); negative, zero or positive.
int KtCompareNatural(const KtStr& a, const KtStr& b);
// The name with its trailing number increased: "abc" gives "abc2", "abc09"
// gives "abc10".
KtStr KtNextNumberedName(const KtStr& name);

// Matches names against an extended POSIX expression or a '|'-separated
// list of globs. Without a compiled expression nothing matches.
class KtStrMatcher {
public:
    KtStrMatcher() = default;
    virtual ~KtStrMatcher();
    KtStrMatcher(const KtStrMatcher&) = delete;
    KtStrMatcher& operator=(const KtStrMatcher&) = delete;

    void setPattern(const char* pattern, bool isGlob, bool ignoreCase);
    // Turns the stored glob list into an anchored alternation.
    void globToRegex();
    virtual bool match(const char* text);

    const KtStr& pattern() const { return mPattern; }

private:
    void freeCompiled();

    KtStr mPattern;
    regex_t* mCompiled = nullptr;
};

// Rewrites name prefixes and suffixes, except for the names listed.
struct KtNameRewriter {
    KtStr rewrite(const KtStr& name) const;

    std::set<KtStr> exceptions;
    KtStr fromPrefix = "";
    KtStr toPrefix = "";
    KtStr fromSuffix = "";
    KtStr toSuffix = "";
};

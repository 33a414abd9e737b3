/*
 * Expands and folds environment variables in strings, handles numbers, slashes and indentation in
 * names and text, and matches or rewrites names by pattern, prefix and suffix. The variable
 * methods change the string in place, while their free counterparts work on a copy; the forms
 * without an environment argument create a system one for the call. Natural comparison walks two
 * strings by alternating findFirstDigit and parseLeadingInt. The matcher must be given a pattern
 * before it can match, and it owns the compiled form until the next pattern or its destruction.
 */
#include "toolkit/string_utils.h"

#include "toolkit/path.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex.h>

#include <string>
#include <vector>

namespace {

// Values that refer to themselves, directly or through other variables,
// would expand forever; after this many substitutions the remaining
// references stay as written.
constexpr int kMaxSubstitutions = 64;

// Longer names are taken as unset: no environment holds them, and asking
// for each of the names a long run of '$' holds cost the square of its
// length.
constexpr size_t kMaxNameLength = 1024;

// Nothing else ends a name, so "$A.b" asks for a variable called "A.b" and not for "A".
const char kNameEnds[] = "/ \t\f\n";

std::string textOf(const KtStr& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

KtStr fromText(const std::string& s) { return KtStr(s.c_str(), KtStr::lengthFor(s.size())); }

} // namespace

// Works from left to right and replaces each '$' whose name has a value. A reference without one
// stays as written and the search moves on past its '$'.
KtStr& KtStr::expandEnv(bool stripSlash, KtAbstractEnv& env)
{
    if (isNull())
        return *this;
    std::string text = textOf(*this);
    size_t from = 0;
    // The names of all the '$' in one run of name characters end at the
    // same place, which is looked for once per run (until the text changes).
    size_t end = 0;
    int substitutions = 0;
    for (;;) {
        size_t pos = text.find('$', from);
        if (pos == std::string::npos)
            break;
        // In "$A$B/x" both names end at 4: "A$B" is asked for first, and if it is unset, "B" is
        // tried with the same end.
        if (pos >= end) {
            end = text.find_first_of(kNameEnds, pos + 1);
            if (end == std::string::npos)
                end = text.size();
        }
        size_t length = end - pos - 1;
        char* value = nullptr;
        if (substitutions < kMaxSubstitutions && length <= kMaxNameLength)
            value = env.getVar(text.substr(pos + 1, length).c_str());
        if (!value) {
            from = pos + 1;
            continue;
        }
        std::string v(value);
        // The value is a malloc'd block that belongs to this method, so it is copied first and
        // then freed.
        std::free(value);
        // With "/a/" as the value, "$D/x" becomes "/a/x" and not "/a//x". A value of "/" becomes
        // empty, which still gives "/x".
        if (stripSlash)
            while (!v.empty() && v.back() == '/')
                v.pop_back();
        text.replace(pos, end - pos, v);
        // A value that holds a reference is expanded in turn.
        from = pos;
        // The replacement has shifted the text, so the remembered end is void; zero forces a new
        // search at the next '$'.
        end = 0;
        ++substitutions;
    }
    *this = fromText(text);
    return *this;
}

KtStr& KtStr::expandEnv(KtAbstractEnv& env) { return expandEnv(true, env); }

KtStr& KtStr::expandEnv()
{
    KtSystemEnv env;
    return expandEnv(true, env);
}

KtStr& KtStr::expandEnvRaw(KtAbstractEnv& env) { return expandEnv(false, env); }

KtStr& KtStr::expandEnvRaw()
{
    KtSystemEnv env;
    return expandEnv(false, env);
}

KtStr KtExpandEnv(const KtStr& s)
{
    KtStr copy = s;
    return copy.expandEnv();
}

KtStr KtExpandEnv(const KtStr& s, KtAbstractEnv& env)
{
    KtStr copy = s;
    return copy.expandEnv(env);
}

KtStr KtExpandEnvRaw(const KtStr& s)
{
    KtStr copy = s;
    return copy.expandEnvRaw();
}

KtStr KtExpandEnvRaw(const KtStr& s, KtAbstractEnv& env)
{
    KtStr copy = s;
    return copy.expandEnvRaw(env);
}

// The reverse of expansion: with V set to /data/proj, the path /data/proj/a becomes $V/a. When
// false is returned the string is unchanged.
bool KtStr::unexpandEnv(const KtStr& variable, KtAbstractEnv& env)
{
    KtStr value = KtGetEnvStr(variable.c_str(), env);
    if (value.isNull() || isNull())
        return false;
    // The value is compared without its closing slashes, so /data/proj/ also folds the bare path
    // /data/proj.
    while (value.length() > 0 && value.c_str()[value.length() - 1] == '/')
        value = value.chop(1);
    if (length() < value.length() || comparePrefix(value.c_str()) != 0)
        return false;
    KtStr rest = from(value.length());
    // The value must name whole components: /data/proj is no prefix of
    // /data/project2.
    if (rest.length() > 0 && rest.c_str()[0] != '/')
        return false;
    // The join needs a relative remainder. If only slashes followed the value, nothing remains and
    // the result is the variable alone.
    while (rest.length() > 0 && rest.c_str()[0] == '/')
        rest = rest.from(1);
    KtStr result = "$" + variable;
    *this = rest.length() > 0 ? KtJoinPath(result, rest) : result;
    return true;
}

bool KtStr::unexpandEnv(const KtStr& variable)
{
    KtSystemEnv env;
    return unexpandEnv(variable, env);
}

KtStr KtUnexpandEnv(const KtStr& path, const KtStr& variable, KtAbstractEnv& env, bool* changed)
{
    KtStr copy = path;
    bool did = copy.unexpandEnv(variable, env);
    if (changed)
        *changed = did;
    return copy;
}

KtStr KtUnexpandEnv(const KtStr& path, const KtStr& variable, bool* changed)
{
    KtSystemEnv env;
    return KtUnexpandEnv(path, variable, env, changed);
}

bool KtStr::findFirstDigit(int* index) const
{
    for (int i = 0; i < length(); ++i) {
        if (c_str()[i] >= '0' && c_str()[i] <= '9') {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

// Text without a number at its front still returns true, with value and used both 0. A number
// beyond the range of long returns false and leaves both outputs alone.
bool KtStr::parseLeadingInt(int* value, int* used) const
{
    const char* start = c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(start, &end, 10);
    if (errno == ERANGE)
        return false;
    *value = static_cast<int>(v);
    *used = static_cast<int>(end - start);
    return true;
}

int KtStr::countTrailingSlashes() const
{
    int n = 0;
    while (n < length() && c_str()[length() - 1 - n] == '/')
        ++n;
    return n;
}

// "shot12" is split into "shot" and 12. A name without closing digits is kept whole and counts as
// number 1.
KtStr& KtStr::splitTrailingNumber(int& number, const KtStr& name)
{
    int digits = 0;
    while (digits < name.length() && std::isdigit(static_cast<unsigned char>(name.c_str()[name.length() - 1 - digits])))
        ++digits;
    if (digits == 0) {
        *this = name;
        number = 1;
        return *this;
    }
    name.right(digits).toInt(number);
    *this = name.chop(digits);
    return *this;
}

KtStr KtNextNumberedName(const KtStr& name)
{
    int number = 1;
    KtStr result;
    result.splitTrailingNumber(number, name);
    // "take9" becomes "take10", and plain "take" becomes "take2" because its missing number counts
    // as 1.
    result.appendFormat("%d", number + 1);
    return result;
}

KtStr& KtStr::escapeRegex()
{
    // The backslash is not in this list, so the ones added for one character are not escaped again
    // by a later pass.
    for (const char* c : {".", "+", "$", "^", "*", "?", "(", ")"}) {
        std::string escaped = std::string("\\") + c;
        replaceAll(c, escaped.c_str());
    }
    return *this;
}

KtStr& KtStr::removeCommonIndent()
{
    std::vector<std::string> lines;
    std::string text = textOf(*this);
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    // Each pass strips a run of one kind of white space. For the lines "\t  a" and "\t b" the
    // first pass removes the tab and the second one space, leaving " a" and "b".
    for (;;) {
        char indent = 0;
        size_t common = std::string::npos;
        for (const std::string& line : lines) {
            // An empty line has no indent to measure and would otherwise bring the common width
            // down to zero.
            if (line.empty())
                continue;
            size_t n = 0;
            while (n < line.size() && std::isspace(static_cast<unsigned char>(line[n]))) {
                // The first white-space character met sets the kind for all lines of this pass; a
                // line that starts with another kind measures 0 and ends the work.
                if (!indent)
                    indent = line[n];
                else if (line[n] != indent)
                    break;
                ++n;
            }
            if (n < common)
                common = n;
        }
        if (common == std::string::npos || common == 0)
            break;
        for (std::string& line : lines)
            if (!line.empty())
                line.erase(0, common);
    }
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty())
            joined += '\n';
        joined += line;
    }
    *this = fromText(joined);
    return *this;
}

// Numbers at the same offset compare by value: "a2" sorts before "a10", since the prefixes agree
// and 2 < 10. Null counts as empty.
int KtCompareNatural(const KtStr& a, const KtStr& b)
{
    if (a == b)
        return 0;
    KtStr x = a.isNull() ? KtStr("") : a;
    KtStr y = b.isNull() ? KtStr("") : b;
    for (;;) {
        int ix, iy;
        // When either side has no digit left, or the digits start at different offsets, the
        // remainders are compared as plain text.
        if (!x.findFirstDigit(&ix) || !y.findFirstDigit(&iy) || ix != iy)
            return std::strcmp(x.c_str(), y.c_str());
        int prefix = std::strncmp(x.c_str(), y.c_str(), static_cast<size_t>(ix));
        if (prefix != 0)
            return prefix;
        x = x.from(ix);
        y = y.from(iy);
        int vx, vy, ux, uy;
        if (!x.parseLeadingInt(&vx, &ux) || !y.parseLeadingInt(&vy, &uy))
            return std::strcmp(x.c_str(), y.c_str());
        if (vx != vy)
            return vx < vy ? -1 : 1;
        // Equal numbers are dropped whatever their spelling, so "a01" and "a1" compare as equal
        // although the strings differ.
        x = x.from(ux);
        y = y.from(uy);
        if (x.length() == 0 && y.length() == 0)
            return 0;
        if (x.length() == 0)
            return -1;
        if (y.length() == 0)
            return 1;
    }
}

KtStrMatcher::~KtStrMatcher() { freeCompiled(); }

void KtStrMatcher::freeCompiled()
{
    if (mCompiled) {
        // regfree releases what the structure points to but not the structure itself, so it has to
        // come before free. The null afterwards makes a repeated call harmless.
        regfree(mCompiled);
        std::free(mCompiled);
        mCompiled = nullptr;
    }
}

void KtStrMatcher::setPattern(const char* pattern, bool isGlob, bool ignoreCase)
{
    mPattern = pattern;
    if (isGlob)
        globToRegex();
    freeCompiled();
    mCompiled = static_cast<regex_t*>(std::malloc(sizeof(regex_t)));
    if (!mCompiled)
        return;
    int flags = REG_EXTENDED | REG_NOSUB | (ignoreCase ? REG_ICASE : 0);
    // After a failed regcomp there is nothing for regfree to release, so just the block is freed.
    // The null pointer makes match return false until a valid pattern is set.
    if (regcomp(mCompiled, mPattern.isNull() ? "" : mPattern.c_str(), flags) != 0) {
        std::free(mCompiled);
        mCompiled = nullptr;
    }
}

void KtStrMatcher::globToRegex()
{
    if (mPattern.isNull())
        return;
    // The order matters: '.' is escaped before '*' and '?' bring in dots of their own, and '$' and
    // '^' before '|' brings in anchors. "*.c|a?" ends as "^.*\.c$|^a.$".
    static const char* const kRules[][2] = {
        {".", "\\."},
        {"+", "\\+"},
        {"$", "\\$"},
        {"^", "\\^"},
        {"*", ".*"},
        {"?", "."},
        {"(", "\\("},
        {")", "\\)"},
        {"|", "$|^"},
    };
    for (const auto& rule : kRules)
        mPattern.replaceAll(rule[0], rule[1]);
    mPattern = "^" + mPattern + "$";
}

bool KtStrMatcher::match(const char* text)
{
    if (!mCompiled)
        return false;
    return regexec(mCompiled, text, 0, nullptr, 0) != REG_NOMATCH;
}

// The suffix step works on the result of the prefix step. Names listed as exceptions come back as
// they are.
KtStr KtNameRewriter::rewrite(const KtStr& name) const
{
    if (name.isNull() || exceptions.count(name))
        return name;
    KtStr r = name;
    if (fromPrefix != toPrefix) {
        // An empty prefix to replace means the new one is put before every name; the suffix below
        // follows the same rule.
        if (fromPrefix.length() == 0)
            r = toPrefix + r;
        else if (r.comparePrefix(fromPrefix.c_str()) == 0)
            r = toPrefix + r.from(fromPrefix.length());
    }
    if (fromSuffix != toSuffix) {
        if (fromSuffix.length() == 0)
            r = r + toSuffix;
        else if (r.length() >= fromSuffix.length() && r.endsWith(fromSuffix))
            r = r.chop(fromSuffix.length()) + toSuffix;
    }
    // A rewrite that would leave nothing is dropped: removing the prefix "tmp" from the name "tmp"
    // returns "tmp".
    return r.length() == 0 ? name : r;
}

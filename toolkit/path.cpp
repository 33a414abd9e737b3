/*
 * Splits, joins and normalises path strings, searches PATH for programs and recognises the endings
 * of compressed files. The splitting functions share two helpers, one dropping a single trailing
 * separator and one finding the last separator, so directory and base name agree on where a path
 * divides. Both PATH searches run through forEachPathEntry with their own test for a match. Most
 * of the work is on text alone, but the searches and KtResolveCompressedName ask the file system,
 * and KtMakeAbsolutePath may need the current directory.
 */
#include "toolkit/path.h"

#include "toolkit/cstring_helpers.h"
#include "toolkit/file_system.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool endsWithChar(const KtStr& s, char c) { return s.length() > 0 && s.c_str()[s.length() - 1] == c; }

bool endsWith(const std::string& s, const char* tail)
{
    // The length test must come first, since the unsigned subtraction would wrap for a string
    // shorter than the tail.
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The path without one trailing '/', or failing that one trailing '\'.
std::string withoutTrailingSeparator(const char* path)
{
    std::string p(path);
    if (!p.empty() && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    return p;
}

// Index of the last '/', or when there is none the last '\'.
size_t lastSeparator(const std::string& p)
{
    // A '/' anywhere wins over a later '\', so "a/b\c" divides at index 1.
    size_t i = p.rfind('/');
    return i != std::string::npos ? i : p.rfind('\\');
}

// Calls visit(entry) for every non-empty PATH entry until it returns true.
template <class Visit> bool forEachPathEntry(Visit visit)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string list(path);
    size_t start = 0;
    // The last entry sets start to size + 1, which ends the loop. Empty entries, as in "a::b", are
    // skipped, and inEntry depends on that when it reads the entry's last character.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start && visit(list.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

// The name inside a PATH entry, without doubling a '/' at the entry's end.
std::string inEntry(const std::string& entry, const char* name)
{
    return entry.back() == '/' ? entry + name : entry + "/" + name;
}

} // namespace

bool KtIsAbsolutePath(const KtStr& path) { return path.length() > 0 && path.c_str()[0] == '/'; }

// Looks only at the end of dir: "a/" and "b" give "a/b", while a '/' at the start of name is kept,
// so "a" and "/b" give "a//b".
KtStr KtJoinPath(const KtStr& dir, const KtStr& name)
{
    if (endsWithChar(dir, '/'))
        return dir + name;
    return dir + "/" + name;
}

KtStr KtComposePath(const KtStr& dir, const KtStr& base, const KtStr& extension)
{
    return KtJoinPath(dir, base + "." + extension);
}

KtStr KtEnsureTrailingSlash(const KtStr& path)
{
    if (endsWithChar(path, '/'))
        return path;
    return path + "/";
}

// One trailing separator does not count as a division: "a/b/" gives "a", as "a/b" does. "/a"
// divides at index 0 and gives "/", since the empty text before it would lose the root.
KtStr KtPathDirName(const char* path)
{
    if (!path || !*path || std::strcmp(path, "/") == 0)
        return KtStr();
    std::string p = withoutTrailingSeparator(path);
    size_t i = lastSeparator(p);
    if (i == std::string::npos)
        return KtStr();
    if (i == 0)
        return KtStr("/");
    return KtStr(p.substr(0, i).c_str());
}

KtStr KtPathBaseName(const char* path)
{
    if (!path || !*path)
        return KtStr();
    std::string p = withoutTrailingSeparator(path);
    size_t i = lastSeparator(p);
    // The original text comes back here, not the trimmed copy: "a/" stays "a/", and "/" stays "/".
    if (i == std::string::npos)
        return KtStr(path);
    return KtStr(p.substr(i + 1).c_str());
}

void KtSplitPath(const char* path, KtStr* dir, KtStr* base, KtStr* extension)
{
    if (dir)
        *dir = KtStr();
    if (base)
        *base = KtStr();
    if (extension)
        *extension = KtStr();
    if (!path)
        return;
    KtStr d = KtPathDirName(path);
    if (dir)
        *dir = d;
    std::string name(path);
    // Removing the directory and then one '/' leaves the file name: "a/b.tar.gz" becomes
    // "/b.tar.gz", then "b.tar.gz". For "/x.c" the directory is the '/' itself, so nothing is left
    // for the second step.
    if (!d.isNull()) {
        size_t at = name.find(d.c_str());
        if (at != std::string::npos)
            name.erase(at, d.length());
    }
    if (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    // Only the last dot divides, so "b.tar.gz" gives "b.tar" and "gz". A name without a dot leaves
    // the extension null, while "b." sets it from empty text.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        if (base)
            *base = KtStr(name.substr(0, dot).c_str());
        if (extension)
            *extension = KtStr(name.substr(dot + 1).c_str());
    } else if (!name.empty() && base) {
        *base = KtStr(name.c_str());
    }
}

KtStr KtMakeAbsolutePath(const char* path, const char* base)
{
    if (!path)
        return KtStr();
    KtStr baseDir = base ? KtStr(base) : KtCurrentDir();
    std::string r = path[0] == '/' ? std::string(path) : std::string(baseDir.c_str()) + "/" + path;
    // A relative base would be prepended again at every level.
    if (r.empty() || r[0] != '/')
        return KtStr();
    // Peel the last component off as the base and directory names do (one
    // trailing separator dropped, then split at the last '/'), down to the
    // root, in one pass over the text.
    std::vector<std::string> peeled;
    size_t end = r.size();
    while (end > 1) {
        size_t stop = r[end - 1] == '/' || r[end - 1] == '\\' ? end - 1 : end;
        // The text starts with '/', so this search always finds one. For "/a/b/../c" the rounds
        // yield "c", "..", "b" and "a"; a doubled '/' yields an empty component.
        size_t slash = r.rfind('/', stop - 1);
        peeled.emplace_back(r, slash + 1, stop - slash - 1);
        end = slash <= 1 ? 0 : slash;
    }
    // Then resolve from the root: "." and empty components stay where they
    // are, ".." climbs, and climbing above the root gives nothing.
    std::vector<const std::string*> kept;
    // Reading backwards restores the order from the root: "a", "b", "..", "c" keeps "a" and "c"
    // and gives "/a/c".
    for (auto e = peeled.rbegin(); e != peeled.rend(); ++e) {
        if (*e == "." || e->empty())
            continue;
        if (*e == "..") {
            // "/a/.." leaves nothing kept and gives "/", but one more ".." has nothing to remove
            // and fails.
            if (kept.empty())
                return KtStr();
            kept.pop_back();
            continue;
        }
        // Points into peeled, which must not grow or change from here on.
        kept.push_back(&*e);
    }
    std::string result;
    for (const std::string* e : kept)
        result += "/" + *e;
    return KtStr(result.empty() ? "/" : result.c_str());
}

// The name is always put behind an entry, even when it contains a '/', so a path passed as name is
// not tried by itself. The first match ends the search, and found stays null without one.
KtStr KtFindInPath(const KtStr& name)
{
    KtStr found;
    forEachPathEntry([&](const std::string& entry) {
        std::string candidate = inEntry(entry, name.c_str());
        if (!KtIsExecutableFile(candidate.c_str()))
            return false;
        found = KtStr(candidate.c_str());
        return true;
    });
    return found;
}

// Leaves fullPath untouched when no entry matches; a null fullPath just asks whether the command
// is there.
bool KtFindCommand(const char* name, KtStr* fullPath)
{
    return forEachPathEntry([&](const std::string& entry) {
        std::string candidate = inEntry(entry, name);
        if (!KtFileExists(candidate.c_str()) || !KtIsExecutable(candidate.c_str()))
            return false;
        if (fullPath)
            *fullPath = KtStr(candidate.c_str());
        return true;
    });
}

bool KtIsCompressedFileName(const char* name, KtStr* extension)
{
    if (!name)
        return false;
    std::string n(name);
    const char* word = nullptr;
    // The size tests refuse a name that is nothing but the ending, such as ".gz". Case matters, so
    // ".z" does not match.
    if (endsWith(n, ".Z") && n.size() > 2)
        word = "Z";
    else if (endsWith(n, ".gz") && n.size() > 3)
        word = "gz";
    else if (endsWith(n, ".jpeg") && n.size() > 5)
        word = "jpeg";
    if (!word)
        return false;
    if (extension)
        *extension = KtStr(word);
    return true;
}

// Stores the ending with its dot, unlike KtIsCompressedFileName: "a.tar.gz" gives "a.tar" and
// ".gz". A ".jpeg" name keeps its ending, because that ending belongs to the image format.
KtStr KtStripCompressionExt(const char* name, KtStr* extension)
{
    if (!name)
        return KtStr();
    std::string n(name);
    if (n.size() < 3)
        return KtStr(name);
    const char* ext = nullptr;
    if (endsWith(n, ".gz"))
        ext = ".gz";
    else if (endsWith(n, ".Z"))
        ext = ".Z";
    if (extension)
        *extension = ext ? KtStr(ext) : KtStr();
    if (!ext)
        return KtStr(name);
    return KtStr(n.substr(0, n.size() - std::strlen(ext)).c_str());
}

KtStr KtResolveCompressedName(const char* name)
{
    if (!name || KtFileExists(name))
        return KtStr(name);
    // The order decides when both exist: with "a" absent and "a.gz" and "a.Z" present, the result
    // is "a.gz".
    for (const char* ext : {".gz", ".Z"}) {
        std::string candidate = std::string(name) + ext;
        if (KtFileExists(candidate.c_str()))
            return KtStr(candidate.c_str());
    }
    return KtStr(name);
}

/*
 * Turns the text of an ASF skeleton into a KaASF object, and offers a lighter test that stops
 * after the version. KaASF::readFile opens the stream and works out the directory for relative
 * skin paths; KaASF::read maps the version, hands section keywords to their readers and finally
 * numbers the nodes without an id. The readers share one scanner and report through the pending
 * error state, so read checks KtErrorPending after a section and clears the skeleton on failure.
 * The :version section has to come first, and :root and :bonedata have to precede the :hierarchy
 * section that links their nodes by name.
 */
#include "exchange/asf.h"

#include "exchange/asf_scanner.h"
#include "exchange/documentation.h"
#include "exchange/message_scope.h"
#include "toolkit/byte_order_mark.h"
#include "toolkit/comp_stream.h"
#include "toolkit/file_system.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/string_utils.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace {

const int kTokenSize = 1025;

// Keywords match in any letter case, whereas the section and line end tokens are compared exactly
// with ==.
bool is(const std::string& word, const char* keyword) { return KtStr(word.c_str()).compareNoCase(keyword) == 0; }

// The message has to be pushed before prefixLineNumber runs, since the scanner adds the line
// number to a message that already exists. Callers still have to leave their own loop or return.
void fail(KaASFScanner& scanner, const char* text)
{
    KtPushError("%s", text);
    scanner.prefixLineNumber(0);
}

void readName(KaASFScanner& scanner, KaASF& skeleton)
{
    std::string word;
    scanner.nextWord(word, kTokenSize);
    if (word.empty() || word == gASFSectionEndToken) {
        KtPushError("Unexpected data '%s' encountered for :name section.", word.c_str());
        scanner.prefixLineNumber(0);
    } else {
        // Version 1 stands for a 1.10 file. A long name gives a warning and not an error, so
        // reading goes on and the name is stored at full length.
        if (skeleton.version < 2 && word.size() > 50) {
            KtPushWarning(":name data exceeds limit of 50 characters.");
            scanner.prefixLineNumber(0);
        }
        skeleton.name = word.c_str();
        // The name has to be a single word: a second word before the section end is an error, and
        // read then drops the whole skeleton.
        scanner.nextWord(word, kTokenSize);
        if (word != gASFSectionEndToken) {
            KtPushError("Unexpected data '%s' encountered for :name section.", word.c_str());
            scanner.prefixLineNumber(0);
        }
    }
    if (KtErrorPending())
        KtPushError("Unable to read :name section.");
}

// Version 1.10: "mass" and "length" give the number of file units per
// kilogram and inch.
void readOldUnits(KaASFScanner& scanner, KaASF& skeleton)
{
    bool mass = false, length = false, angle = false;
    std::string word;
    // The section end is the one way out without an error; a break from any branch lands on the
    // closing message. A unit that is not mentioned keeps the value it had, as this version does
    // not require all three. At the end of the input the empty word matches no keyword and is
    // reported as unexpected.
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        if (word == gASFSectionEndToken)
            return;
        bool isMass = is(word, "mass");
        if (isMass || is(word, "length")) {
            // The reference lets mass and length share the duplicate check and the parsing while
            // each keeps its own flag.
            bool& given = isMass ? mass : length;
            if (given) {
                fail(scanner,
                    isMass ? "Duplicate mass specification in :units section."
                           : "Duplicate length specification in :units section.");
                break;
            }
            given = true;
            scanner.nextWord(word, kTokenSize);
            // The test below is written as !(v > 0) so that a NaN is refused too; v <= 0 would let
            // it through. The finite check catches tiny values: 1e-39 is positive, but its inverse
            // is beyond the float range.
            float v = KaParseASFFloat(word.c_str());
            // A factor of 0 or less, or one too small to invert, would turn
            // every length or mass into an infinity or a sign flip.
            if (KtErrorPending() || !(v > 0.0f) || !std::isfinite(1.0f / v)) {
                fail(scanner,
                    isMass ? "Unable to read mass data in :units section."
                           : "Unable to read length data in :units section.");
                break;
            }
            // The file gives units per kilogram or inch, while the spec stores the size of one
            // unit, hence the inverse: "mass 0.5" is stored as 2, so one file unit of mass is 2
            // kilograms.
            if (isMass)
                skeleton.mass = {1.0f / v, true, 3};
            else
                skeleton.length = {1.0f / v, true, 4};
        } else if (is(word, "angle")) {
            if (angle) {
                fail(scanner, "Duplicate angle specification in :units section.");
                break;
            }
            angle = true;
            scanner.nextWord(word, kTokenSize);
            if (is(word, "deg")) {
                skeleton.angle = {1.0f, true, 1};
            } else if (is(word, "rad")) {
                skeleton.angle = {1.0f, true, 2};
            } else {
                fail(scanner, "Illegal value for angle.");
                break;
            }
        } else {
            KtPushError("Unexpected '%s' in :units section.", word.c_str());
            scanner.prefixLineNumber(0);
            break;
        }
    }
    KtPushError("Unable to read :units section.");
}

// Later versions must name all three units. They are read into local specs, where a code of 0
// means that the unit was not given, and copied to the skeleton together once the checks pass, so
// a partial set is not stored.
void readUnits(KaASFScanner& scanner, KaASF& skeleton)
{
    if (skeleton.version < 2) {
        readOldUnits(scanner, skeleton);
        return;
    }
    KaUnitSpec mass, length, angle;
    KaReadUnitsSection(scanner, mass, length, angle);
    if (!KtErrorPending()) {
        if (mass.code == 0)
            fail(scanner, "No mass units specified.");
        else if (length.code == 0)
            fail(scanner, "No length units specified.");
        else if (angle.code == 0)
            fail(scanner, "No angle units specified.");
        else {
            skeleton.mass = mass;
            skeleton.length = length;
            skeleton.angle = angle;
        }
    }
    if (KtErrorPending())
        KtPushError("Unable to read :units section.");
}

void readDocumentationSection(KaASFScanner& scanner, KaASF& skeleton)
{
    // The keyword's own line must hold nothing else, because the text starts on the line below. A
    // leftover token is fetched just to name it in the message.
    if (!scanner.skipBlank(true)) {
        std::string token;
        scanner.nextToken(token, kTokenSize);
        KtPushError("Unexpected \"%s\" encountered.", token.c_str());
        scanner.prefixLineNumber(0);
        return;
    }
    KtStr text;
    KaReadDocumentation(scanner, text);
    if (KtErrorPending()) {
        KtPushError("Unable to read :documentation section.");
        return;
    }
    skeleton.documentation = text;
    // The lines were read past the scanner's tokens, up to the next ':'
    // line: that line opens the next section.
    scanner.atLineStart = true;
    scanner.sectionOpen = false;
}

// A version 1 skeleton has a single root, which is checked before anything is allocated. The new
// root belongs to this function until push_back hands it to the skeleton; the failing branches
// fall through to the delete. An id below 1 is not compared with others, so several roots may
// leave their id open and get one from assignIds.
void readRoot(KaASFScanner& scanner, KaASF& skeleton)
{
    if (skeleton.version < 2 && !skeleton.roots.empty()) {
        KtPushError("Multiple roots are specified.");
        return;
    }
    auto* root = new KaASFRoot;
    KaReadASFRoot(scanner, skeleton, *root);
    if (KtErrorPending())
        KtPushError("Unable to read :root section.");
    else if (skeleton.findRoot(root->name.c_str()))
        KtPushError("Duplicate root name \"%s\".", root->name.c_str());
    else if (root->id >= 1 && skeleton.findRootById(root->id))
        KtPushError("Duplicate root id \"%d\".", root->id);
    else {
        skeleton.roots.push_back(root);
        return;
    }
    delete root;
}

KaASFRoot* firstRootNamed(const KaASF& skeleton, const std::string& name)
{
    for (KaASFRoot* r : skeleton.roots)
        if (r->name == name.c_str())
            return r;
    return nullptr;
}

// Every bone below another takes the root of its chain's top bone, whatever
// the order of the hierarchy lines; false for a chain that comes back to a
// bone. Each bone is walked once.
bool rootChains(KaASF& skeleton)
{
    enum State { OnPath, Done };
    std::unordered_map<const KaASFBone*, State> state;
    std::vector<KaASFBone*> path;
    for (KaASFBone* b : skeleton.bones) {
        path.clear();
        KaASFBone* p = b;
        // Climbs until it runs off the top or meets a bone that already has a state. Bones of
        // earlier walks are Done by now, so meeting an OnPath bone means this very climb has
        // returned to itself. With A under B and B under A, the walk from A visits A and B and
        // then finds A again.
        for (; p && !state.count(p); p = p->parent) {
            state[p] = OnPath;
            path.push_back(p);
        }
        if (p && state[p] == OnPath) {
            KtPushError("The :hierarchy section makes bone \"%s\" its own ancestor.", p->name.c_str());
            return false;
        }
        // When the climb stopped at a Done bone, that bone's root is already settled and is passed
        // on. Otherwise the last bone on the path is the top one and its own root counts. The path
        // can be empty only if b itself was Done; p is then set, so back() is not called on an
        // empty vector.
        KaASFRoot* root = p ? p->root : path.back()->root;
        for (KaASFBone* q : path) {
            state[q] = Done;
            // The top bone keeps the root its hierarchy line gave it; the bones below lose
            // whatever readHierarchy had put there.
            if (q->parent)
                q->root = root;
        }
    }
    return true;
}

// Links the bones line by line: the first name on a line is a root or a parent bone, and the names
// after it are its children. The bones are looked up in an index built on entry, so they must have
// been read before. Returns false on failure, with the closing message left to read.
bool readHierarchy(KaASFScanner& scanner, KaASF& skeleton)
{
    std::map<std::string, KaASFBone*> byName;
    for (KaASFBone* b : skeleton.bones)
        byName[b->name.c_str()] = b;
    auto bone = [&](const std::string& n) {
        auto it = byName.find(n);
        return it == byName.end() ? nullptr : it->second;
    };
    std::string word;
    scanner.nextWord(word, kTokenSize);
    if (!is(word, "begin")) {
        KtPushError("Expected 'begin' keyword in :hierarchy section, got '%s'.", word.c_str());
        scanner.prefixLineNumber(0);
        return false;
    }
    KaASFRoot* root = nullptr;
    KaASFBone* parent = nullptr;
    bool firstChildPending = true;
    int linked = 0;
    std::set<const KaASFBone*> placed;
    for (;;) {
        // nextToken is used here because line ends carry meaning: they announce that the next name
        // is a parent and not a child.
        scanner.nextToken(word, kTokenSize);
        if (word.empty() || word == gASFSectionEndToken) {
            fail(scanner, "Unexpected end of input.");
            return false;
        }
        if (word == gASFLineEndToken) {
            scanner.nextToken(word, kTokenSize);
            if (word.empty() || word == gASFSectionEndToken) {
                fail(scanner, "Unexpected end of input.");
                return false;
            }
            // After "end" nothing but the section end or the end of the input may follow. This
            // break is the one path that goes on to rootChains.
            if (is(word, "end")) {
                scanner.nextWord(word, kTokenSize);
                if (word.empty() || word == gASFSectionEndToken)
                    break;
                KtPushError("Unexpected '%s' encountered after :hierarchy section.", word.c_str());
                scanner.prefixLineNumber(0);
                return false;
            }
            // Roots are tried before bones, so a name that both use means the root. Clearing the
            // parent makes the bones on this line top bones.
            if (KaASFRoot* r = firstRootNamed(skeleton, word)) {
                root = r;
                parent = nullptr;
            } else if (KaASFBone* b = bone(word)) {
                // The root of the last root line stays in force here and can be the wrong one. If
                // bone A was placed under root R, and a line for root S comes before the line "A
                // B", B is first given S; rootChains then corrects it to R.
                parent = b;
            } else {
                if (skeleton.version >= 2)
                    KtPushError("Unable to find bone or root named \"%s\".", word.c_str());
                else
                    KtPushError("Unable to find bone named \"%s\".", word.c_str());
                scanner.prefixLineNumber(0);
                return false;
            }
            firstChildPending = true;
            continue;
        }
        // Children are looked up among the bones alone, so a root cannot be placed below another
        // node.
        KaASFBone* child = bone(word);
        if (!child) {
            KtPushError("Unable to find bone named \"%s\".", word.c_str());
            scanner.prefixLineNumber(0);
            return false;
        }
        // A bone placed twice would leave its first parent with a child
        // pointer to a bone that is not its child.
        if (!placed.insert(child).second) {
            KtPushError("Bone \"%s\" is listed more than once in the :hierarchy section.", word.c_str());
            scanner.prefixLineNumber(0);
            return false;
        }
        child->parent = parent;
        child->root = root;
        if (firstChildPending && parent) {
            parent->firstChild = child;
            firstChildPending = false;
        }
        // Asks for a cancel once per ten linked bones. A cancel takes the same way out as an
        // error: read adds its message and clears the half linked skeleton.
        if (++linked % 10 == 0 && KtCheckCancel())
            return false;
    }
    return rootChains(skeleton);
}

// Environment variables are expanded first, because a variable may hold a full directory, and such
// a path must not be joined to the given directory.
KtPath skinPath(const KtStr& word, const KtStr& directory)
{
    KtPath p;
    p.path = KtMakeAbsolutePath(KtExpandEnv(word).c_str(), directory.c_str());
    p.updateTime(true);
    return p;
}

// Version 1 form of the section: a plain list in which each word up to the section end is one file
// path.
void readSkinFiles(KaASFScanner& scanner, KaASF& skeleton, const KtStr& directory)
{
    std::string word;
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        if (word.empty() || word == gASFSectionEndToken)
            return;
        skeleton.skinFiles.push_back(skinPath(word.c_str(), directory));
    }
}

// One value token on the keyword's line; false when the line has ended.
bool skinValue(KaASFScanner& scanner, std::string& value)
{
    // Reading a token and not a word makes a missing value visible as a line end. Otherwise the
    // keyword on the next line would be taken as the value.
    scanner.nextToken(value, kTokenSize);
    return !value.empty() && value != gASFLineEndToken && value != gASFSectionEndToken;
}

bool readSkinPair(KaASFScanner& scanner, const char* what, KtStr& from, KtStr& to)
{
    std::string a, b;
    if (!skinValue(scanner, a)) {
        KtPushError("No value specified for source %s in :skin section.", what);
        return false;
    }
    if (!skinValue(scanner, b)) {
        KtPushError("No value specified for target %s in :skin section.", what);
        return false;
    }
    // Messages from the quote parsing go into this list and are dropped; the error below names the
    // prefix or suffix instead.
    KtMessageList ignored;
    KtStr ta(a.c_str()), tb(b.c_str());
    if (!ta.takeDoubleQuoted(from, ignored) || !tb.takeDoubleQuoted(to, ignored)) {
        KtPushError("Expecting double quoted value for %s.", what);
        return false;
    }
    return true;
}

// Reads one entry from after its "begin" up to its "end". The flags record which keywords were
// seen, so that a repeat is refused and the required ones can be checked at the end. The entry is
// built in a local and added to the skeleton only when complete.
bool readSkinEntry(KaASFScanner& scanner, KaASF& skeleton, const KtStr& directory)
{
    KaASFSkin skin;
    skin.name = KtStr();
    bool name = false, link = false, units = false, path = false, prefix = false, suffix = false;
    std::string word, value;
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        if (word.empty() || word == gASFSectionEndToken) {
            KtPushError("Missing \"end\" of skin definition.");
            return false;
        }
        // Shared by the keywords that take one value. It pushes the message but leaves the line
        // number to the common failure branch at the end of the loop.
        auto single = [&](bool& given, const char* what, KtStr& out) {
            if (given) {
                KtPushError("Multiple %ss specified in :skin section.", what);
                return false;
            }
            given = true;
            if (!skinValue(scanner, value)) {
                KtPushError("No value specified for %s in :skin section.", what);
                return false;
            }
            out = value.c_str();
            return true;
        };
        bool ok = true;
        if (is(word, "name")) {
            ok = single(name, "name", skin.name);
        } else if (is(word, "link")) {
            ok = single(link, "link", skin.link);
        } else if (is(word, "path")) {
            KtStr text;
            ok = single(path, "path", text);
            // Surrounding quotes are taken off before the path is expanded: "skin" with its quotes
            // has length 6, so mid(1, 4) leaves the four letters. A path without quotes is used as
            // it stands.
            if (ok) {
                if (text.length() > 2 && text.c_str()[0] == '"' && text.c_str()[text.length() - 1] == '"')
                    text = text.mid(1, text.length() - 2);
                skin.path = skinPath(text, directory);
            }
        } else if (is(word, "units")) {
            if (units) {
                fail(scanner, "Multiple units specified in :skin section.");
                return false;
            }
            units = true;
            KaUnitSpec spec {1.0f, true, 0};
            KaReadLengthUnit(scanner, spec);
            if (KtErrorPending()) {
                KtPushError("Unable to read units from :skin section.");
                return false;
            }
            skin.units = spec;
            // This branch reports its own failures and leaves ok alone, so it skips the common
            // check.
            continue;
        } else if (is(word, "prefix") || is(word, "suffix")) {
            bool isPrefix = is(word, "prefix");
            bool& given = isPrefix ? prefix : suffix;
            if (given) {
                KtPushError(isPrefix ? "Multiple prefixes specified in :skin section."
                                     : "Multiple suffixes specified in :skin section.");
                ok = false;
            } else {
                given = true;
                ok = isPrefix ? readSkinPair(scanner, "prefix", skin.prefixFrom, skin.prefixTo)
                              : readSkinPair(scanner, "suffix", skin.suffixFrom, skin.suffixTo);
            }
        } else if (is(word, "end")) {
            // Name and path are required; link, units, prefix and suffix may be left out. Leaving
            // either required one out makes the whole section fail.
            if (!name)
                KtPushError("No 'name' specified for entry in :skin section.");
            else if (!path)
                KtPushError("No 'path' specified for entry in :skin section.");
            else {
                skeleton.skins.push_back(skin);
                return true;
            }
            ok = false;
        } else {
            KtPushError("Unexpected '%s' in :skin section.", word.c_str());
            ok = false;
        }
        if (!ok) {
            scanner.prefixLineNumber(0);
            return false;
        }
    }
}

// Later versions hold a list of begin/end entries. The section end returns quietly, while the
// breaks share the closing message. Entries added before a bad one go away when read clears the
// skeleton.
void readSkins(KaASFScanner& scanner, KaASF& skeleton, const KtStr& directory)
{
    std::string word;
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        if (word.empty() || word == gASFSectionEndToken)
            return;
        if (!is(word, "begin")) {
            KtPushError("Unexpected '%s' in :skin section.", word.c_str());
            scanner.prefixLineNumber(0);
            break;
        }
        if (!readSkinEntry(scanner, skeleton, directory))
            break;
    }
    KtPushError("Unable to read :skin section.");
}

// A bone counts as placed once it has a parent or a root. If the line "A B" is the only mention of
// A, B passes through its parent, while A has neither and is the one reported.
bool allBonesPlaced(const KaASF& skeleton)
{
    std::string missing;
    for (const KaASFBone* b : skeleton.bones)
        if (!b->parent && !b->root)
            missing.append(missing.empty() ? "" : ", ").append(b->name.c_str());
    if (missing.empty())
        return true;
    KtPushError("The following bones are not specified in the :hierarchy section: %s", missing.c_str());
    return false;
}

// Gives the lowest free ids to nodes whose id is 0, roots first and then bones. Both share one
// range, so ids taken by either are collected before any is handed out.
void assignIds(KaASF& skeleton)
{
    std::vector<int> used;
    for (const KaASFBone* b : skeleton.bones)
        if (b->id > 0)
            used.push_back(b->id);
    for (const KaASFRoot* r : skeleton.roots)
        if (r->id > 0)
            used.push_back(r->id);
    std::sort(used.begin(), used.end());
    int candidate = 1;
    size_t pos = 0;
    auto give = [&](KaASFNode* n) {
        if (n->id != 0)
            return;
        // Moves the candidate past the taken ids. With 1, 2 and 4 in use the first node gets 3 and
        // the next gets 5. Repeated values in the list are stepped over without moving the
        // candidate. As pos and candidate only grow, one pass over the sorted list serves all
        // nodes.
        while (pos < used.size() && used[pos] <= candidate) {
            if (used[pos] == candidate)
                ++candidate;
            ++pos;
        }
        n->id = candidate++;
    };
    for (KaASFRoot* r : skeleton.roots)
        give(r);
    for (KaASFBone* b : skeleton.bones)
        give(b);
}

} // namespace

// Must be called on a scanner at the start of the data, and leaves it after the version section.
// Any number that parses is accepted here; whether the version is supported is decided by read. On
// failure neither scanner.version nor the caller's value is changed.
bool KaReadASFVersion(KaASFScanner& scanner, float* version)
{
    std::string word;
    scanner.nextWord(word, kTokenSize);
    if (word.empty()) {
        KtPushError("Unexpected end of file.");
        return false;
    }
    if (!is(word, ":version")) {
        KtPushError("Does not contain the ':version' keyword.");
        KtPushError("Does not contain ASF data.");
        return false;
    }
    scanner.nextWord(word, kTokenSize);
    if (word.empty()) {
        KtPushError("Unexpected end of file.");
        return false;
    }
    float value = KaParseASFFloat(word.c_str());
    if (KtErrorPending()) {
        fail(scanner, "Invalid value for :version.");
        return false;
    }
    scanner.nextWord(word, kTokenSize);
    if (word.empty()) {
        KtPushError("Unexpected end of file.");
        return false;
    }
    if (word != gASFSectionEndToken) {
        KtPushError("Unexpected value for :version section.");
        return false;
    }
    // The scanner keeps the number as written, such as 2.1, unlike KaASF::version, which holds 1,
    // 2 or 3.
    scanner.version = value;
    if (version)
        *version = value;
    return true;
}

// Looks at the version section alone, so true does not promise that read will succeed: a file of
// an unsupported version passes too. The version pointer may be null and is written only on
// success.
bool KaIsASFFile(const char* path, float* version)
{
    KaMessageScope scope;
    KtCompIFStream in(path);
    if (in.fail() || KtErrorPending()) {
        KtPushError("Unable to open '%s'.", path);
        return false;
    }
    KtSkipByteOrderMark(in);
    KaASFScanner scanner(in);
    float v = 0.0f;
    bool ok = KaReadASFVersion(scanner, &v);
    if (KtErrorPending()) {
        KtPushError("Unable to read \"%s\".", path);
        ok = false;
    } else if (version) {
        *version = v;
    }
    // When the data comes through a pipe, the rest is read and thrown away, so the process at the
    // other end can finish writing and does not meet a closed pipe. This happens after a failed
    // check as well. The loop ends at the first block that cannot be filled.
    if (in.pipePath()) {
        char piece[1024];
        while (in.read(piece, sizeof piece))
            ;
    }
    return ok;
}

void KaASF::readFile(const char* path)
{
    KaMessageScope scope;
    KtCompIFStream in(path);
    if (in.fail() || KtErrorPending()) {
        clear();
        return;
    }
    // Relative skin paths count from the directory of the skeleton file, not from where the
    // program runs. For "char/a.asf" a skin "b" is looked for in "char". The directory is made
    // absolute so that the stored paths do not depend on a later change of the current one.
    KtStr dir = KtPathDirName(path);
    dir = dir.isNull() ? KtCurrentDir() : KtMakeAbsolutePath(dir.c_str(), nullptr);
    read(in, dir);
    if (KtErrorPending())
        KtPushError("Unable to read '%s'.", path);
}

void KaASF::read(std::istream& in, const KtStr& directory)
{
    KaMessageScope scope;
    // Old content is dropped before anything is read, so a failure in the version section leaves
    // an empty skeleton.
    clear();
    KtStr dir = directory.isNull() ? KtCurrentDir() : directory;
    KtSkipByteOrderMark(in);
    KaASFScanner scanner(in);
    float value;
    if (!KaReadASFVersion(scanner, &value))
        return;
    // The literals need their f suffix: a float parsed from 1.1 differs from the double 1.1, and
    // the comparison would fail.
    if (value == 1.1f)
        version = 1;
    else if (value == 2.1f)
        version = 2;
    else if (value == 2.2f)
        version = 3;
    else {
        KtPushError("ASF version %.2f is not supported.", double(value));
        return;
    }
    std::string word;
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        if (word.empty())
            break;
        if (is(word, ":name"))
            readName(scanner, *this);
        else if (is(word, ":units"))
            readUnits(scanner, *this);
        else if (is(word, ":documentation"))
            readDocumentationSection(scanner, *this);
        else if (is(word, ":root"))
            readRoot(scanner, *this);
        else if (is(word, ":bonedata")) {
            KaReadASFBoneData(scanner, bones, *this);
            if (KtErrorPending())
                KtPushError("Unable to read :bonedata section.");
        } else if (is(word, ":hierarchy")) {
            // There are three outcomes. A bad section pushes an error and is cleared below. Bones
            // left out end the reading at once with the error pending, no ids assigned and later
            // sections unread. Otherwise the loop goes on.
            if (!readHierarchy(scanner, *this)) {
                KtPushError("Unable to read :hierarchy section.");
            } else if (!allBonesPlaced(*this)) {
                // The skeleton keeps what was read, for the caller to show.
                return;
            }
        } else if (is(word, ":skin")) {
            if (version < 2)
                readSkinFiles(scanner, *this, dir);
            else
                readSkins(scanner, *this, dir);
        } else if (version >= 2 && is(word, ":asf-reference-end")) {
            // Ends the reading before the end of the stream, and the ids are still assigned. In
            // version 1 the same word is an unknown keyword.
            break;
        } else {
            KtPushError("Unknown keyword '%s' encountered.", word.c_str());
            scanner.prefixLineNumber(0);
        }
        if (KtErrorPending()) {
            clear();
            return;
        }
    }
    // Has to wait until all sections are read, since a later root or bone may bring an explicit id
    // that must not be handed out twice.
    assignIds(*this);
}

/*
 * Parses the :root and :bonedata sections into nodes, checking order, duplicates and version as
 * each keyword arrives. KaReadASFRoot fills one root; KaReadASFBoneData walks the begin/end
 * blocks, passes their keywords to readBoneKeyword and appends each finished bone. Lists such as
 * DOFs, limits and constants can end on a token that the caller still needs; it travels back in
 * the kept string and is used before the scanner is asked again. Several steps detect failure
 * through KtErrorPending, so no error may be pending on entry. Numbers are converted while being
 * read, so the skeleton must already hold the file's units.
 */
#include "exchange/asf.h"

#include "exchange/asf_scanner.h"
#include "exchange/axis_order.h"
#include "toolkit/message_list.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_set>

namespace {

const int kTokenSize = 1025;

// Keywords match in any case, while the scanner's end tokens are compared exactly with ==.
bool is(const std::string& word, const char* keyword) { return KtStr(word.c_str()).compareNoCase(keyword) == 0; }

// Pushes an error with the line prefix; always false, for "return fail(...)".
bool fail(KaASFScanner& scanner, const char* fmt, const char* arg = nullptr)
{
    KtPushError(fmt, arg);
    scanner.prefixLineNumber(0);
    return false;
}

bool isEnd(const std::string& token)
{
    // An empty token means the input has ended, so it stops a list just as a line or section end
    // does.
    return token.empty() || token == gASFLineEndToken || token == gASFSectionEndToken;
}

bool readFloats(KaASFScanner& scanner, float* out, int n, const char* message)
{
    std::string word;
    for (int i = 0; i < n; ++i) {
        scanner.nextWord(word, kTokenSize);
        // A failed parse returns 0, which is also a valid value, so only the pending error tells
        // them apart. Numbers stored before the failing one stay in out.
        out[i] = KaParseASFFloat(word.c_str());
        if (KtErrorPending())
            return fail(scanner, message);
    }
    return true;
}

bool readAxisOrder(KaASFScanner& scanner, KtArray<int>& out, const char* label)
{
    std::string word;
    scanner.nextWord(word, kTokenSize);
    // An order without exactly three entries is a failure. No message is added here, only the line
    // prefix, and out keeps its former value.
    KtArray<int> order = KaParseAxisOrder(KtStr(word.c_str()), label);
    if (order.count() != 3) {
        scanner.prefixLineNumber(0);
        return false;
    }
    out = order;
    return true;
}

// The rotations of the DOF list must follow the node's rotation order.
bool followsRotationOrder(const KaASFNode& node, const KaASFDofGroup& dofs)
{
    // A node without a rotorder accepts its rotations in any order.
    if (node.rotationOrder.count() != 3)
        return true;
    KtArray<int> rotations = dofs.rotationOrder();
    // The rotations must appear in the node's order, but some may be missing. With the order {3,
    // 1, 2}, the DOFs rz ry give {3, 2} and pass: 3 matches at position 0, 2 at position 2. The
    // DOFs ry rz give {2, 3} and fail, since no 3 follows position 2. A matched position is not
    // stepped over, which is enough because KaReadASFDofs refuses repeated DOFs.
    int pos = 0;
    for (int code : rotations) {
        while (pos < 3 && node.rotationOrder[pos] != code)
            ++pos;
        if (pos == 3)
            return false;
    }
    return true;
}

// A node id: at least 1 and at most kASFMaxNodeId, since ids index tables.
bool readId(KaASFScanner& scanner, int& id, const char* message)
{
    std::string word;
    scanner.nextWord(word, kTokenSize);
    // Text that is no number gives 0 with an error pending. Since 0 itself is refused too, an id
    // of 0 marks a node whose file gave none.
    int v = KaParseASFInt(word.c_str());
    if (KtErrorPending() || v < 1 || v > kASFMaxNodeId)
        return fail(scanner, message);
    id = v;
    return true;
}

// The next token of the line; false at its end, a section end being kept
// for the caller.
bool lineToken(KaASFScanner& scanner, std::string& token, std::string& kept)
{
    scanner.nextToken(token, kTokenSize);
    // Only a section end is handed back. After a line end kept stays as it was, and the caller
    // goes on with the scanner's next word.
    if (token == gASFSectionEndToken)
        kept = token;
    return !isEnd(token);
}

// "const" pairs up to the line end.
bool readConstants(KaASFScanner& scanner, KaASFNode& node, std::string& kept)
{
    std::string name, value;
    for (;;) {
        // The line end is a valid stop only here, before a name; after a name a value must follow.
        if (!lineToken(scanner, name, kept))
            return true;
        scanner.nextToken(value, kTokenSize);
        if (isEnd(value))
            return fail(scanner, "No value given for constant \"%s\".", name.c_str());
        // A constant given again replaces the earlier value, provided that its type is the same.
        KaASFConst* existing = node.findConstant(name.c_str());
        if (value[0] == '"') {
            // A lone quote is both the first and the last character, so the size has to be tested
            // as well.
            if (value.size() == 1 || value.back() != '"')
                return fail(scanner, "Expected closing '\"'.");
            // Drops both quotes: for "int" in quotes the size is 5, and 3 characters are taken
            // from the second one on.
            KtStr text(value.c_str() + 1, int(value.size()) - 2);
            if (existing && !existing->isString())
                return fail(scanner, "Constant \"%s\" is given two different types of values.", name.c_str());
            // The cast is valid because a constant of another type was refused just above.
            if (existing) {
                static_cast<KaASFStrConst*>(existing)->value = text;
            } else {
                KaASFStrConst c;
                c.name = name.c_str();
                c.value = text;
                node.addConstant(c);
            }
            continue;
        }
        // Type constants must be strings, because attributeTypeIs compares their text. The length
        // test demands at least one character before the suffix, so "a.type" is covered but
        // ".type" alone is an ordinary name.
        KtStr n(name.c_str());
        if (n.length() > 5 && n.right(5).compareNoCase(".type") == 0)
            return fail(scanner, "Expected double quoted string value for constant \"%s\".", name.c_str());
        float v;
        if (!KtStr(value.c_str()).toFloat(v))
            return fail(scanner, "Invalid floating point value given for constant \"%s\".", name.c_str());
        if (existing && !existing->isFloat())
            return fail(scanner, "Constant \"%s\" is given two different types of values.", name.c_str());
        if (existing) {
            // Relies on the isFloat test above, as the string branch relies on isString.
            static_cast<KaASFFloatConst*>(existing)->value = v;
        } else {
            KaASFFloatConst c;
            c.name = n;
            c.value = v;
            node.addConstant(c);
        }
    }
}

bool readAttributes(KaASFScanner& scanner, KaASFNode& node, std::string& kept)
{
    std::string name;
    for (;;) {
        if (!lineToken(scanner, name, kept))
            return true;
        // The search covers the whole node, so a name repeated on a later "attr" line is refused
        // as well.
        if (node.findAttribute(name.c_str()))
            return fail(scanner, "Duplicate attribute name \"%s\".", name.c_str());
        KaASFAttr a;
        a.name = name.c_str();
        node.addAttribute(a);
    }
}

// A limit word, without leaving a message when it is none.
bool parseLimit(const std::string& word, float& out)
{
    KtStr w(word.c_str());
    if (w.compareNoCase("-inf") == 0 || w.compareNoCase("inf") == 0) {
        // The first character decides the sign. The result is the same plus or minus FLT_MAX that
        // KaParseASFLimit gives, which stands for unlimited.
        out = w.c_str()[0] == '-' ? -FLT_MAX : FLT_MAX;
        return true;
    }
    char* end = nullptr;
    // strtof is called directly because KaParseASFFloat would push an error, and here a word that
    // is no number is the normal end of the list. When the result is false, out means nothing.
    out = strtof(word.c_str(), &end);
    return end != word.c_str() && std::isfinite(out);
}

// Limit pairs for the bone's own DOFs in order; the first word that is no
// limit is kept as the next keyword.
bool readLimits(KaASFScanner& scanner, KaASFBone& bone, const KaASF& skeleton, std::string& kept)
{
    size_t next = 0;
    std::string word;
    for (;;) {
        // A linked DOF takes its limits from its group, so it uses up no pair.
        while (next < bone.dofs.dofs.size() && bone.dofs.dofs[next].group)
            ++next;
        scanner.nextWord(word, kTokenSize);
        float lower, upper;
        // Only the lower limit may turn out to be another word; once it has been read, the upper
        // one is required. If fewer pairs than DOFs are given, the remaining DOFs stay unlimited.
        if (!parseLimit(word, lower)) {
            kept = word;
            return true;
        }
        scanner.nextWord(word, kTokenSize);
        upper = KaParseASFLimit(word.c_str());
        if (KtErrorPending())
            return fail(scanner, "Invalid value for upper limit in :bonedata section.");
        // Both values are still in the file's units here, so the comparison comes before the
        // conversion.
        if (lower > upper)
            return fail(scanner, "Lower limit greater than upper limit in :bonedata section.");
        if (next >= bone.dofs.dofs.size())
            return fail(scanner, "Too many limits specified in :bonedata section.");
        // Pairs go to the DOFs by position. For the DOFs rx ry and the single pair -90 90 in
        // degrees, rx gets about -1.5708 and 1.5708, and ry keeps its defaults.
        KaASFDof& dof = bone.dofs.dofs[next++];
        // Rotations are stored in radians and lengths in inches, as the
        // writer converts them back.
        auto convert = [&](float v) {
            // The unlimited marks must stay exactly FLT_MAX; a unit factor would turn them into
            // ordinary limits or infinity.
            if (v == -FLT_MAX || v == FLT_MAX)
                return v;
            if (dof.code >= 4 && dof.code <= 6)
                return skeleton.angleToRadians(v);
            if (dof.code <= 3 || dof.code == 7)
                return skeleton.length.toInches(v);
            // What remains are the scale DOFs, which have no unit.
            return v;
        };
        dof.lower = convert(lower);
        dof.upper = convert(upper);
    }
}

// Remembers which keywords a section or bone block has given, for the checks on duplicates, order
// and required data. otherData is set by the data keywords that id and name have to precede.
struct Marks {
    std::set<std::string> given;
    bool otherData = false;
    bool has(const char* k) const { return given.count(k) > 0; }
    // False when the keyword was given before.
    bool mark(const char* k) { return given.insert(k).second; }
};

} // namespace

// Reads DOF names until a word is none, and leaves that word in the parameter as the caller's next
// keyword. The version decides what counts as a name: in a 2.1 file "sx" ends the list and the
// caller then meets it as a keyword. A repeated DOF also ends the reading, but with an error
// pending, so the caller must check for that before it uses the word.
void KaReadASFDofs(KaASFScanner& scanner, KaASFDofGroup& group, std::string& word)
{
    for (;;) {
        scanner.nextWord(word, kTokenSize);
        int code = KaASFDofCode(word.c_str(), scanner.version);
        if (code < 0)
            return;
        if (group.contains(code)) {
            KtPushError("Dof '%s' specified more than once.", KaASFDofName(code).c_str());
            scanner.prefixLineNumber(0);
            return;
        }
        group.append(code);
    }
}

void KaReadASFRoot(KaASFScanner& scanner, KaASF& skeleton, KaASFRoot& root)
{
    Marks m;
    // kept holds a token that one of the list readers read but did not use.
    std::string word, kept;
    // id, name, rotorder, const and attr are root keywords from version 2.1 on, scale from 2.2 on.
    // In an older file they fall through to the "Unexpected" error at the end.
    const bool v2 = scanner.version >= 2.1f, v3 = scanner.version >= 2.2f;
    for (;;) {
        if (!kept.empty())
            word.swap(kept), kept.clear();
        else
            scanner.nextWord(word, kTokenSize);
        // The section has to be closed by its end token, so running out of input is an error.
        if (word.empty()) {
            fail(scanner, "Unexpected end of input.");
            return;
        }
        // Only here is it known that nothing more follows, so the required axis and order are
        // checked now. The other keywords are optional.
        if (word == gASFSectionEndToken) {
            if (!m.has("axis"))
                KtPushError("No 'axis' specified in :root section.");
            else if (!m.has("order"))
                KtPushError("No 'order' specified in :root section.");
            return;
        }
        bool ok = true;
        if (v2 && is(word, "id")) {
            if (m.otherData)
                ok = fail(scanner, "The id must come before all other data except name in :root section.");
            else if (!m.mark("id"))
                ok = fail(scanner, "Duplicate id specification in :root section.");
            else
                ok = readId(scanner, root.id, "Invalid value for \"id\" in :root section.");
        } else if (v2 && is(word, "name")) {
            if (m.otherData)
                ok = fail(scanner, "Name must come before all other attributes except id in :root section.");
            else if (!m.mark("name"))
                ok = fail(scanner, "Duplicate name specification in :root section.");
            else {
                // Replaces the default name "root" set by the constructor.
                scanner.nextWord(word, kTokenSize);
                if (isEnd(word))
                    ok = fail(scanner, "Unexpected '%s' encountered in :root section.", word.c_str());
                else
                    root.name = word.c_str();
            }
        } else if (is(word, "axis")) {
            m.otherData = true;
            if (!m.mark("axis"))
                ok = fail(scanner, "Duplicate axis keyword in :root section.");
            else
                ok = readAxisOrder(scanner, root.axis, "axis");
        } else if (is(word, "bodymass") || is(word, "cofmass")) {
            bool body = is(word, "bodymass");
            if (!m.has("name"))
                ok = fail(scanner,
                    body ? "Bodymass defined before name in :root section."
                         : "Cofmass defined before name in :root section.");
            else if (!m.mark(body ? "bodymass" : "cofmass"))
                ok = fail(scanner,
                    body ? "Duplicate bodymass specification in :root section."
                         : "Duplicate cofmass specification in :root section.");
            else
                ok = readFloats(scanner, body ? &root.bodyMass : &root.cofMass, 1,
                    body ? "Invalid value for bodymass in :root section."
                         : "Invalid value for cofmass in :root section.");
        } else if (v2 && is(word, "rotorder")) {
            m.otherData = true;
            // The order is compared with the rotorder at the moment it is read, so a later
            // rotorder would go unchecked.
            if (m.has("order"))
                ok = fail(scanner, "The \"rotorder\" cannot be specified after \"order\" in :root section.");
            else if (!m.mark("rotorder"))
                ok = fail(scanner, "Duplicate rotorder keyword in :root section.");
            else
                ok = readAxisOrder(scanner, root.rotationOrder, "rotorder");
        } else if (is(word, "order")) {
            m.otherData = true;
            if (!m.mark("order")) {
                ok = fail(scanner, "Duplicate order keyword in :root section.");
            } else {
                // The DOFs are collected in a local group, so root.dofs stays untouched if the
                // list cannot be read. The word that ended the list comes back in kept.
                KaASFDofGroup dofs;
                KaReadASFDofs(scanner, dofs, kept);
                if (KtErrorPending()) {
                    KtPushError("Unable to read order in :root section.");
                    return;
                }
                if (!followsRotationOrder(root, dofs))
                    ok = fail(scanner, "The \"order\" conflicts with \"rotorder\" in :root section.");
                root.dofs = dofs;
            }
        } else if (is(word, "position")) {
            m.otherData = true;
            // The numbers are converted only once all three have been read, with the length unit
            // that the skeleton holds at this moment.
            if (!m.mark("position"))
                ok = fail(scanner, "Duplicate position keyword in :root section.");
            else if ((ok = readFloats(scanner, root.position, 3, "Invalid value for position in :root section.")))
                for (float& p : root.position)
                    p = skeleton.length.toInches(p);
        } else if (is(word, "orientation")) {
            m.otherData = true;
            if (!m.mark("orientation"))
                ok = fail(scanner, "Duplicate orientation keyword in :root section.");
            else if ((ok = readFloats(
                          scanner, root.orientation.items(), 3, "Invalid value for orientation in :root section.")))
                for (float& a : root.orientation)
                    a = skeleton.angleToRadians(a);
        } else if (v2 && is(word, "const")) {
            // Neither const nor attr is marked, so both may occur on several lines, each adding to
            // what the node already has.
            ok = readConstants(scanner, root, kept);
        } else if (v2 && is(word, "attr")) {
            ok = readAttributes(scanner, root, kept);
        } else if (v3 && is(word, "scale")) {
            m.otherData = true;
            // Scale factors have no unit and are stored as read; without this keyword they stay 1.
            if (!m.mark("scale"))
                ok = fail(scanner, "Duplicate scale keyword in :root section.");
            else
                ok = readFloats(scanner, root.scale.items(), 3, "Invalid value for scale in :root section.");
        } else {
            ok = fail(scanner, "Unexpected '%s' encountered in :root section.", word.c_str());
        }
        if (!ok)
            return;
    }
}

namespace {

// The names and ids of the bones read so far, looked up once per bone.
struct BoneIndex {
    // Filled when a bone's block is complete, so the bone being read is not compared with itself.
    std::unordered_set<std::string> names;
    std::unordered_set<int> ids;
};

// One keyword inside a bone's begin/end block; false after an error.
bool readBoneKeyword(KaASFScanner& scanner, const std::string& word, KaASFBone& bone, Marks& m, const BoneIndex& index,
    const KaASF& skeleton, std::string& kept)
{
    const bool v2 = scanner.version >= 2.1f, v3 = scanner.version >= 2.2f;
    const bool named = m.has("name");
    // For keywords that need the bone's name first and may occur once. The keyword is marked only
    // if the name was there.
    auto dataAfterName = [&](const char* key, const char* beforeName, const char* duplicate) {
        m.otherData = true;
        if (!named)
            return fail(scanner, beforeName);
        if (!m.mark(key))
            return fail(scanner, duplicate);
        return true;
    };
    // id and name come before the other data, once each.
    auto leading = [&](const char* key, const char* order, const char* duplicate) {
        if (m.otherData)
            return fail(scanner, order);
        if (!m.mark(key))
            return fail(scanner, duplicate);
        return true;
    };
    // Unlike in the root section, id and name are accepted here in every version.
    if (is(word, "id")) {
        if (!leading("id", "The id must come before all other data except name in :bonedata section.",
                "Duplicate id specification in :bonedata section."))
            return false;
        if (!readId(scanner, bone.id, "Invalid value for 'id' in :bonedata section."))
            return false;
        // Must follow readId, which has set the id by now. The bone is not in the list yet, so the
        // caller simply drops it after this error.
        if (index.ids.count(bone.id)) {
            KtPushError("Multiple bones have id %d.", bone.id);
            scanner.prefixLineNumber(0);
            return false;
        }
        return true;
    }
    if (is(word, "name")) {
        if (!leading("name", "Name must come before all other attributes except id in the :bonedata section.",
                "Duplicate name specification in :bonedata section."))
            return false;
        std::string name;
        scanner.nextWord(name, kTokenSize);
        if (isEnd(name))
            return fail(scanner, "Unexpected '%s' encountered in :bonedata section.", name.c_str());
        // Names are compared exactly, so two bones may differ in case alone.
        if (index.names.count(name))
            return fail(scanner, "More than one bone is named \"%s\".", name.c_str());
        bone.name = name.c_str();
        return true;
    }
    if (is(word, "direction"))
        return dataAfterName("direction", "Direction specification defined before name in :bonedata section.",
                   "Duplicate direction specification in :bonedata section.")
            && readFloats(scanner, bone.direction, 3, "Invalid value for direction in :bonedata section.");
    if (is(word, "length")) {
        if (!dataAfterName("length", "Length specification defined before name in :bonedata section.",
                "Duplicate length specification in :bonedata section.")
            || !readFloats(scanner, &bone.length, 1, "Invalid value for length in :bonedata section."))
            return false;
        // Converted only after a successful read, with the length unit that the skeleton holds at
        // this point.
        bone.length = skeleton.length.toInches(bone.length);
        return true;
    }
    if (is(word, "axis")) {
        if (!dataAfterName("axis", "Axis defined before name in :bonedata section.",
                "Duplicate axis specification in :bonedata section.")
            || !readFloats(scanner, bone.axis.items(), 3, "Invalid value for axis in :bonedata section."))
            return false;
        // The three angles come first on the line and the word for their order follows. The angles
        // are stored in radians before that word is read.
        for (float& a : bone.axis)
            a = skeleton.angleToRadians(a);
        return readAxisOrder(scanner, bone.axisOrder, "axis orient order");
    }
    if (is(word, "bodymass") || is(word, "cofmass")) {
        bool body = is(word, "bodymass");
        if (!named)
            return fail(scanner,
                body ? "Bodymass defined before name in :bonedata section."
                     : "Cofmass defined before name in :bonedata section.");
        if (!m.mark(body ? "bodymass" : "cofmass"))
            return fail(scanner,
                body ? "Duplicate bodymass specification in :bonedata section."
                     : "Duplicate cofmass specification in :bonedata section.");
        // An id or name after this is refused.
        m.otherData = true;
        return readFloats(scanner, body ? &bone.bodyMass : &bone.cofMass, 1,
            body ? "Invalid value for bodymass in :bonedata section."
                 : "Invalid value for cofmass in :bonedata section.");
    }
    if (v2 && is(word, "rotorder")) {
        m.otherData = true;
        // As in the root section, rotorder has to come first because the dof list is checked
        // against it only once, when it is read.
        if (m.has("dof"))
            return fail(scanner, "The \"rotorder\" cannot be specified after \"dof\" in :bonedata section.");
        if (!m.mark("rotorder"))
            return fail(scanner, "Duplicate rotorder keyword in :bonedata section.");
        return readAxisOrder(scanner, bone.rotationOrder, "rotorder");
    }
    if (is(word, "dof")) {
        m.otherData = true;
        if (m.has("limits"))
            return fail(scanner, "Limits defined before dof in :bonedata section.");
        if (!named)
            return fail(scanner, "Dof defined before name in :bonedata section.");
        if (!m.mark("dof"))
            return fail(scanner, "Duplicate dof specification in :bonedata section.");
        // Reading into a local group keeps bone.dofs unchanged on failure. On success kept holds
        // the keyword that ended the list, often "limits".
        KaASFDofGroup dofs;
        KaReadASFDofs(scanner, dofs, kept);
        if (KtErrorPending()) {
            KtPushError("Unable to read dof in :bonedata section.");
            scanner.prefixLineNumber(0);
            return false;
        }
        if (!followsRotationOrder(bone, dofs))
            return fail(scanner, "The \"dof\" order conflicts with \"rotorder\" in :bonedata section.");
        bone.dofs = dofs;
        return true;
    }
    if (is(word, "limits")) {
        m.otherData = true;
        // Limit pairs are matched to DOFs by position, so the DOF list has to exist before them.
        if (!m.has("dof"))
            return fail(scanner, "Limits defined without the definition of dof in :bonedata section.");
        if (!named)
            return fail(scanner, "Limits defined before name in :bonedata section.");
        if (!m.mark("limits"))
            return fail(scanner, "Duplicate limits specification in :bonedata section.");
        return readLimits(scanner, bone, skeleton, kept);
    }
    if (v2 && is(word, "const"))
        return readConstants(scanner, bone, kept);
    if (v2 && is(word, "attr"))
        return readAttributes(scanner, bone, kept);
    if (v3 && is(word, "parent-scale-compensate")) {
        std::string value, after;
        scanner.nextToken(value, kTokenSize);
        if (isEnd(value)) {
            if (value == gASFSectionEndToken)
                kept = value;
            return fail(scanner, "No value given for parent-scale-compensate.");
        }
        bool b;
        if (!KtStr(value.c_str()).toBool(b))
            return fail(scanner, "Invalid value '%s' for parent-scale-compensate.", value.c_str());
        // Exactly one value is allowed, so the rest of the line has to be empty. A section end is
        // kept, so that the caller can report the missing "end".
        scanner.nextToken(after, kTokenSize);
        if (after == gASFSectionEndToken)
            kept = after;
        else if (!isEnd(after))
            return fail(scanner, "Unexpected '%s' after value for parent-scale-compensate.", after.c_str());
        // Recorded separately from the value, so that an explicit false differs from a bone that
        // says nothing.
        bone.hasParentScaleCompensate = true;
        bone.parentScaleCompensate = b;
        return true;
    }
    // Also reached by keywords that are too new for the file's version, and by the empty word at
    // the end of input.
    return fail(scanner, "Unexpected '%s' encountered in :bonedata section.", word.c_str());
}

} // namespace

void KaReadASFBoneData(KaASFScanner& scanner, std::vector<KaASFBone*>& bones, KaASF& skeleton)
{
    // Owns the bone under construction, so every early return below frees an unfinished one. A
    // null pointer also means that the reader is between two blocks.
    std::unique_ptr<KaASFBone> bone;
    Marks m;
    std::string word, kept;
    int completed = 0;
    BoneIndex index;
    // Bones already in the list count too, so names and ids stay unique against them as well.
    for (const KaASFBone* b : bones) {
        index.names.insert(b->name.c_str());
        index.ids.insert(b->id);
    }
    for (;;) {
        if (!kept.empty())
            word.swap(kept), kept.clear();
        else
            scanner.nextWord(word, kTokenSize);
        // Between blocks only "begin" or the section end is valid. At the end of input the word is
        // empty and lands in the error below, so the loop cannot run on.
        if (!bone) {
            if (word == gASFSectionEndToken)
                return;
            if (is(word, "begin")) {
                bone.reset(new KaASFBone);
                // Each block starts with fresh marks; otherwise the second bone's name would count
                // as a duplicate.
                m = Marks();
                continue;
            }
            if (is(word, "end"))
                fail(scanner, "Unexpected 'end' encountered in :bonedata section.");
            else
                fail(scanner, "Data specified outside of begin/end pair in :bonedata section.");
            return;
        }
        // A block must be closed before another begins or the section ends.
        if (word == gASFSectionEndToken || is(word, "begin")) {
            fail(scanner, "Expected 'end' keyword in :bonedata section.");
            return;
        }
        if (is(word, "end")) {
            // Name, direction, length and axis are required, and the first one missing in that
            // order is reported. All other keywords may be absent.
            const char* missing = !m.has("name") ? "Name undefined in :bonedata section."
                : !m.has("direction")            ? "Direction undefined in :bonedata section."
                : !m.has("length")               ? "Length undefined in :bonedata section."
                : !m.has("axis")                 ? "Axis undefined in :bonedata section."
                                                 : nullptr;
            if (missing) {
                fail(scanner, missing);
                return;
            }
            // Cancelling is checked once in ten finished bones. If it stops the reading, the bone
            // just finished is not in the list yet and is freed, while the earlier ones stay.
            if (++completed % 10 == 0 && KtCheckCancel())
                return;
            // The index is filled first, because release() leaves bone null. A bone without an id
            // adds 0, which cannot cause a conflict since readId refuses 0.
            index.names.insert(bone->name.c_str());
            index.ids.insert(bone->id);
            // Ownership passes to the list, and the null pointer left behind puts the loop back
            // between blocks.
            bones.push_back(bone.release());
            continue;
        }
        // After an error the unfinished bone is freed, but bones completed before it remain in the
        // list.
        if (!readBoneKeyword(scanner, word, *bone, m, index, skeleton, kept))
            return;
    }
}

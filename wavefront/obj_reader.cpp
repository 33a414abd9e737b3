// The OBJ statement loop: vertices, elements, groups and materials.
#include "wavefront/obj_reader.h"

#include "wavefront/obj_freeform.h"

#include "toolkit/byte_order_mark.h"
#include "toolkit/comp_stream.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>

namespace {

// The position of each word is the case number in ObjReader::statement, so a new word goes at the
// end or the cases must move with it. The longest words have six characters, which with the final
// NUL just fill the char[7] keyword buffers.
const char* const gKeywords[] = {"v", "vn", "vt", "vp", "g", "f", "fo", "#", "usemtl", "mtllib", "l", "cstype", "deg",
    "surf", "parm", "end", "stech", "ctech", "curv", "curv2", "sp", "trim"};
constexpr int gKeywordCount = int(sizeof gKeywords / sizeof gKeywords[0]);

// A relative index counts back from the records read so far; 0 and indices
// before the first record are invalid.
bool resolveIndex(int& index, int count)
{
    // With 10 records read, -1 becomes 10 and -10 becomes 1, while -11 becomes 0 and is refused. A
    // positive index is not compared with the count here; KaWFCheckIndices does that later.
    if (index < 0) {
        // The sum is taken in long long so that a large count or a very negative index cannot
        // overflow an int.
        long long resolved = (long long)count + index + 1;
        if (resolved <= 0)
            return false;
        index = int(resolved);
    }
    return index != 0;
}

bool readIndex(KaWFInput& in, int count, int& index, const char* readMessage, const char* invalidMessage)
{
    if (!in.readInt(index)) {
        KtPushError("%s", readMessage);
        return false;
    }
    const int written = index;
    if (!resolveIndex(index, count)) {
        // This message is itself the format string, so it must hold exactly one %d; the read
        // message goes through "%s" and may hold anything.
        KtPushError(invalidMessage, written);
        return false;
    }
    return true;
}

// The array must already be sized to hold from + values.size() entries; nothing here grows it or
// checks the range.
void copyInto(KaWFIndexArray& array, int from, const std::vector<int>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        array[from + int(i)] = values[i];
}

} // namespace

int KaWFKeywordIndex(const char* keyword)
{
    for (int i = 0; i < gKeywordCount; ++i)
        if (keyword[0] == gKeywords[i][0] && std::strcmp(keyword, gKeywords[i]) == 0)
            return i;
    // A number outside the table lands in the default case of ObjReader::statement, which skips
    // the line, so unknown statements are no error.
    return 99999;
}

bool KaWFReadKeyword(std::istream& is, char (&keyword)[7])
{
    KaWFInput in(is);
    return in.readKeyword(keyword);
}

void KaWFEntry::clear()
{
    vertices.clear();
    textures.clear();
    normals.clear();
    anyTexture = anyNormal = false;
}

void KaWFEntry::storeInto(KaWFElement& e) const
{
    const int first = e.count, n = int(vertices.size());
    // The sum is passed as long long so that an element that outgrows an int reaches the range
    // check in reallocate instead of wrapping.
    e.vertexIndices.reallocate((long long)first + n);
    copyInto(e.vertexIndices, first, vertices);
    e.count = first + n;
    // An array is needed when this entry gave an index or an earlier one did. setSize fills with
    // 0, the mark for "none given": three vertices without textures followed by an entry with
    // textures 7 and 8 give 0 0 0 7 8.
    if (anyTexture || e.textureIndices.count() > 0) {
        e.textureIndices.setSize(e.count);
        if (anyTexture)
            copyInto(e.textureIndices, first, textures);
    }
    if (anyNormal || e.normalIndices.count() > 0) {
        e.normalIndices.setSize(e.count);
        if (anyNormal)
            copyInto(e.normalIndices, first, normals);
    }
}

namespace {

// A plain index of up to nine digits, resolved; false for anything else.
inline bool fastIndex(const char*& p, int count, int& index)
{
    const bool minus = *p == '-';
    const char* q = p + minus;
    // As unsigned, a character below '0' wraps to a huge number, so the one comparison refuses
    // characters on both sides of the digits.
    if (unsigned(*q - '0') > 9)
        return false;
    int v = 0;
    // Nine digits give at most 999999999, which fits an int, so the loop needs no overflow test. A
    // tenth digit sends the entry to the careful reading.
    const char* last = q + 9;
    while (q < last && unsigned(*q - '0') <= 9)
        v = v * 10 + (*q++ - '0');
    if (unsigned(*q - '0') <= 9)
        return false;
    if (minus)
        v = count - v + 1;
    // An index that resolves to 0 or less is not reported here; the careful reading meets it again
    // and pushes the message.
    if (v <= 0)
        return false;
    p = q;
    index = v;
    return true;
}

// The usual entry: one line in memory made of indices, slashes and blanks.
// False, with nothing consumed, for anything else, which the careful
// reading below then reads or reports.
bool readPlainEntry(KaWFInput& in, int vertexCount, int textureCount, int normalCount, KaWFEntry& entry)
{
    const char* end;
    const char* p = in.window(4096, end);
    // Once a line end is known to lie in the window, it stops every scan below, as it is neither
    // blank, digit nor slash. That is why p is never compared with end.
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!lineEnd)
        return false;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            ++p;
        if (p == lineEnd)
            break;
        int v, t = 0, n = 0;
        if (!fastIndex(p, vertexCount, v))
            return false;
        if (*p == '/') {
            ++p;
            if (*p != '/') {
                if (!fastIndex(p, textureCount, t))
                    return false;
                entry.anyTexture = true;
            }
            if (*p == '/') {
                ++p;
                if (!fastIndex(p, normalCount, n))
                    return false;
                entry.anyNormal = true;
            }
        }
        // An index group must end at a blank or the line end. Something like "1/2/3/4" leaves the
        // fast path here and is reported by the careful reading.
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return false;
        // The three lists grow together, with 0 for an index not given, so position i means the
        // same vertex in each.
        entry.vertices.push_back(v);
        entry.textures.push_back(t);
        entry.normals.push_back(n);
    }
    // The input moves only here, after the whole line has proved plain; this is what lets every
    // earlier return leave it untouched. The 1 stands for the line end passed, where
    // readPlainCoords gives 0 when it stops before one.
    in.moveTo(lineEnd + 1, 1);
    return true;
}

} // namespace

bool KaWFReadEntry(KaWFInput& in, int vertexCount, int textureCount, int normalCount, KaWFEntry& entry)
{
    entry.clear();
    if (readPlainEntry(in, vertexCount, textureCount, normalCount, entry))
        return true;
    // The fast path may have stored some vertices before it gave up. It consumed nothing, so the
    // careful reading starts again at the same character and needs an empty entry.
    entry.clear();
    for (;;) {
        int c = in.peek();
        // The end of input ends the last entry of a file without a final
        // line end.
        if (c == '\n' || c == KaWFInput::End) {
            // A line without indices also ends here and counts as success, with an empty entry.
            in.skip();
            return true;
        }
        if (KaWFIsSpace(c)) {
            in.skip();
            continue;
        }
        // A backslash directly before a line end, with or without '\r', carries the entry on to
        // the next line; before anything else it is an error.
        if (c == '\\') {
            in.skip();
            if (in.peek() == '\r')
                in.skip();
            if (in.peek() == '\n') {
                in.skip();
                continue;
            }
            KtPushError("Illegal character '\\' encountered in element entry.");
            return false;
        }
        // Only a minus sign or a digit may start an index, so "+5" is refused here.
        if (c != '-' && !KaWFIsDigit(c)) {
            KtPushError("Illegal character %s encountered in element entry.", KaWFCharText(c).c_str());
            return false;
        }
        int index;
        if (!readIndex(
                in, vertexCount, index, "Unable to read vertex index for element.", "Invalid vertex index \"%d\"."))
            return false;
        entry.vertices.push_back(index);
        // Zeros go in first to keep the lists equally long; the parts after the slashes then
        // overwrite the last entry. "4//2" ends as vertex 4, texture 0, normal 2.
        entry.textures.push_back(0);
        entry.normals.push_back(0);
        if (in.peek() != '/')
            continue;
        in.skip();
        c = in.peek();
        if (c == '-' || KaWFIsDigit(c)) {
            if (!readIndex(in, textureCount, index, "Unable to read texture coordinate index for element.",
                    "Invalid texture index \"%d\"."))
                return false;
            entry.textures.back() = index;
            entry.anyTexture = true;
            if (in.peek() != '/')
                continue;
        } else if (c != '/') {
            // After the first slash there must be an index or a second slash, so "5/" followed by
            // a blank fails.
            KtPushError("Error reading element");
            return false;
        }
        // Both ways here, "v/t/" and "v//", have the second slash as the next character, and a
        // normal index must follow it.
        in.skip();
        if (!readIndex(in, normalCount, index, "Unable to read normal coordinate index for element.",
                "Invalid normal index \"%d\"."))
            return false;
        entry.normals.back() = index;
        entry.anyNormal = true;
    }
}

bool KaWFCheckIndices(const KaWFElement& e, int vertexCount, int textureCount, int normalCount)
{
    // References avoid copying the arrays. An entry of 0 passes, since it is never above a count.
    const struct {
        const KaWFIndexArray& indices;
        int count;
        const char* what;
    } kinds[] = {{e.vertexIndices, vertexCount, "coordinate"}, {e.textureIndices, textureCount, "texture coordinate"},
        {e.normalIndices, normalCount, "normal"}};
    for (const auto& kind : kinds)
        for (int index : kind.indices)
            if (index > kind.count) {
                // The message gives the index counted from zero: with 8 vertices, index 9 is
                // reported as 8.
                KtPushError("Element references %s index %d, which does not exist.", kind.what, index - 1);
                return false;
            }
    return true;
}

// Appends to what the element already holds and leaves it unchanged on failure, because the entry
// is stored only after it was read whole. Positive indices above the counts are kept;
// KaWFCheckIndices is the test for them.
bool KaWFElement::read(KaWFInput& in, int vertexCount, int textureCount, int normalCount)
{
    KaWFEntry entry;
    if (!KaWFReadEntry(in, vertexCount, textureCount, normalCount, entry))
        return false;
    entry.storeInto(*this);
    return true;
}

bool KaWFElement::read(std::istream& is, int vertexCount, int textureCount, int normalCount)
{
    KaWFInput in(is);
    return read(in, vertexCount, textureCount, normalCount);
}

namespace {

// The usual "v", "vt" and "vn" line: one line in memory of plain decimals;
// false, with nothing consumed, for anything else.
bool readPlainCoords(KaWFVertex& v, KaWFInput& in)
{
    const char* end;
    const char* p = in.window(256, end);
    if (!std::memchr(p, '\n', size_t(end - p)))
        return false;
    float* values[] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            ++p;
        if (*p == '\n') {
            // A line without any value is left to readCoords. When the line ends after one or two
            // values, the others keep what v held before.
            if (i == 0)
                return false;
            in.moveTo(p + 1, 1);
            return true;
        }
        double value;
        if (!KaWFPlainDecimal(p, value) || (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n'))
            return false;
        *values[i] = float(value);
    }
    // After three values the input stops right behind the third; the rest of the line, its end
    // included, is left for the next read.
    in.moveTo(p, 0);
    return true;
}

bool readCoords(KaWFVertex& v, KaWFInput& in)
{
    if (readPlainCoords(v, in))
        return true;
    // The fast path may have stored one or two values before it gave up, so they are reset before
    // the line is read again.
    v.x = v.y = v.z = 0;
    in.skipBlanks();
    float* values[] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            in.skipBlanks();
            int c = in.peek();
            if (c == '\n') {
                in.skip();
                return true;
            }
            if (c == KaWFInput::End)
                return true;
        }
        // A value that is there but no number ends the reading, also after
        // the first, so that the loop never stands still.
        if (!in.readFloat(*values[i])) {
            KtPushError("Unable to read vertex coordinates.");
            return false;
        }
    }
    return true;
}

// The line gets a stream of its own, so skipping white space for a missing second or third value
// cannot run into the next statement.
bool readParamCoords(KaWFParamVertex& v, KaWFInput& in)
{
    std::string line;
    in.readLine(line);
    if (line.size() > 78) {
        KtPushError("The parameter space vertex on line %d holds more than 78 characters.", in.line() - 1);
        return false;
    }
    std::istringstream text(line);
    KaWFInput values(text);
    values.skipWhite();
    if (!values.readFloat(v.x)) {
        KtPushError("Unable to read vertex coordinates.");
        return false;
    }
    // Only the first value is required. valueCount tells how many were read: "0.5 0.25" gives 2,
    // and so does "0.5 0.25 abc", as text that is no number just ends the list.
    v.valueCount = 1;
    for (float* value : {&v.y, &v.z}) {
        values.skipWhite();
        if (!values.readFloat(*value))
            break;
        ++v.valueCount;
    }
    return true;
}

} // namespace

bool KaWFReadCoords(KaWFVertex& v, std::istream& is)
{
    KaWFInput in(is);
    return readCoords(v, in);
}

// The values are parsed and thrown away, so a malformed line still fails.
bool KaWFSkipCoords(std::istream& is)
{
    KaWFVertex ignored;
    return KaWFReadCoords(ignored, is);
}

bool KaWFReadParamCoords(KaWFParamVertex& v, std::istream& is)
{
    KaWFInput in(is);
    return readParamCoords(v, in);
}

KaWFGroup* KaWFReadState::group(const KtStr& name)
{
    // Every group of the model was made here, so the index finds the first
    // of each name without a walk through the model's list.
    auto it = mGroups.find(name);
    if (it != mGroups.end())
        return it->second;
    KaWFGroup* g = model.addGroup(name);
    // A failed addGroup is not recorded, so a later call with the same name tries again instead of
    // finding null.
    if (g)
        mGroups.emplace(name, g);
    return g;
}

bool KaWFReadState::readGroupNames(std::vector<KtStr>& names)
{
    std::string line;
    in.readLine(line);
    // The text ends at a NUL, as a C string would.
    const std::string text = KaWFTrim(line.substr(0, line.find('\0')));
    names.clear();
    // Each name is the text before the next blank, trimmed; then its length
    // and one more are removed. Where each run of white space ends and
    // starts is known beforehand, so that a line of many names, or of much
    // white space, reads in time linear in its length.
    const size_t n = text.size();
    // nextSolid[i] is the first position from i on that is not white space, and solidEnd[i] is
    // where the text before i ends without its trailing white space. For "a  b" with two blanks
    // they are 0 3 3 3 4 and 0 1 1 1 4.
    std::vector<size_t> nextSolid(n + 1, n), solidEnd(n + 1, 0);
    for (size_t i = n; i-- > 0;)
        nextSolid[i] = KaWFIsSpace((unsigned char)text[i]) ? nextSolid[i + 1] : i;
    for (size_t i = 1; i <= n; ++i)
        solidEnd[i] = KaWFIsSpace((unsigned char)text[i - 1]) ? solidEnd[i - 1] : i;
    size_t pos = 0;
    while (pos < n) {
        // Only the blank character separates names, so "a\tb" is one name. Two blanks in a row
        // give a name of length 0 between their neighbours: "a  b" yields three names.
        const size_t blank = text.find(' ', pos);
        if (blank == std::string::npos) {
            names.emplace_back(text.c_str() + pos, int(n - pos));
            break;
        }
        const size_t first = nextSolid[pos];
        const size_t length = first < blank ? std::max(solidEnd[blank], first) - first : 0;
        names.emplace_back(text.c_str() + first, int(length));
        pos += length + 1;
    }
    return true;
}

namespace {

// Carries one reading from statement to statement: "g" and "usemtl" lines only change the current
// groups and material, which later vertices and elements then take over. start() must succeed
// before the first statement, since a "g" line without names falls back on the group it makes. A
// statement that returns false ends the reading.
class ObjReader : public KaWFReadState {
public:
    ObjReader(KaWFModel& m, KaWFInput& i, bool ignore)
        : KaWFReadState(m, i)
        , mIgnoreNormals(ignore)
    {
    }

    bool start()
    {
        mUngrouped = group(KtStr("[ungrouped]"));
        if (!mUngrouped)
            return false;
        current = {mUngrouped};
        return true;
    }

    bool statement(const char* keyword)
    {
        // The statements of most lines, before the table.
        const int index = keyword[1] == 0 && keyword[0] == 'v'          ? 0
            : keyword[1] == 0 && keyword[0] == 'f'                      ? 5
            : keyword[0] == 'v' && keyword[2] == 0 && keyword[1] == 't' ? 2
            : keyword[0] == 'v' && keyword[2] == 0 && keyword[1] == 'n' ? 1
                                                                        : KaWFKeywordIndex(keyword);
        switch (index) {
        case 0: return vertex(model.vertices, "Unable to read vertex.", true);
        case 1:
            // The values are still read, so a malformed normal ends the reading even when normals
            // are ignored.
            if (mIgnoreNormals) {
                KaWFVertex ignored;
                if (!readCoords(ignored, in)) {
                    KtPushError("Unable to read normal.");
                    return false;
                }
                return true;
            }
            return vertex(model.normals, "Unable to read normal.", false);
        case 2: return vertex(model.textureVertices, "Unable to read texture coordinate.", false);
        case 3: return paramVertex();
        case 4: return groupLine();
        case 5:
        case 6: return element(mFace);
        case 10: return element(mLine);
        case 8: return useMaterial();
        case 9: return materialLibrary();
        case 11: return KaWFReadCstype(*this);
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        // These words are refused when they arrive as statements of their own; "cstype" above
        // hands the whole reader to KaWFReadCstype.
        case 21: KtPushError("Invalid keyword encountered."); return false;
        default: in.skipLine(); return true;
        }
    }

private:
    bool vertex(KaWFRecords<KaWFVertex>& list, const char* failure, bool grouped)
    {
        KaWFVertex* v = list.add();
        if (!KaWFCheckAlloc(v))
            return false;
        if (!readCoords(*v, in)) {
            // The record was added first and read in place, so it must come off again while it is
            // still the last one; otherwise a half-read vertex would stay and shift later relative
            // indices.
            list.pop_back();
            KtPushError("%s", failure);
            return false;
        }
        // The copy only raises the use count of the shared list, so all vertices under one "g"
        // line hold the same one.
        if (grouped)
            v->groups = current;
        return true;
    }

    bool paramVertex()
    {
        KaWFParamVertex* v = model.paramVertices.add();
        if (!KaWFCheckAlloc(v))
            return false;
        if (!readParamCoords(*v, in)) {
            model.paramVertices.pop_back();
            KtPushError("Unable to read parameter space vertex.");
            return false;
        }
        return true;
    }

    bool groupLine()
    {
        std::vector<KtStr> names;
        readGroupNames(names);
        // Records read earlier keep their groups: clearing gives up only this list's share, and
        // the pushes below build a new one. A name given twice on the line puts its group in the
        // list twice.
        current.clear();
        for (const KtStr& name : names) {
            KaWFGroup* g = group(name);
            if (!g)
                return false;
            current.push_back(g);
        }
        if (current.empty())
            current.push_back(mUngrouped);
        return true;
    }

    bool element(const KtStr& kind)
    {
        // The entry is read before an element is added, so a failure here leaves the element list
        // as it was.
        if (!KaWFReadEntry(in, vertexCount(), textureCount(), normalCount(), mEntry)) {
            KtPushError("Unable to read element.");
            return false;
        }
        KaWFElement* e = model.elements.add();
        if (!KaWFCheckAlloc(e))
            return false;
        mEntry.storeInto(*e);
        // Without normals the normal indices point nowhere.
        if (mIgnoreNormals)
            e->normalIndices.clear();
        // The counts are those reached at this line, so an element that refers to a vertex further
        // down the file is refused.
        if (!KaWFCheckIndices(*e, vertexCount(), textureCount(), mIgnoreNormals ? INT32_MAX : normalCount())) {
            model.elements.pop_back();
            KtStr text;
            text.format(
                "Unable to read %s element from group%s", kind == "l" ? "line" : "face", current.size() > 1 ? "s" : "");
            for (const KaWFGroup* g : current)
                text.append(" ").append(g->name.c_str());
            text.append(".");
            KtPushError(text);
            return false;
        }
        // "f" and "fo" both come here with mFace, so the model does not tell them apart and both
        // are written as "f".
        e->kind = kind;
        e->groups = current;
        if (!material.isNull())
            e->material = material;
        return true;
    }

    bool useMaterial()
    {
        KtStr name;
        if (!KaWFReadName(in, name)) {
            KtPushError("Unable to read material name.");
            return false;
        }
        // Holds for every element until the next "usemtl"; elements before the first one get no
        // material. The set passes each name on to the model once, however often the file switches
        // back to it.
        material = name;
        if (mMaterials.insert(name).second)
            model.addMaterialName(name);
        return true;
    }

    bool materialLibrary()
    {
        std::string line;
        if (!in.readLine(line)) {
            KtPushError("Unable to read material library name.");
            return false;
        }
        line = KaWFTrim(line);
        // The whole rest of the line is the name, inner blanks included, and a later "mtllib"
        // replaces an earlier one.
        model.mtllibName = KtStr(line.c_str(), int(line.size()));
        return true;
    }

    bool mIgnoreNormals;
    KaWFGroup* mUngrouped = nullptr;
    // Reused for every element, so its vectors keep their capacity and most lines need no new
    // memory.
    KaWFEntry mEntry;
    const KtStr mFace {"f"}, mLine {"l"};
    std::set<KtStr> mMaterials;
};

} // namespace

bool KaWFModel::parse(std::istream& is, bool ignoreNormals)
{
    clearGeometry();
    // This must come before the first keyword is read: a mark left in place would join that
    // keyword, which would then match nothing, and its line would be skipped.
    KtSkipByteOrderMark(is);
    KaWFInput in(is);
    ObjReader reader(*this, in, ignoreNormals);
    if (!reader.start())
        return false;
    char keyword[7];
    // Counting starts at 1, so the first cancel check follows the 50th statement. A return from
    // inside the loop leaves in the model what was read until then.
    for (long statements = 1; in.readKeyword(keyword); ++statements) {
        if (KaWFRefuseControl(in) || !reader.statement(keyword))
            return false;
        if (statements % 50 == 0 && KtCheckCancel())
            return false;
    }
    if (isEmpty()) {
        KtPushError("No supported OBJ format keywords encountered.");
        return false;
    }
    return true;
}

// The result is dropped, so a caller has only the pushed messages to learn of a failure.
void KaWFModel::readStream(std::istream& is, bool ignoreNormals) { parse(is, ignoreNormals); }

void KaWFModel::readFile(const char* path, bool ignoreNormals)
{
    // Cleared before the file is opened, so that a path that cannot be read does not leave the
    // previous geometry in the model.
    clearGeometry();
    KtCompIFStream is(path);
    if (!is.is_open() || is.fail()) {
        KtPushError("Unable to read '%s'.", path);
        return;
    }
    // A decompressor that failed has ended the data early and said so.
    if (!parse(is, ignoreNormals) || is.bad())
        KtPushError("Unable to read '%s'.", path);
}

/*
 * Reads an animation description from tagged text and writes it back so that it reads the same
 * again. Going in, load opens the file, read clears the description and tests the header, and
 * readEntries passes entries to readEntry, which sorts them into file paths, settings, nested
 * blocks and user tags. Inlined sub-animations are read at once by recursion; those named by a
 * path wait for loadSubAnimations. Going out, writeEntries tests the held values for a round trip
 * before writing what belongs to the current type. Errors collect in the message list, and bool
 * results tell callers to stop.
 */
#include "motion/anim_file.h"

#include "modeldata/section_reader.h"
#include "motion/error_mark.h"
#include "motion/stream_scanner.h"
#include "motion/tags.h"
#include "toolkit/app_dirs.h"
#include "toolkit/data_file_header.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/string_stream.h"
#include "toolkit/string_utils.h"
#include "toolkit/tagged_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// readHeader compares this as a prefix of the first line, so text after it on that line is
// accepted.
const char* const gKaAnimFileId = "Kor Animation File";

namespace {

// A trailing number in a path component picks the n-th entry of that tag and
// creates the ones before it: a tag of a file may not create more than this.
const long kMaxUserTagIndexes = 1000;

// The limit is on the sum over the components, not on each one, because each level creates its own
// entries: "A600.B500" adds up to 1100 and is refused although neither index exceeds 1000.
bool userTagIndexesFit(const KtStr& path)
{
    KtStr rest(path);
    long total = 0;
    for (KtStr component = rest.takeToken("."); !component.isNull(); component = rest.takeToken(".")) {
        int index;
        KtTagPathIndex(component, index);
        total += index;
        if (total > kMaxUserTagIndexes)
            return false;
    }
    return true;
}

// Entry types of the file entries, as checkElementMixing knows them.
struct FileEntry {
    // Compared exactly with the entry's tag; only line entries are looked up here, so a block with
    // the same tag does not reach the table.
    const char* tag;
    // Handed to checkElementMixing before anything is stored; -1 skips that test, so the entry may
    // join any type.
    int entryType;
    // A non-empty value sets the description's type if no earlier entry has done so.
    bool decidesType;
    // An empty value is stored as the path; without this flag it is ignored and the earlier path
    // stays.
    bool storeEmpty;
    bool stripCompression; // drop ".gz"/".Z" before expanding
    bool timeOfCompressed; // the time may come from the compressed variant
    // A pointer to member, so that this one constant table serves whichever description is being
    // read.
    KtWatchedFile KaAnimData::*file;
};

// EMGMAP and EMGDATA are tested as type 0 but do not decide it, so a description holding nothing
// else is still undecided at the end of readEntries. SKIN has no type of its own, since
// writeEntries emits it for both HTR and BVH.
const FileEntry kFileEntries[] = {
    {"MODEL", 0, true, false, true, true, &KaAnimData::modelFile},
    {"MAPPING", 0, true, false, false, false, &KaAnimData::mappingFile},
    {"MOTION", 0, true, false, true, true, &KaAnimData::motionFile},
    {"SCALING", 0, true, false, false, false, &KaAnimData::scalingFile},
    {"EMGMAP", 0, false, true, false, false, &KaAnimData::emgMapFile},
    {"EMGDATA", 0, false, true, false, false, &KaAnimData::emgDataFile},
    {"ASF", 1, true, false, false, false, &KaAnimData::asfFile},
    {"AMC", 1, true, false, true, true, &KaAnimData::amcFile},
    {"HTR", 2, true, false, false, true, &KaAnimData::htrFile},
    {"BVH", 3, true, false, false, true, &KaAnimData::bvhFile},
    {"SKIN", -1, false, false, true, true, &KaAnimData::skinFile},
};

void pushText(const KtStr& text) { KtPushError(text); }

KtStr expanded(const KtStr& value) { return KtExpandEnv(value); }

// The white-space separated words of a text.
KtDArray<KtStr> wordsOf(const KtStr& text)
{
    KtDArray<KtStr> words;
    KtStr rest(text);
    for (KtStr word = rest.takeToken(" \t\r\n\f\v"); !word.isNull(); word = rest.takeToken(" \t\r\n\f\v"))
        words.append(word);
    return words;
}

// Runs handle(tag, value, isLine) over the entries of a block's text;
// false when the tagged text is broken (its error pending) or handle failed.
template <class F> bool forEachEntry(const KtStr& text, F handle)
{
    KtISStream in(text.c_str());
    return KaForEachEntry(in, handle);
}

// forEachEntry that adds "Unable to read <section> section." to a failure.
template <class F> bool readSection(const KtStr& text, const char* section, F handle)
{
    if (forEachEntry(text, handle))
        return true;
    // Pushed after the message of the entry that failed, so the list runs from the detail to the
    // section around it.
    KtPushError("Unable to read %s section.", section);
    return false;
}

// Collects into a local value, so a failed block leaves units untouched. A good block replaces all
// three parts: whatever it omits becomes factor 1, multiply or code 0, not what units held before.
bool readSkinUnits(const KtStr& text, KaUnitSpec& units)
{
    KaUnitSpec read {1.0f, true, 0};
    bool ok = readSection(text, "UNITS", [&](const KtStr& tag, const KtStr& value, bool isLine) {
        if (!isLine)
            return true;
        if (tag == "TYPE") {
            read.code = KaLengthUnitFromName(value);
            // Code 0 stands for no unit. A block gets it by leaving TYPE out; a TYPE word that
            // maps to it is an error.
            if (read.code == 0) {
                KtPushError("Invalid value for TYPE.");
                return false;
            }
        } else if (tag == "OPERATION") {
            if (value == "MULTIPLY_BY" || value == "DIVIDE_BY") {
                read.multiplies = value == "MULTIPLY_BY";
            } else {
                KtPushError("Invalid value for OPERATION.");
                return false;
            }
        } else if (tag == "FACTOR") {
            KtStr number(value);
            if (!number.takeFloat(read.factor)) {
                KtPushError("Unable to read value for FACTOR.");
                return false;
            }
            // Besides tiny factors this turns away zero and negative ones, which matters because
            // OPERATION may make the factor a divisor.
            if (read.factor < 0.0001f) {
                KtPushError("Invalid value for FACTOR.");
                return false;
            }
        }
        return true;
    });
    if (ok)
        units = read;
    return ok;
}

// The four texts are assigned together after the whole block has been read. A key that is missing
// resets its text to that of a fresh KtStr, and a failed block leaves the skin's filter as it was.
bool readNameFilter(const KtStr& text, KaASFSkin& skin)
{
    KtStr values[4];
    const char* const keys[4] = {"REPLACE_PREFIX", "WITH_PREFIX", "REPLACE_SUFFIX", "WITH_SUFFIX"};
    bool ok = readSection(text, "NAME_FILTER", [&](const KtStr& tag, const KtStr& value, bool isLine) {
        if (!isLine)
            return true;
        for (int i = 0; i < 4; ++i) {
            if (tag != keys[i])
                continue;
            // Taken from a copy because takeDoubleQuoted consumes its text. The quotes let a
            // prefix or suffix be empty or carry blanks at its ends.
            KtStr rest(value);
            if (!rest.takeDoubleQuoted(values[i], gMessageList)) {
                KtPushError("Unable to read value for %s.", keys[i]);
                return false;
            }
        }
        return true;
    });
    if (!ok)
        return false;
    skin.prefixFrom = values[0];
    skin.prefixTo = values[1];
    skin.suffixFrom = values[2];
    skin.suffixTo = values[3];
    return true;
}

// Fills the skin in place, so after a failure it may be half set and the caller must drop it.
// Unknown tags are passed over, and without a UNITS block the units the caller put in beforehand
// remain.
bool readSkin(const KtStr& text, KaASFSkin& skin)
{
    bool ok = forEachEntry(text, [&](const KtStr& tag, const KtStr& value, bool isLine) {
        if (isLine && tag == "PATH")
            skin.path.setPath(expanded(value));
        else if (isLine && tag == "NAME")
            skin.name = value;
        else if (isLine && tag == "LINK")
            skin.link = value;
        else if (!isLine && tag == "UNITS")
            return readSkinUnits(value, skin.units);
        else if (!isLine && tag == "NAME_FILTER")
            return readNameFilter(value, skin);
        return true;
    });
    if (!ok)
        return false;
    // PATH, NAME and LINK are required, and they are tested after the block so that their order
    // inside it does not matter. Only the first one missing is reported.
    if (skin.path.path.isNull()) {
        KtPushError("No PATH specified.");
        return false;
    }
    if (skin.name.isNull()) {
        KtPushError("No NAME specified.");
        return false;
    }
    if (skin.link.isNull()) {
        KtPushError("No LINK specified.");
        return false;
    }
    return true;
}

// The same file under two names (a link, "./", ...): compared by device
// and inode when both exist.
bool sameFileOnDisk(const KtStr& a, const KtStr& b)
{
    // Equal texts count as the same file even if nothing exists there, so a loop through a missing
    // file is noticed too.
    if (a == b)
        return true;
    struct stat sa, sb;
    if (a.isNull() || b.isNull() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    // An inode number is unique only within its device, hence both comparisons.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A double-quoted text that reads back through takeDoubleQuoted.
KtStr quoted(const KtStr& text)
{
    std::string out = "\"";
    for (const char* c = text.c_str(); *c; ++c) {
        // The backslash is escaped as well as the quote; otherwise a text ending in a backslash
        // would turn the closing quote into part of the text. For example a"b is written as
        // "a\"b".
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    out += '"';
    return KtStr(out.c_str());
}

// A user tag "MODEL1" or "MODEL." is the tag MODEL, which would be written,
// and read back, as the keyword.
bool namesAKeyword(const KtStr& path)
{
    static const char* const keywords[] = {"MODEL", "MAPPING", "MOTION", "SCALING", "EMGMAP", "EMGDATA", "ASF", "AMC",
        "HTR", "BVH", "SKIN", "NOTES", "FRAME_RATE", "PARENT_BODY", "AUDIO", "ANIMATION", "SKIN_UNITS", "LINEAR_UNITS",
        "ENABLED_SKINS", "REPLACE_TRANSFORMS_WITH_AMC_VALUES", "REPLACE_FRAME_OFFSET_WITH_AMC_VALUE", "TIMECODE_STREAM",
        "ADDITIONAL_SKINS", "TRANSLATION", "ROTATION", "SCALE"};
    // Only the first component matters, since it is the one written at the top level where
    // keywords are recognised.
    const std::string text(path.c_str());
    int index = 0;
    const KtStr component(text.substr(0, text.find('.')).c_str());
    KtStr first = KtTagPathIndex(component, index);
    // A bare keyword passes: "TRANSLATION" is itself a user tag, and a block called MODEL is kept
    // as one. "MODEL2" counts as renamed because removing the index changed it, "MODEL.X" because
    // it has a dot.
    const bool renamed = first != component || text.find('.') != std::string::npos;
    for (const char* keyword : keywords)
        if (first == keyword)
            return renamed;
    return false;
}

// The parts of a dotted user tag path, which the writer writes as tags of
// their own: empty parts, blanks around them, a leading '#', braces or
// control characters would not read back.
bool userTagPartsTrimmed(const KtStr& path)
{
    const std::string text(path.c_str());
    // A tab is let through here, but the test for white space below still refuses it at either end
    // of a part.
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == '{' || c == '}')
            return false;
    for (size_t start = 0; start <= text.size();) {
        // Clamped to the length because find gives npos for the last part. An empty last part gets
        // past the next test, so an empty tag is accepted here and left to readUserTag, which has
        // its own message for it.
        size_t end = std::min(text.find('.', start), text.size());
        // ".A" and "A..B" would be written as other tags.
        if (end == start && end < text.size())
            return false;
        // Without its index, too: "A 2" is the second "A ".
        size_t name = end;
        while (name > start && std::isdigit((unsigned char)text[name - 1]))
            --name;
        // A part made only of digits has no name in front of an index, so the whole part is tested
        // instead. This also keeps name - 1 from pointing before the part.
        if (name == start)
            name = end;
        if (end > start
            && (std::isspace((unsigned char)text[start]) || std::isspace((unsigned char)text[name - 1])
                || text[start] == '#'))
            return false;
        start = end + 1;
    }
    return true;
}

// Entries left empty by an index that passed over them would be written as
// empty blocks, which read back as the entry after them: they are left out.
void pruneEmptyEntries(KtTagNode& node)
{
    // Children to remove are gathered first, as removing one during the walk would disturb the
    // list being walked.
    std::vector<KtTagNode*> empty;
    for (KtTagNode& child : KtListRange<KtTagNode>(node.children)) {
        // The children are pruned before the test below, so a node whose content was nothing but
        // empty entries is removed too.
        pruneEmptyEntries(child);
        if (child.value.isNull() && child.children.count() == 0)
            empty.push_back(&child);
    }
    for (KtTagNode* child : empty)
        node.removeChild(child);
}

// A line "A: x" sets the first entry A: a later line entry of a tag that
// came before is written with its position, "A2: y", as the reader takes it.
void numberRepeatedEntries(KtTagNode& node)
{
    // Counts the siblings seen so far under the same tag. Blocks are counted as well, since they
    // take up positions, but only entries with a value are renamed. Deeper levels are not visited.
    std::map<std::string, int> seen;
    for (KtTagNode& child : KtListRange<KtTagNode>(node.children)) {
        const std::string tag = child.tag.isNull() ? std::string() : child.tag.c_str();
        int position = ++seen[tag];
        // A tag that already ends in a digit is left alone, because appending would make another
        // index: "A1" in position 2 would become "A12".
        if (position > 1 && !child.value.isNull() && !tag.empty() && !std::isdigit((unsigned char)tag.back()))
            child.tag = KtStr((tag + std::to_string(position)).c_str());
    }
}

bool readHeader(std::istream& in)
{
    std::string line;
    // The length limit keeps a file of another kind, perhaps without any line breaks, from being
    // read whole just to be refused.
    if (!KaReadBoundedLine(in, line, 79)) {
        KtPushError("Unable to read from file.");
        return false;
    }
    KtStr first(line.c_str());
    if (first.comparePrefix(gKaAnimFileId) != 0) {
        KtPushError("Invalid datafile type.");
        return false;
    }
    in >> std::ws;
    int c = in.peek();
    if (c == EOF) {
        KtPushError("Unable to read version identifier.");
        return false;
    }
    if (c != 'v') {
        KtPushError("Version identifier not found.");
        return false;
    }
    // Drops the 'v' so that the number after it can be extracted.
    in.get();
    float version = 0.0f;
    if (!(in >> version)) {
        KtPushError("Unable to read datafile version number.");
        return false;
    }
    // Only 1.x: compared as a float, since a huge negative version has no int.
    if (version > kKaAnimFileVersion || !(version >= 1.0f && version < 2.0f)) {
        KtPushError("Unsupported datafile version %.2f. Application supports version %.2f.", double(version),
            double(kKaAnimFileVersion));
        return false;
    }
    // Skips the rest of the version line, up to 80 characters.
    in.ignore(80, '\n');
    // When the file ends right after the version number, the stream is already at its end and
    // ignore sets failbit. Clearing just that bit makes a header without entries valid, while the
    // end-of-file state is kept.
    in.clear(in.rdstate() & ~std::ios::failbit);
    return true;
}

} // namespace

// Works on a copy and puts the data directory's variable in place of its value, so saved files do
// not depend on where that directory lies. The reader undoes it with KtExpandEnv; writeEntries
// refuses paths for which the two steps do not cancel out.
KtStr KaAnimWritePath(const KtStr& path)
{
    KtStr written(path);
    written.unexpandEnv(KtDataDirVarName());
    return written;
}

// Reports failure only through pushed errors, so a caller that needs the outcome sets a
// KaErrorMark first, as loadSubAnimations does. If the file cannot be opened, the old contents
// stay; once read has begun, they are gone. The path member is not set from the argument.
void KaAnimData::load(const KtStr& filePath)
{
    if (!KtCheckFileReadable(filePath.c_str()))
        return;
    std::ifstream in(filePath.c_str());
    if (!in) {
        pushText(KtStr("Unable to open '") + filePath + "'.");
        return;
    }
    read(in);
    // Reading raises the modification state itself, for example through an AUDIO block or a new
    // timecode stream, so it is reset once the entries are in.
    setModified(false);
}

void KaAnimData::read(std::istream& in)
{
    // Comes before the header test, so a file with a bad header leaves an emptied description, not
    // the previous one.
    clear();
    if (!readHeader(in)) {
        KtPushError("File is not a valid animation file.");
        return;
    }
    readEntries(in);
}

// Also used for inlined sub-animations, which have entries but no header. It does not clear
// anything, so it expects a fresh or cleared description.
bool KaAnimData::readEntries(std::istream& in)
{
    // Left open so that the first entry that decides a type can set it; clear keeps the old type,
    // which would otherwise make the mixing test refuse a file of another kind.
    type = kUndecided;
    // Tells a refused entry apart from broken tagged text, as KaForEachEntry returns false for
    // both and the code below treats them differently.
    bool entryFailed = false;
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, const KtStr& value, bool isLine) {
        // A NUL byte would cut the text short wherever it is used, and a
        // value ending in '{' would open a block where it is written inside one.
        if (KaHoldsNul(tag) || KaHoldsNul(value)) {
            KtPushError("The entry '%s' holds a NUL byte.", tag.c_str());
            entryFailed = true;
            return false;
        }
        if (isLine && KtValueOpensBlock(value)) {
            KtPushError("The value of the entry '%s' ends in '{'.", tag.c_str());
            entryFailed = true;
            return false;
        }
        entryFailed = !readEntry(tag, value, isLine);
        return !entryFailed;
    });
    // Broken tagged text ends the read at once, the type maybe undecided.
    if (!ok && !entryFailed)
        return false;
    // A description with no deciding entry, such as one holding only user tags, is treated as type
    // 0.
    if (type == kUndecided)
        type = kVantoType;
    // The getters are called for their checks alone: they push an error when a tag holds a bad
    // vector, and the value is thrown away.
    KtPoint unused;
    // After a failed entry only the translation is still checked.
    if (!getTranslation(unused) || !ok || !getRotation(unused) || !getScale(unused))
        return false;
    // An OFFSET from the AUDIO block takes effect as the frame offset. writeEntries puts no OFFSET
    // into its AUDIO block. This comes after the loop, so the audio offset wins whatever the order
    // of the entries.
    if (!audioOffset.isNull())
        setFrameOffset(audioOffset.value());
    return ok;
}

bool KaAnimData::readFileEntry(const KtStr& tag, const KtStr& value)
{
    for (const FileEntry& entry : kFileEntries) {
        if (tag != entry.tag)
            continue;
        // Tested before the value is looked at, so even an empty entry of a conflicting type is an
        // error.
        if (entry.entryType >= 0 && checkElementMixing(entry.entryType))
            return false;
        // An ignored empty entry also leaves the type undecided.
        if (value.length() == 0 && !entry.storeEmpty)
            return true;
        KtStr name = value;
        // Every suffix at once: "a.Z.gz" would lose one more each time what
        // is written is read again.
        while (entry.stripCompression) {
            KtStr shorter = KtStripCompressionExt(name.c_str(), nullptr);
            if (shorter == name)
                break;
            name = shorter;
        }
        // "MOTION: .gz" names no more of a file than "MOTION: " does.
        if (name.length() == 0 && !entry.storeEmpty)
            return true;
        KtWatchedFile& file = this->*entry.file;
        file.setPath(expanded(name));
        file.updateTime(entry.timeOfCompressed);
        // The first deciding entry fixes the type; later ones have already passed
        // checkElementMixing and do not change it.
        if (entry.decidesType && name.length() > 0 && type == kUndecided)
            type = entry.entryType;
        return true;
    }
    return false;
}

// Tries the keywords in turn and lets everything else become a user tag, so an unknown keyword is
// not an error. The same goes for a keyword in the wrong form: a FRAME_RATE block is stored as a
// user tag, as that branch takes lines only.
bool KaAnimData::readEntry(const KtStr& tag, const KtStr& value, bool isLine)
{
    bool ok = true;
    bool isFile = false;
    if (isLine) {
        for (const FileEntry& entry : kFileEntries)
            isFile = isFile || tag == entry.tag;
    }
    if (isFile) {
        ok = readFileEntry(tag, value);
    } else if (tag == "NOTES") {
        // Notes belong to type 0 and set it even when empty, so they cannot join entries of
        // another type, and ASF, HTR or BVH entries after them have to pass the mixing test
        // against type 0.
        if (checkElementMixing(kVantoType))
            return false;
        notes = value;
        type = kVantoType;
        return true;
    } else if (isLine && tag == "FRAME_RATE") {
        // Read as a float: a rate beyond its range would be written as "inf".
        float rate = 0.0f;
        if (value.toFloat(rate))
            frameRate = rate;
        else {
            pushText(KtStr("Invalid value \"") + value + "\" for FRAME_RATE.");
            ok = false;
        }
    } else if (isLine && tag == "PARENT_BODY") {
        // An entry with no value is stored as an empty text, not as null, because writeEntries
        // leaves out a null parent body but writes an empty one.
        parentBody = value.isNull() ? KtStr("") : value;
    } else if (tag == "AUDIO") {
        if (!isLine) {
            ok = readAudioBlock(value);
        } else {
            KtStr audioPath = expanded(value);
            // A repeated, identical path does not count as a modification.
            if (audioFile.path != audioPath) {
                audioFile.setPath(audioPath);
                audioModified = true;
            }
        }
    } else if (tag == "ANIMATION") {
        if (isLine) {
            // Records only the path; the file itself is opened later by loadSubAnimations.
            newSubAnimation()->path = expanded(value);
        } else {
            // Limits the recursion through readEntries. The outermost description has depth 0, so
            // with a limit of 64 one at depth 62 may inline another at depth 63, which may not
            // inline any more.
            if (mInlineDepth + 1 >= kMaxInlineDepth) {
                KtPushError("Inlined sub animations are nested deeper than %d levels.", kMaxInlineDepth);
                KtPushError("Unable to read inlined sub animation.");
                return false;
            }
            KaAnimData* sub = new KaAnimData;
            sub->mInlineDepth = mInlineDepth + 1;
            KtISStream in(value.c_str());
            // The new description belongs to this function until it is appended, hence the delete
            // on failure. Its own messages come first and the one below adds the context.
            if (!sub->readEntries(in)) {
                KtPushError("Unable to read inlined sub animation.");
                delete sub;
                return false;
            }
            subAnimations.append(sub);
        }
    } else if (isLine && (tag == "SKIN_UNITS" || tag == "LINEAR_UNITS")) {
        // SKIN_UNITS takes all three words, codes 0 to 2, while LINEAR_UNITS needs a real length
        // and refuses SkeletonUnits, code 0. Unknown words give -1 and fail for both.
        int code = KaAnimUnitFromName(value);
        if (tag == "SKIN_UNITS" && code >= 0) {
            skinUnits = code;
        } else if (tag == "LINEAR_UNITS" && code > 0) {
            linearUnits = code;
        } else {
            pushText(KtStr("Invalid value for ") + tag + ".");
            ok = false;
        }
    } else if (isLine && tag == "ENABLED_SKINS") {
        enabledSkins.clear();
        // Words that are not whole numbers of 0 or more are skipped without an error: "0 x -1 2"
        // enables skins 0 and 2.
        for (const KtStr& word : wordsOf(value)) {
            int n = 0;
            if (word.toInt(n) && n >= 0)
                enabledSkins.append(n);
        }
        // Separates an empty list from an absent entry: the first is written back as a bare
        // ENABLED_SKINS line, the second not at all.
        enabledSkinsGiven = true;
    } else if (isLine
        && (tag == "REPLACE_TRANSFORMS_WITH_AMC_VALUES" || tag == "REPLACE_FRAME_OFFSET_WITH_AMC_VALUE")) {
        bool flag = false;
        if (!value.toBool(flag)) {
            pushText(KtStr("Invalid value for ") + tag + ".");
            ok = false;
        } else if (tag == "REPLACE_TRANSFORMS_WITH_AMC_VALUES") {
            replaceTransformsWithAmcValues = flag;
        } else {
            replaceFrameOffsetWithAmcValue = flag;
        }
    } else if (!isLine && tag == "TIMECODE_STREAM") {
        ok = readTimecodeStreamBlock(value);
    } else if (!isLine && tag == "ADDITIONAL_SKINS") {
        ok = readAdditionalSkins(value);
    } else {
        ok = readUserTag(tag, value, isLine);
    }
    // Tested after each entry that gets this far, not inside one branch, since BVH and SKIN_UNITS
    // may come in either order and the conflict appears with the second.
    if (ok && type == kBvhType && !skinUnits.isNull() && skinUnits.value() == kSkeletonUnits) {
        KtPushError("BVH animations can not have SKIN_UNITS set to SkeletonUnits.");
        ok = false;
    }
    return ok;
}

// Parses line by line without the tagged reader and is stricter than the other blocks: an unknown
// keyword is an error here. Lines are applied as they are read, so those before a bad one have
// already taken effect.
bool KaAnimData::readAudioBlock(const KtStr& text)
{
    KtStr rest(text);
    while (rest.length() > 0) {
        KtStr line = rest.takeLine();
        line.trimLeft();
        if (line.length() == 0)
            continue;
        // The key is passed with its colon, so skipping its length lands right behind the colon.
        // The lambda sees the current line by reference.
        auto valueOf = [&](const char* key) {
            KtStr v = line.from(int(std::string(key).size()));
            return v.trimLeft().trimRight();
        };
        if (line.comparePrefix("FILENAME:") == 0) {
            KtStr audioPath = expanded(valueOf("FILENAME:"));
            if (audioFile.path != audioPath) {
                audioFile.setPath(audioPath);
                audioModified = true;
            }
        } else if (line.comparePrefix("OFFSET:") == 0) {
            int offset = 0;
            if (!valueOf("OFFSET:").toInt(offset)) {
                KtPushError("Invalid value for OFFSET in AUDIO section.");
                return false;
            }
            // As with the other settings here, only a value that differs raises audioModified, so
            // reading the same block again changes nothing.
            if (audioOffset.isNull() || audioOffset.value() != offset) {
                audioOffset = offset;
                audioModified = true;
            }
        } else if (line.comparePrefix("ENABLED:") == 0) {
            KtStr v = valueOf("ENABLED:");
            int enabled = 0;
            if (!v.takeBool(enabled)) {
                KtPushError("Invalid value for ENABLED in AUDIO section.");
                return false;
            }
            if (audioEnabled != (enabled != 0)) {
                audioEnabled = enabled != 0;
                audioModified = true;
            }
        } else if (line.comparePrefix("TIMECODE_RATE:") == 0) {
            KtStr v = valueOf("TIMECODE_RATE:");
            KtFrameRate rate = KtFrameRate29_97;
            if (!v.takeFrameRate(rate)) {
                KtPushError("Invalid value for TIMECODE_RATE in AUDIO section.");
                return false;
            }
            if (audioTimecodeRate != rate) {
                audioTimecodeRate = rate;
                audioModified = true;
            }
        } else {
            // The message names the text before the colon, or the whole line when it has none.
            int colon = 0;
            KtStr keyword = line.find(':', &colon) ? line.left(colon) : line;
            pushText(KtStr("Invalid keyword \"") + keyword + "\" in AUDIO section.");
            return false;
        }
    }
    return true;
}

// Builds the stream in a local object and stores it only when the whole block is good and has a
// NAME, so a failed block leaves the existing streams alone.
bool KaAnimData::readTimecodeStreamBlock(const KtStr& text)
{
    KtTimecodeStream stream;
    bool ok = forEachEntry(text, [&](const KtStr& tag, const KtStr& value, bool isLine) {
        if (tag == "NAME" && isLine) {
            stream.name = value;
            stream.name.removeWhiteSpace();
        } else if (tag == "BODIES") {
            // Accepted as a line or as a block, both split at white space. A second BODIES entry
            // replaces the first instead of adding to it.
            stream.bodies.clear();
            for (const KtStr& word : wordsOf(value)) {
                // Written one per line inside the block, a brace would end
                // it and a leading '#' make a comment of it.
                if (std::strpbrk(word.c_str(), "{}") || word.c_str()[0] == '#') {
                    pushText(KtStr("Invalid body name \"") + word + "\" in BODIES.");
                    return false;
                }
                stream.bodies.append(word);
            }
        } else if (tag == "FRAMES_PER_SECOND" && isLine) {
            float fps = 0.0f;
            // 0 frames per second is how an unknown rate is held; writeEntries turns it back into
            // "unknown".
            if (value == "unknown")
                stream.framesPerSecond = 0.0f;
            else if (value.toFloat(fps))
                stream.framesPerSecond = fps;
            else {
                pushText(KtStr("Invalid value \"") + value + "\" for FRAMES_PER_SECOND.");
                return false;
            }
        } else if (tag == "DROP_FRAME" && isLine) {
            bool drop = false;
            // Three states: -1 for unknown, 0 for false and 1 for true, the same ones writeEntries
            // maps back to words.
            if (value == "unknown")
                stream.dropFrame = -1;
            else if (value.toBool(drop))
                stream.dropFrame = drop ? 1 : 0;
            else {
                pushText(KtStr("Invalid value \"") + value + "\" for DROP_FRAME.");
                return false;
            }
        }
        return true;
    });
    if (ok && stream.name.isNull()) {
        KtPushError("No NAME specified.");
        ok = false;
    }
    if (!ok) {
        KtPushError("Unable to read TIMECODE_STREAM section.");
        return false;
    }
    // A stream of the same name is replaced where it stands, which avoids duplicates and keeps the
    // order, so the master stream stays first.
    if (KtTimecodeStream* existing = findTimecodeStream(stream.name)) {
        *existing = stream;
    } else {
        setModified(true);
        timecodeStreams.append(stream);
    }
    return true;
}

// Gathers the skins in a local array: one bad SKIN block fails the section and leaves the previous
// skins in place, while a good section replaces them all.
bool KaAnimData::readAdditionalSkins(const KtStr& text)
{
    KtDArray<KaASFSkin> skins;
    bool ok = readSection(text, "ADDITIONAL_SKINS", [&](const KtStr& tag, const KtStr& value, bool isLine) {
        if (isLine || tag != "SKIN")
            return true;
        KaASFSkin skin;
        // Applies when the skin has no UNITS block. A UNITS block overrides all of it, so one
        // without TYPE ends with code 0, not with the 2 given here.
        skin.units = {1.0f, true, 2};
        if (!readSkin(value, skin)) {
            KtPushError("Unable to read SKIN section.");
            return false;
        }
        skins.append(skin);
        return true;
    });
    if (ok)
        additionalSkins = skins;
    return ok;
}

// The tag is tested in full before the tree is touched, because storing creates the entries along
// the path. The limit on indexes comes first; the later tests keep out tags that would not read
// back as themselves.
bool KaAnimData::readUserTag(const KtStr& tag, const KtStr& value, bool isLine)
{
    bool ok = true;
    // A block takes its last component whole.
    if (!userTagIndexesFit(isLine ? tag : KtTagPathParent(tag))) {
        KtPushError(KtStr("Too large an index in the tag '") + tag + "'.");
        ok = false;
    } else if (namesAKeyword(tag)) {
        KtPushError(KtStr("The tag '") + tag + "' would be written as a keyword of the description.");
        ok = false;
    } else if (!userTagPartsTrimmed(tag)) {
        KtPushError(KtStr("A part of the tag '") + tag + "' cannot be written as a tag of its own.");
        ok = false;
    } else if (isLine) {
        if (tag.length() == 0) {
            KtPushError("Expecting tag name before ':' character.");
            ok = false;
        } else if (tag == "WAVEFRONT_OBJ" && value.length() > 0) {
            // The expanded path goes into both the watched file and the user tag, so the two agree
            // on the file.
            KtStr objPath = expanded(value);
            wavefrontObjFile.setPath(objPath);
            wavefrontObjFile.updateTime(false);
            userTags.setValueAt(tag, objPath);
        } else {
            userTags.setValueAt(tag, value);
        }
    } else {
        // The node's read gives no result that is used here; failure is recognised by errors
        // pushed since this mark, which must therefore be set before the call.
        KaErrorMark mark;
        KtISStream in(value.c_str());
        // Appends a new entry for each block, so repeated blocks of one tag stay separate, while a
        // line sets the value of the entry its path names.
        userTags.appendAt(tag)->read(in);
        ok = !mark.errorSince();
    }
    if (!ok)
        KtPushError("Unable to read user defined data.");
    return ok;
}

// Starts the recursion with the description's own path, if it has one, so that a file naming
// itself is noticed at the first level.
void KaAnimData::loadSubAnimations()
{
    KtDArray<KtStr> inUse;
    if (!path.isNull())
        inUse.append(path);
    loadSubAnimations(inUse);
}

// inUse holds the paths from the outermost description down to this one. It is passed by value so
// that a branch does not see its siblings: two sub-animations may use the same file, while a file
// that reaches itself through others, as in a, b, a, is caught. A false result ends the whole
// load.
bool KaAnimData::loadSubAnimations(KtDArray<KtStr> inUse)
{
    inUse.append(path);
    for (KaAnimData* sub : KtListRange<KaAnimData*>(subAnimations)) {
        if (!sub->path.isNull()) {
            bool seen = false;
            for (const KtStr& used : inUse)
                seen = seen || sameFileOnDisk(used, sub->path);
            // The sub-animation stays in the list with just its path, so its ANIMATION line is
            // written again on saving. Since it is not loaded here, this file adds nothing to
            // follow and the recursion ends.
            if (seen) {
                KtPushWarning(KtStr("Cannot add animation ") + sub->path + " as a sub-animation of itself.");
            } else {
                // Copied because load clears the description, and clear forgets the path; it is
                // put back after a successful load.
                KtStr subPath = sub->path;
                KaErrorMark mark;
                sub->load(subPath);
                if (mark.errorSince())
                    return false;
                sub->path = subPath;
            }
        }
        // Done for inlined sub-animations too, as they may contain some that are named by a path.
        if (!sub->loadSubAnimations(inUse))
            return false;
    }
    // Filling in the sub-animations is part of reading, so it must not leave the description
    // looking edited.
    setModified(false);
    return true;
}

void KaAnimData::write(std::ostream& out) const
{
    KtWriteDataFileHeader(out, gKaAnimFileId, kKaAnimFileVersion);
    if (!out) {
        KtPushError("Unable to write header version.");
        return;
    }
    writeEntries(out, 0);
}

// Leaves the path member alone, so a later save still writes to the description's own path.
void KaAnimData::saveAs(const KtStr& filePath)
{
    std::ofstream out(filePath.c_str(), std::ios::out | std::ios::trunc);
    if (!out) {
        pushText(KtStr("Unable to create '") + filePath + "'.");
        return;
    }
    write(out);
    setModified(false);
}

void KaAnimData::save()
{
    std::ofstream out(path.c_str(), std::ios::out | std::ios::trunc);
    if (path.isNull() || !out) {
        pushText(KtStr("Unable to create \"") + path + "\".");
        return;
    }
    write(out);
    setModified(false);
}

// A null path means the entry is absent and counts as success. A path that is empty but not null
// is still written, as a key with no value. The stream is tested after writing, so the failure
// text names the entry that went wrong.
bool KaAnimData::writeFileLine(
    std::ostream& out, const KtStr& indent, const char* key, const KtWatchedFile& file, const char* failure) const
{
    if (file.path.isNull())
        return true;
    out << indent << key << ": " << KaAnimWritePath(file.path) << "\n";
    if (!out) {
        KtPushError("%s", failure);
        return false;
    }
    return true;
}

// level is the nesting depth at two spaces each: the SKIN line sits at that depth and its contents
// one and two steps further in.
void KaAnimData::writeSkin(std::ostream& out, int level, const KaASFSkin& skin) const
{
    KtStr in0(std::string(size_t(level) * 2, ' ').c_str());
    KtStr in1 = in0 + "  ";
    KtStr in2 = in1 + "  ";
    out << in0 << "SKIN {\n";
    out << in1 << "PATH: " << KaAnimWritePath(skin.path.path) << "\n";
    out << in1 << "NAME: " << skin.name << "\n";
    out << in1 << "LINK: " << skin.link << "\n";
    out << in1 << "UNITS {\n";
    // A skin without unit leaves TYPE out, which reads back as no unit.
    if (!skin.units.lengthName().isNull())
        out << in2 << "TYPE: " << skin.units.lengthName() << "\n";
    out << in2 << "OPERATION: " << (skin.units.multiplies ? "MULTIPLY_BY" : "DIVIDE_BY") << "\n";
    out << in2 << "FACTOR: " << skin.units.factor << "\n";
    out << in1 << "}\n";
    // A pair is written whole as soon as either half has text, because removing a prefix, for
    // instance, needs REPLACE_PREFIX together with an empty WITH_PREFIX.
    bool prefix = skin.prefixFrom.length() > 0 || skin.prefixTo.length() > 0;
    bool suffix = skin.suffixFrom.length() > 0 || skin.suffixTo.length() > 0;
    if (prefix || suffix) {
        out << in1 << "NAME_FILTER {\n";
        if (prefix) {
            out << in2 << "REPLACE_PREFIX: " << quoted(skin.prefixFrom) << "\n";
            out << in2 << "WITH_PREFIX: " << quoted(skin.prefixTo) << "\n";
        }
        if (suffix) {
            out << in2 << "REPLACE_SUFFIX: " << quoted(skin.suffixFrom) << "\n";
            out << in2 << "WITH_SUFFIX: " << quoted(skin.suffixTo) << "\n";
        }
        out << in1 << "}\n";
    }
    out << in0 << "}\n";
}

namespace {

// A line break, a final backslash, which joins the line to the next, a
// final '{', which opens a block, or white space at either end, which
// reading trims.
bool breaksItsLine(const KtStr& text)
{
    if (text.isNull() || text.length() == 0)
        return false;
    // Converted to unsigned because isspace is undefined for negative char values, which bytes
    // above 127 may be.
    const unsigned char first = static_cast<unsigned char>(text.c_str()[0]);
    const unsigned char last = static_cast<unsigned char>(text.c_str()[text.length() - 1]);
    return KtValueBreaksItsLine(text) || std::isspace(first) || std::isspace(last);
}

// Searches the values of a node and everything below it. Tags are not looked at; readUserTag tests
// those when they come from a file.
bool leafBreaksItsLine(const KtTagNode& node)
{
    if (breaksItsLine(node.value))
        return true;
    for (const KtTagNode& child : KtListRange<KtTagNode>(node.children))
        if (leafBreaksItsLine(child))
            return true;
    return false;
}

// The lines of the NOTES block written for the notes.
std::string notesBody(const KtStr& notes)
{
    std::string body(notes.c_str(), size_t(notes.length()));
    // Notes read from a block already end with their line feed; another one
    // would grow them by a line on every save.
    if (body.empty() || body.back() != '\n')
        body += '\n';
    return body;
}

// Notes whose block reads back as other notes: "# x" from a NOTES line is a
// comment there, "}" closes the block.
bool notesChangeWhenRead(const KtStr& notes)
{
    if (notes.isNull())
        return false;
    // Runs the real reader over the block as it would be written, so the answer follows the
    // reader's own rules and need not repeat them here.
    std::istringstream in("NOTES {\n" + notesBody(notes) + "}\n");
    // The trial read may push errors that do not concern the user, so the message list is saved
    // first and put back afterwards.
    const KtMessageList older = gMessageList;
    KtStr tag, value;
    const bool read = KtReadTaggedEntry(in, tag, value, nullptr) && !value.isNull();
    gMessageList = older;
    // Both sides pass through notesBody, so a missing final line feed is no difference: notes "a"
    // are written as "a" plus a line feed and still count as equal.
    return !read || notesBody(value) != notesBody(notes);
}

// A path whose written form, expanded again on reading, names another file:
// "$HOME$HOME/a" is read as "$HOME/u/a".
bool readsBackAsAnother(const KtStr& path) { return !path.isNull() && KtExpandEnv(KaAnimWritePath(path)) != path; }

} // namespace

// Tests this description's values before its first output, so a refusal here writes none of its
// entries. An inlined sub-animation is handled by its own call, one level deeper.
void KaAnimData::writeEntries(std::ostream& out, int level) const
{
    // A line break in a value written as a line would end the line early, a
    // final backslash join it to the next; and a path must name the same
    // file when read back.
    bool broken = breaksItsLine(parentBody) || leafBreaksItsLine(userTags);
    bool moved = false;
    std::vector<const KtStr*> paths;
    // A file member added to the class must be listed here as well, or its path would be written
    // without these tests.
    for (const KtWatchedFile* file : {&wavefrontObjFile, &modelFile, &mappingFile, &motionFile, &scalingFile,
             &emgMapFile, &emgDataFile, &asfFile, &amcFile, &htrFile, &bvhFile, &skinFile, &audioFile})
        paths.push_back(&file->path);
    // Inlined sub-animations have a null path, which both tests below accept.
    for (const KaAnimData* sub : KtListRange<KaAnimData*>(subAnimations))
        paths.push_back(&sub->path);
    for (const KaASFSkin& skin : additionalSkins) {
        paths.push_back(&skin.path.path);
        broken = broken || breaksItsLine(skin.name) || breaksItsLine(skin.link);
        // The name filter's texts are quoted: only a line break cannot be held.
        for (const KtStr* text : {&skin.prefixFrom, &skin.prefixTo, &skin.suffixFrom, &skin.suffixTo})
            broken = broken || (!text->isNull() && std::strpbrk(text->c_str(), "\n\r") != nullptr);
    }
    for (const KtStr* path : paths) {
        broken = broken || breaksItsLine(*path);
        moved = moved || readsBackAsAnother(*path);
    }
    for (const KtTimecodeStream& stream : timecodeStreams) {
        broken = broken || breaksItsLine(stream.name);
        for (const KtStr& body : stream.bodies)
            broken = broken || breaksItsLine(body);
    }
    if (broken) {
        KtPushError("The animation holds a value with a line break, a final backslash, a final '{' or white space "
                    "at either end, which its line cannot hold.");
        return;
    }
    if (moved) {
        KtPushError("The animation holds a path that would name another file when read back.");
        return;
    }
    if (notesChangeWhenRead(notes)) {
        KtPushError("The animation holds notes that would read back as other notes.");
        return;
    }
    KtStr indent(std::string(size_t(level) * 2, ' ').c_str());
    KtStr inner = indent + "  ";
    // Turns a failed stream into an error naming the entry just written, for the entries that do
    // not go through writeFileLine.
    auto checked = [&](const char* failure) {
        if (out)
            return true;
        KtPushError("%s", failure);
        return false;
    };
    if (!parentBody.isNull())
        out << indent << "PARENT_BODY: " << parentBody << "\n";
    // Only the entries of the current type are written. Files held for another type, and settings
    // such as additional skins under a type other than ASF, do not reach the output.
    switch (type) {
    case kAsfType:
        if (!writeFileLine(out, indent, "ASF", asfFile, "Unable to write ASF entry.")
            || !writeFileLine(out, indent, "AMC", amcFile, "Unable to write AMC entry."))
            return;
        if (!skinUnits.isNull()) {
            out << indent << "SKIN_UNITS: " << KaAnimUnitName(skinUnits.value()) << "\n";
            if (!checked("Unable to write SKIN_UNITS entry."))
                return;
        }
        if (additionalSkins.count() > 0) {
            out << indent << "ADDITIONAL_SKINS {\n";
            for (const KaASFSkin& skin : additionalSkins)
                writeSkin(out, level + 1, skin);
            out << indent << "}\n";
        }
        if (enabledSkinsGiven) {
            out << indent << "ENABLED_SKINS:";
            for (int n : enabledSkins)
                out << " " << n;
            out << "\n";
            if (!checked("Unable to write ENABLED_SKINS entry."))
                return;
        }
        break;
    case kHtrType:
    case kBvhType:
        // HTR and BVH share the skin entries below. LINEAR_UNITS is written only along with a BVH
        // file.
        if (type == kHtrType) {
            if (!writeFileLine(out, indent, "HTR", htrFile, "Unable to write HTR entry."))
                return;
        } else if (!bvhFile.path.isNull()) {
            if (!writeFileLine(out, indent, "BVH", bvhFile, "Unable to write BVH entry."))
                return;
            out << indent << "LINEAR_UNITS: " << KaAnimUnitName(linearUnits) << "\n";
            if (!checked("Unable to write LINEAR_UNITS entry."))
                return;
        }
        if (!writeFileLine(out, indent, "SKIN", skinFile, "Unable to write SKIN entry."))
            return;
        if (!skinUnits.isNull()) {
            out << indent << "SKIN_UNITS: " << KaAnimUnitName(skinUnits.value()) << "\n";
            if (!checked("Unable to write SKIN_UNITS entry."))
                return;
        }
        break;
    case kVantoType:
        if (!writeFileLine(out, indent, "MODEL", modelFile, "Unable to write model.")
            || !writeFileLine(out, indent, "MAPPING", mappingFile, "Unable to write mapping.")
            || !writeFileLine(out, indent, "MOTION", motionFile, "Unable to write motion.")
            || !writeFileLine(out, indent, "SCALING", scalingFile, "Unable to write scaling."))
            return;
        if (!frameRate.isNull())
            out << indent << "FRAME_RATE: " << frameRate.value() << "\n";
        if (!emgMapFile.path.isNull())
            out << indent << "EMGMAP: " << KaAnimWritePath(emgMapFile.path) << "\n";
        if (!emgDataFile.path.isNull())
            out << indent << "EMGDATA: " << KaAnimWritePath(emgDataFile.path) << "\n";
        // The body is written without indentation, so that nesting does not add blanks to the
        // notes.
        if (!notes.isNull())
            out << indent << "NOTES {\n" << notesBody(notes) << "}\n";
        break;
    default: break;
    }
    // Without an audio file the other audio settings are not written either.
    if (!audioFile.path.isNull()) {
        out << indent << "AUDIO {\n";
        out << inner << "FILENAME: " << KaAnimWritePath(audioFile.path) << "\n";
        out << inner << "ENABLED: " << (audioEnabled ? "true" : "false") << "\n";
        // Left out at 29.97 because that is the value a new description starts with.
        if (audioTimecodeRate != KtFrameRate29_97)
            out << inner << "TIMECODE_RATE: " << KtFrameRateName(audioTimecodeRate) << "\n";
        out << indent << "}\n";
    }
    for (const KtTimecodeStream& stream : timecodeStreams) {
        // A master stream without bodies, at 30 frames per second and with drop frame false, is
        // left out. If any of these differs, the whole stream is written, and reading replaces the
        // stream of that name.
        if (stream.name == "master" && stream.bodies.count() == 0 && stream.framesPerSecond == 30.0f
            && stream.dropFrame == 0)
            continue;
        out << indent << "TIMECODE_STREAM {\n";
        out << inner << "NAME: " << stream.name << "\n";
        if (stream.bodies.count() > 0) {
            out << inner << "BODIES {\n";
            for (const KtStr& body : stream.bodies)
                out << inner << "  " << body << "\n";
            out << inner << "}\n";
        }
        out << inner << "FRAMES_PER_SECOND: ";
        if (stream.framesPerSecond == 0.0f)
            out << "unknown\n";
        else
            out << stream.framesPerSecond << "\n";
        out << inner << "DROP_FRAME: "
            << (stream.dropFrame == -1         ? "unknown"
                       : stream.dropFrame == 1 ? "true"
                                               : "false")
            << "\n";
        out << indent << "}\n";
    }
    for (KaAnimData* sub : KtListRange<KaAnimData*>(subAnimations)) {
        // A null path marks an inlined sub-animation, written in full one level deeper. For a
        // named one only the reference is written; its contents belong to its own file and are not
        // saved here.
        if (sub->path.isNull()) {
            out << indent << "ANIMATION {\n";
            sub->writeEntries(out, level + 1);
            out << indent << "}\n";
        } else {
            out << indent << "ANIMATION: " << KaAnimWritePath(sub->path) << "\n";
        }
    }
    // Works on a copy, as this method is const and the renumbered tags are for the file only.
    // Pruning has to come before numbering: if an empty A precedes an A with value y, the result
    // is "A: y", whereas counting first would give "A2: y" with no first A in the file.
    KtTagNode written(userTags);
    pruneEmptyEntries(written);
    numberRepeatedEntries(written);
    written.writeChildren(out, &indent);
}

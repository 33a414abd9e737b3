/*
 * Reads and writes the text form of a mapping and merges included mapping files into it.
 * readFile() guards against include cycles and calls read(), which checks the header, reads the
 * body maps and then the tagged blocks, recounts the variables and, when asked, has
 * mergeIncludes() load each included file through readFile() again. read() and its block readers
 * return no status: errors go to the message list, and a KaErrorMark set beforehand tells whether
 * one was added. The writing side produces the same layout, so the order of lines and blocks must
 * change on both sides together.
 */
#include "motion/mapping_file.h"

#include "model/body_obj.h"
#include "model/record_io.h"
#include "modeldata/section_reader.h"
#include "motion/error_mark.h"
#include "motion/include_chain.h"
#include "motion/mapping.h"
#include "motion/stream_scanner.h"
#include "toolkit/app_dirs.h"
#include "toolkit/comp_stream.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"
#include "toolkit/string_utils.h"
#include "toolkit/tagged_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// One DOF's entry, held back until all six are read. A plain entry uses only id; a combination
// uses constant and the two vectors, which run in parallel.
struct Spec {
    bool combination = false;
    // Wider than int, so that a number past the int range still reaches the range check.
    long long id = 0;
    float constant = 0.0f;
    std::vector<int> ids;
    std::vector<float> coefficients;
};

// A first number of 0 or more is the id of a single variable, where 0 binds nothing. A negative
// number -(n + 1) opens a combination of n terms, followed by the constant and n pairs of id and
// coefficient: "-3 0.5 4 1 6 -2" means 0.5 plus variable 4 minus twice variable 6.
bool readSpec(std::istream& in, int dof, int bodyId, Spec& spec)
{
    if (!(in >> spec.id)) {
        KtPushError("Unable to read system variable id for transform #%d, body %d.", dof, bodyId);
        return false;
    }
    if (spec.id >= 0) {
        if (spec.id > KaMaxSysVarId) {
            KtPushError("Invalid system variable id %lld for transform #%d, body %d.", spec.id, dof, bodyId);
            return false;
        }
        return true;
    }
    spec.combination = true;
    // -1 gives no terms, which leaves the constant alone.
    long long terms = -spec.id - 1;
    // A number beyond the float range is refused, not kept as infinity.
    if (!KaReadFloat(in, spec.constant) || !std::isfinite(spec.constant)) {
        KtPushError("Unable to read constant for linear combination for transform #%d, body %d.", dof, bodyId);
        return false;
    }
    // Terms are stored as they are read: a huge count cannot allocate ahead.
    for (long long i = 0; i < terms; ++i) {
        long long id;
        float c;
        if (!(in >> id) || !KaReadFloat(in, c) || !std::isfinite(c)) {
            KtPushError("Cannot read sysvar/coefficent pair for transform #%d, body id %d.", dof, bodyId);
            return false;
        }
        // Unlike a plain entry, a term cannot use 0: it has to name a variable.
        if (id < 1 || id > KaMaxSysVarId) {
            KtPushError("Invalid system variable id in linear combination for transform #%d, body id %d.", dof, bodyId);
            return false;
        }
        spec.ids.push_back(int(id));
        spec.coefficients.push_back(c);
    }
    return true;
}

template <class T> KtArray<T> toArray(const std::vector<T>& v)
{
    KtArray<T> a(int(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        a[int(i)] = v[i];
    return a;
}

KaUnlockedBodyMap* bodyMapOf(const KtDLListNode* node) { return *static_cast<KaUnlockedBodyMap**>(node->data); }

} // namespace

// Reads the body id, six DOF codes that give the order of the transforms, and six entries that
// stand in DOF order 1 to 6 whatever the codes say. On failure it returns false with an error
// pushed and no transform appended, though bodyId may already be set.
bool KaReadBodyMapRecord(std::istream& in, KaUnlockedBodyMap& map)
{
    int bodyId;
    if (!(in >> bodyId)) {
        KtPushError("Error reading body id\n");
        return false;
    }
    map.bodyId = bodyId;
    // The id indexes the mapping's table.
    if (bodyId < 0 || bodyId > KaMaxBodyId) {
        KtPushError("Body id %d is out of range (0 to %d).", bodyId, KaMaxBodyId);
        return false;
    }
    int codes[6];
    // Indexed by the code itself, 1 to 6; entry 0 is unused.
    bool seen[7] = {};
    for (int& code : codes) {
        if (!(in >> code)) {
            KtPushError("Cannot read transformation type for body id %d.", bodyId);
            return false;
        }
        if (code < 1 || code > 6) {
            KtPushError("Invalid transformation type (%d) for body id %d.", code, bodyId);
            return false;
        }
        // A repeated code would hold one DOF twice and lose another.
        if (seen[code]) {
            KtPushError("Transformation type %d is given twice for body id %d.", code, bodyId);
            return false;
        }
        seen[code] = true;
    }
    Spec specs[6];
    // All entries are read before any is appended, because the first code may ask for the last
    // entry.
    for (int dof = 1; dof <= 6; ++dof)
        if (!readSpec(in, dof, bodyId, specs[dof - 1]))
            return false;
    // Joins the two orders: with the codes 4 5 6 1 2 3 the first transform appended is DOF 4,
    // taken from specs[3].
    for (int code : codes) {
        const Spec& s = specs[code - 1];
        if (s.combination)
            map.appendComb(code, toArray(s.ids), toArray(s.coefficients), s.constant);
        else
            map.appendSimple(code, int(s.id));
    }
    // Called last, once all six transforms are in the map.
    map.placeLockedDofs();
    return true;
}

// The caller owns the returned body map. Null means that the record was bad and an error has been
// pushed.
KaUnlockedBodyMap* KaReadBodyMap(std::istream& in)
{
    std::unique_ptr<KaUnlockedBodyMap> map(new KaUnlockedBodyMap);
    if (!KaReadBodyMapRecord(in, *map))
        return nullptr;
    return map.release();
}

// Leaves the stream right after the version number, where read() goes on with the variable count.
bool KaReadMappingFileHeader(std::istream& in)
{
    std::string line;
    if (!KaReadBoundedLine(in, line, 80)) {
        KtPushError("Error reading file.");
        return false;
    }
    // Only the beginning has to match; text after the id on the same line is ignored.
    if (line.compare(0, strlen(kKaMappingFileId), kKaMappingFileId) != 0) {
        KtPushError("Invalid datafile header id.");
        return false;
    }
    // Skips the one character in front of the number, the "v" that write() puts there.
    in.get();
    double version;
    if (!(in >> version)) {
        KtPushError("Unable to read datafile version number.");
        return false;
    }
    // Only the whole part counts: 1.4 is accepted, 2.0 is not.
    if (std::floor(version) != 1.0) {
        KtPushError("Unsupported datafile version %.2f.  Application uses version %.2f.", version, 1.0);
        return false;
    }
    return true;
}

// Looks at the header alone, so true says nothing about the records after it. A failure past
// opening the file adds two general errors to the specific one.
bool KaIsMappingFile(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f) {
        KtPushError("Unable to open file '%s'.", path);
        return false;
    }
    // fgets takes at most 30 characters of the first line. The version is scanned from where it
    // stopped, after one skipped character.
    char line[31];
    float version = 0.0f;
    bool ok = false;
    if (!std::fgets(line, sizeof line, f) || std::ferror(f))
        KtPushError("Unable to read file.");
    else if (std::strncmp(line, kKaMappingFileId, strlen(kKaMappingFileId)) != 0)
        KtPushError("Invalid datafile header id.");
    else if (std::fscanf(f, "%*c%f", &version) != 1 || std::ferror(f))
        KtPushError("Unable to read datafile version number.");
    else if (std::floor(version) != 1.0f)
        KtPushError("Unsupported datafile version %.2f. Application uses version %.2f.", version, 1.0);
    else
        ok = true;
    if (!ok) {
        KtPushError("Unable to validate datafile header.");
        KtPushError("Invalid datafile.");
    }
    // Reached on success and failure alike, since the checks above record their result instead of
    // returning.
    std::fclose(f);
    return ok;
}

bool KaMapping::readFile(const KtStr& path, bool resolveIncludes)
{
    // Lives until the method returns, so the file stays on the chain while read() pulls in its
    // includes through this same method.
    KaIncludeChain chain(path.c_str());
    if (!chain.entered()) {
        KtPushError("The mapping file '%s' includes itself.", path.c_str());
        return false;
    }
    // Set before the stream is opened, so that an error pushed by opening counts as well.
    KaErrorMark mark;
    KtCompIFStream in(path.c_str());
    if (mark.errorSince())
        return false;
    if (!in) {
        KtPushError("Unable to open file '%s'.", path.c_str());
        return false;
    }
    read(in, resolveIncludes);
    // read() returns nothing, so a new error is the sign that it failed.
    if (mark.errorSince()) {
        KtPushError("Unable to read file '%s'.", path.c_str());
        return false;
    }
    return true;
}

// The layout is header, variable count, body count, body maps, then tagged blocks up to END or the
// end of the input. With resolveIncludes false the includes stay listed, and write() puts them
// back as INCLUDE blocks.
void KaMapping::read(std::istream& in, bool resolveIncludes)
{
    if (in.fail()) {
        KtPushError("Unable to open file.");
        return;
    }
    if (!KaReadMappingFileHeader(in)) {
        KtPushError("Unable to validate datafile header.");
        KtPushError("Invalid datafile.");
        KtPushError("Unable to read file.");
        return;
    }
    // Comes after the header check, so a file of another kind leaves the mapping as it was.
    clear();
    // Only the declared figure; the recount below replaces it.
    if (!(in >> numSysVars)) {
        KtPushError("Error reading number of variables\n");
        return;
    }
    int count;
    if (!(in >> count)) {
        KtPushError("Error reading number of bodies\n");
        return;
    }
    int lastRead = 0;
    for (int i = 0; i < count; ++i) {
        KaUnlockedBodyMap* map = KaReadBodyMap(in);
        if (!map) {
            clear();
            KtPushError("Unable to read Body Map.  Last successfully read body map was for body %d.", lastRead);
            KtPushError("Unable to read file.");
            return;
        }
        // Checked before adopting, because adoptBodyMap() would overwrite the table slot of the
        // first map. The new map still belongs to this method, which therefore deletes it.
        if (bodyMap(map->bodyId)) {
            KtPushError("The mapping for body %d is specified multiple times.", map->bodyId);
            delete map;
            return;
        }
        lastRead = map->bodyId;
        // The record reader has already checked the id against the same range, so it is not
        // refused here.
        adoptBodyMap(map);
    }

    // The loop ends at the first error pushed from here on, at END, or when no tag is left.
    KaErrorMark mark;
    bool includeSeen = false;
    while (!mark.errorSince()) {
        KtStr tag, value;
        if (!KtReadTaggedEntry(in, tag, value, nullptr) || tag.isNull())
            break;
        bool beforeInclude = tag == "MATERIAL_TEXTURE_INDEX_MAPS" || tag == "BLEND_EFFECT_MAP";
        if (beforeInclude && includeSeen) {
            KtPushError("%s must be specified before IMPORT.", tag.c_str());
            return;
        }
        // Each block is parsed from its own text, so a block reader cannot run on into the next
        // block.
        KtISStream block(value.c_str());
        if (tag == "MATERIAL_TEXTURE_INDEX_MAPS") {
            readTextureIndexMaps(block);
            if (mark.errorSince()) {
                KtPushError("Unable to read material texture index maps.");
                return;
            }
        } else if (tag == "BLEND_EFFECT_MAP") {
            readBlendEffectMap(block);
            if (mark.errorSince()) {
                KtPushError("Unable to blend effect map.");
                return;
            }
        } else if (tag == "INCLUDE") {
            readInclude(block);
            if (mark.errorSince()) {
                KtPushError("Unable to read include.");
                return;
            }
            includeSeen = true;
        } else if (tag == "END") {
            break;
        } else {
            KtPushError(KtStr("Invalid tag '") + tag + "' in mapping file.");
            break;
        }
    }
    if (mark.errorSince()) {
        KtPushError("Unable to read file.");
        return;
    }
    // The recount must come before the merge, which by default numbers included variables from
    // numSysVars on. A file that declares 10 variables but uses none above 7 gets a warning and
    // continues with 7.
    int declared = numSysVars;
    recountSysVars();
    if (declared != numSysVars)
        KtPushWarning("Mapping file specifies %d variables, but actually uses %d variables.", declared, numSysVars);
    if (resolveIncludes)
        mergeIncludes();
}

// Reads pairs of material id and variable id, both counted from 1. Pairs accepted before a bad one
// stay in the list.
void KaMapping::readTextureIndexMaps(std::istream& in)
{
    for (;;) {
        int materialId, sysVarId;
        in >> materialId >> sysVarId;
        if (in.eof())
            return;
        if (in.fail()) {
            KtPushError("Invalid entry in material texture index maps.");
            return;
        }
        if (materialId < 1) {
            KtPushError("Invalid material id '%d' specified.", materialId);
            return;
        }
        if (sysVarId < 1) {
            KtPushError("Invalid sysvar id '%d' specified.", sysVarId);
            return;
        }
        textureIndexMaps.append(KaTextureIndexMap {materialId, sysVarId});
    }
}

// Each SLIDERS block makes one map for the group named before it, so SLIDER_GROUP has to come
// first. The map is added only after the whole block has passed its checks.
void KaMapping::readBlendEffectMap(std::istream& in)
{
    KtStr group;
    for (;;) {
        KtStr tag, value;
        bool leaf = false;
        if (!KtReadTaggedEntry(in, tag, value, &leaf) || tag.isNull())
            return;
        if (tag.compareNoCase("SLIDER_GROUP") == 0) {
            if (!leaf) {
                KtPushError("Invalid value for SLIDER_GROUP in BLEND_EFFECT_MAP section.");
                return;
            }
            if (value.find(' ') || value.find('\t')) {
                KtPushError("Slider group names cannot contain spaces.");
                KtPushError("Invalid value for SLIDER_GROUP in BLEND_EFFECT_MAP section.");
            }
            group = value;
        } else if (tag.compareNoCase("SLIDERS") == 0) {
            KaBlendEffectMap map;
            KtISStream sliders(value.c_str());
            for (;;) {
                KtStr name;
                name.readWord(sliders);
                // An empty word at the end of the text is the normal end of the block; any other
                // failure to read a name is an error.
                if (sliders.eof() && name.length() == 0)
                    break;
                if (sliders.fail()) {
                    KtPushError("Unable to read slider name from SLIDERS section.");
                    return;
                }
                // Read wide, so that a number past the int range is reported with its value as an
                // invalid id.
                long long id;
                if (!(sliders >> id)) {
                    KtPushError("Unable to read sysvar id from SLIDERS section.");
                    return;
                }
                if (id <= 0 || id > KaMaxSysVarId) {
                    KtPushError("Invalid sysvar id '%lld' specified.", id);
                    return;
                }
                name.trimLeft();
                name.trimRight();
                // Written one per line, a leading '#' would make a comment of
                // it and a brace would end the block.
                if (name.c_str()[0] == '#' || std::strpbrk(name.c_str(), "{}")) {
                    KtPushError(KtStr("Invalid slider name \"") + name + "\" in SLIDERS section.");
                    return;
                }
                map.sliders.push_back(KaSliderEntry {name, int(id)});
            }
            // A name listed twice is refused even when both entries have the same id. The
            // duplicate that sorts first is the one reported, whatever the order in the file: b a
            // b a reports a.
            std::set<KtStr> names;
            KtStr duplicate;
            for (const KaSliderEntry& s : map.sliders)
                if (!names.insert(s.name).second && (duplicate.isNull() || s.name < duplicate))
                    duplicate = s.name;
            if (!duplicate.isNull()) {
                KtPushError(KtStr("Slider ") + duplicate + " appears multiple times with different mappings.");
                return;
            }
            if (group.isNull()) {
                KtPushError("No SLIDER_GROUP specified in BLEND_EFFECT_MAP section.");
                return;
            }
            map.sliderGroup = group;
            blendEffectMaps.push_back(map);
        } else {
            KtPushError(KtStr("Unrecognized key word \"") + tag + "\" in BLEND_EFFECT_MAP section.");
            return;
        }
    }
}

// Collects the fields of one INCLUDE block in any order. Only FILE_NAME is required, and the
// include is recorded only when the whole block was read without error. The file itself is opened
// later, by mergeIncludes().
void KaMapping::readInclude(std::istream& in)
{
    KaMappingInclude include;
    for (;;) {
        KtStr tag, value;
        if (!KtReadTaggedEntry(in, tag, value, nullptr))
            return;
        if (tag.isNull())
            break;
        if (tag.compareNoCase("FILE_NAME") == 0) {
            // The expanded name is the one stored and opened; write() turns the data directory
            // back into its variable.
            include.fileName = KtExpandEnv(value);
            if (!KaIncludeFileNameFits(value, include.fileName)) {
                KtPushError("Invalid value for FILE_NAME.");
                return;
            }
        } else if (tag.compareNoCase("BODY_ID_OFFSET") == 0 || tag.compareNoCase("SYSTEM_VARIABLE_ID_OFFSET") == 0) {
            // Refers to the field the tag names, so both offsets share the parsing and its error.
            int& field = tag.compareNoCase("BODY_ID_OFFSET") == 0 ? include.bodyIdOffset : include.sysVarIdOffset;
            if (!value.takeInt(field)) {
                KtPushError("Invalid value for %s.", tag.c_str());
                return;
            }
        } else {
            KtPushError(KtStr("Unrecognized key word \"") + tag + "\".");
            return;
        }
    }
    if (include.fileName.isNull()) {
        KtPushError("No FILE_NAME specified.");
        return;
    }
    // Owned by the list from here on; clearIncludes() deletes it.
    includes.append(new KaMappingInclude(include));
}

void KaMapping::writeBodyMap(std::ostream& out, const KaUnlockedBodyMap& map) const
{
    out << map.bodyId << "\n";
    // The order line names each DOF once: a repeated one is written by its
    // first transform, a missing one is appended as an unbound transform.
    bool written[7] = {};
    bool first = true;
    auto code = [&](int dof) {
        // The range test also keeps the index into written valid.
        if (dof < 1 || dof > 6 || written[dof])
            return;
        written[dof] = true;
        out << (first ? "" : " ") << dof;
        first = false;
    };
    for (const KaUnlockedTransform* t : map)
        code(t->getDofCode());
    for (int dof = 1; dof <= 6; ++dof)
        code(dof);
    out << "\n";
    for (int dof = 1; dof <= 6; ++dof) {
        const KaUnlockedTransform* t = map.findDof(dof);
        if (!t || t->isSimple()) {
            out << (t ? t->sysVar() : 0) << "\n";
            continue;
        }
        const KaSysVarComb* comb = t->getSysVarComb();
        // The extra 1 keeps a combination without terms apart from the unbound id 0: no terms give
        // -1, two terms give -3.
        out << -(comb->termCount() + 1) << " " << comb->constant << " ";
        for (int i = 0; i < comb->termCount(); ++i)
            out << comb->ids[i] << " " << comb->coefficients[i] << " ";
        out << "\n";
    }
}

void KaMapping::write(std::ostream& out) const
{
    // Refused before anything is written: no reader takes "inf" or "nan".
    for (const KtDLListNode* node = bodyMaps.head(); node; node = node->next) {
        if (node->deleted)
            continue;
        const KaUnlockedBodyMap& map = *bodyMapOf(node);
        for (const KaUnlockedTransform* t : map) {
            const KaSysVarComb* comb = t->isSimple() ? nullptr : t->getSysVarComb();
            bool finite = !comb || std::isfinite(comb->constant);
            for (int i = 0; comb && i < comb->termCount(); ++i)
                finite = finite && std::isfinite(comb->coefficients[i]);
            if (!finite) {
                KtPushError("The mapping of body %d holds a value that is not a finite number.", map.bodyId);
                return;
            }
        }
    }
    out << kKaMappingFileId << "\n";
    char version[16];
    std::snprintf(version, sizeof version, "v%.1f\n", 1.0);
    out << version;
    out << numSysVars << "\n";
    out << bodyMaps.count() << "\n";
    for (const KtDLListNode* node = bodyMaps.head(); node; node = node->next)
        if (!node->deleted)
            writeBodyMap(out, *bodyMapOf(node));
    // Texture and blend-effect blocks go before the includes, because read() refuses them after an
    // INCLUDE block.
    if (textureIndexMaps.count() > 0) {
        out << "MATERIAL_TEXTURE_INDEX_MAPS {\n";
        for (const KaTextureIndexMap& t : KtListRange<KaTextureIndexMap>(textureIndexMaps))
            out << "  " << t.materialId << " " << t.sysVarId << "\n";
        out << "}\n";
    }
    for (const KaBlendEffectMap& b : blendEffectMaps) {
        out << "BLEND_EFFECT_MAP {\n";
        out << "  SLIDER_GROUP: " << b.sliderGroup << "\n";
        out << "  SLIDERS {\n";
        for (const KaSliderEntry& s : b.sliders)
            out << "    " << s.name << " " << s.sysVarId << "\n";
        out << "  }\n";
        out << "}\n";
    }
    for (const KaMappingInclude* inc : KtListRange<KaMappingInclude*>(includes)) {
        // Works on a copy, so the include in memory keeps its expanded name.
        KtStr name = inc->fileName;
        name.unexpandEnv(KtDataDirVarName());
        out << "INCLUDE {\n";
        out << "  FILE_NAME: " << name << "\n";
        out << "  BODY_ID_OFFSET: " << inc->bodyIdOffset << "\n";
        // -1 is what a missing line reads back as, so leaving the line out keeps the meaning.
        if (inc->sysVarIdOffset != -1)
            out << "  SYSTEM_VARIABLE_ID_OFFSET: " << inc->sysVarIdOffset << "\n";
        out << "}\n";
    }
    out.flush();
}

std::ostream& operator<<(std::ostream& out, const KaMapping& mapping)
{
    mapping.write(out);
    return out;
}

void KaMapping::writeFile(const char* path) const
{
    if (!KtCheckFileWritable(path))
        return;
    // Covers opening, writing and closing. write() tells of a refused value only by pushing an
    // error, which the stream state would not show.
    KaErrorMark mark;
    KtCompOFStream out(path, std::ios::out | std::ios::trunc);
    if (mark.errorSince() || !out) {
        KtPushError("Unable to open '%s'.", path);
        return;
    }
    write(out);
    // The compressor has written the file once the stream is closed.
    out.close();
    if (out.fail() || mark.errorSince())
        KtPushError("Unable to write '%s'.", path);
}

// Loads every include first and merges afterwards, so a file that cannot be read leaves the body
// maps untouched. List order matters for includes without a variable offset: with 10 variables of
// its own and includes using 5 and 3, the mapping gives them 11 to 15 and 16 to 18.
void KaMapping::mergeIncludes()
{
    if (includes.count() == 0)
        return;
    struct Loaded {
        // Frees the loaded mappings on every return path.
        std::unique_ptr<KaMapping> mapping;
        int bodyIdOffset;
        int sysVarIdOffset;
    };
    std::vector<Loaded> loaded;
    KaErrorMark mark;
    for (const KaMappingInclude* inc : KtListRange<KaMappingInclude*>(includes)) {
        loaded.push_back(Loaded {std::unique_ptr<KaMapping>(new KaMapping), inc->bodyIdOffset, inc->sysVarIdOffset});
        // Nested includes are resolved inside this call, while the file is still on the include
        // chain; that is how a cycle is caught.
        loaded.back().mapping->readFile(inc->fileName, true);
        if (mark.errorSince()) {
            KtPushError("Unable to include sub-mapping.");
            return;
        }
    }
    for (Loaded& l : loaded) {
        l.mapping->mergeIncludes();
        if (mark.errorSince()) {
            KtPushError("Unable to include sub-mapping.");
            return;
        }
        mergeInclude(*l.mapping, l.bodyIdOffset, l.sysVarIdOffset);
        if (mark.errorSince()) {
            KtPushError("Unable to include sub-mapping.");
            return;
        }
    }
    // Reached only when every merge succeeded. The included bodies now belong to this mapping, and
    // entries left in the list would be merged or written a second time.
    clearIncludes();
    recountSysVars();
}

// Adds copies of the body maps of sub with body and variable ids shifted. Its blend-effect maps
// and texture index maps are not taken over. A failure pushes an error and returns, and body maps
// added before it stay.
void KaMapping::mergeInclude(const KaMapping& sub, int bodyIdOffset, int sysVarIdOffset)
{
    // A negative offset places the new variables right after the present ones.
    if (sysVarIdOffset < 0)
        sysVarIdOffset = numSysVars;
    int m = std::max(sub.numSysVars, 0);
    // The first new id has to lie above all present ones: with 10 variables an offset of 8 would
    // use 9 and 10 again. A sub without variables adds no ids and skips the test.
    if (m > 0 && sysVarIdOffset + 1 <= numSysVars) {
        KtPushError("The resulting mapping would have overlapping system variable ids.");
        return;
    }
    // The table has m entries and the new ids must stay countable.
    if ((long long)sysVarIdOffset + m > KaMaxSysVarId) {
        KtPushError("The resulting system variable id %lld would be invalid.", (long long)sysVarIdOffset + m);
        return;
    }
    // A plain shift: with offset 10 and m = 3 the table holds 11, 12 and 13.
    KtArray<int> table(m);
    for (int k = 1; k <= m; ++k)
        table[k - 1] = sysVarIdOffset + k;
    for (const KtDLListNode* node = sub.bodyMaps.head(); node; node = node->next) {
        if (node->deleted)
            continue;
        const KaUnlockedBodyMap& map = *bodyMapOf(node);
        // Added as long long, since the sum of two ints can overflow. A result of 0 is refused, so
        // body 0 of sub needs a positive offset.
        long long id = (long long)bodyIdOffset + map.bodyId;
        if (id < 1 || id > KaMaxBodyId) {
            KtPushError("The resulting body id %lld would be invalid.", id);
            return;
        }
        if (bodyMap(int(id))) {
            KtPushError("The resulting mapping would contain two mappings for body id %d.", int(id));
            return;
        }
        // The shift is made on a copy, because sub has to keep its own numbering.
        KaExtBodyMap work(map);
        work.bodyId = int(id);
        work.renumberSysVars(table);
        insertBodyMap(work);
    }
    // The next include without an offset starts from this count, so it must be current after each
    // merge.
    recountSysVars();
}

/*
 * Reads, holds and writes the materials of an MTL file. Reading turns each line's keyword into an
 * enum value, and a statement fills the material most recently opened by "newmtl"; the finished
 * pointers then pass to the library, which deletes them. Failures are pushed to the shared message
 * list, and the colour reader's caller also uses that list's count to tell an error from a form
 * that is merely passed over. Writing checks the whole library before the first byte goes out.
 */
#include "wavefront/material_library.h"

#include "toolkit/app_dirs.h"
#include "toolkit/byte_order_mark.h"
#include "toolkit/cstring_helpers.h"
#include "toolkit/environment.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "wavefront/text_input.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

KaWFMaterial::~KaWFMaterial()
{
    diffuse.setNull();
    specular.setNull();
    ambient.setNull();
    alpha.setNull();
    shininess.setNull();
}

// Each material is cloned, because both libraries delete their own pointers.
KaWFMaterialLibrary::KaWFMaterialLibrary(const KaWFMaterialLibrary& other)
    : file(other.file)
{
    for (const KaWFMaterial* m : other.materials)
        addMaterial(*m);
}

KaWFMaterialLibrary& KaWFMaterialLibrary::operator=(const KaWFMaterialLibrary& other)
{
    // Without this test, assigning a library to itself would delete the materials it is about to
    // copy.
    if (this == &other)
        return *this;
    clear();
    file = other.file;
    directory = other.directory;
    for (const KaWFMaterial* m : other.materials)
        addMaterial(*m);
    return *this;
}

KaWFMaterialLibrary::~KaWFMaterialLibrary() { deleteMaterials(); }

void KaWFMaterialLibrary::deleteMaterials()
{
    for (KaWFMaterial* m : materials)
        delete m;
    materials.clear();
}

void KaWFMaterialLibrary::clear()
{
    file.path.release();
    file.time = 0;
    deleteMaterials();
}

// Linear search; when two materials share a name, the earlier one is found.
KaWFMaterial* KaWFMaterialLibrary::findMaterial(const char* name) const
{
    for (KaWFMaterial* m : materials)
        if (m->name == name)
            return m;
    return nullptr;
}

void KaWFMaterialLibrary::addMaterial(const KaWFMaterial& material) { materials.append(new KaWFMaterial(material)); }

// With the variable set to "my.mtl" the result is HOME/my.mtl, while "/lib/my.mtl" is returned as
// it stands. Only the default file in HOME is tested for existence; the other results may name a
// file that is not there.
KtStr KaDefaultMaterialLibraryPath()
{
    KtStr value = KtGetEnvStr(KtMaterialLibVarName().c_str());
    if (!value.isNull()) {
        if (value.find('/'))
            return value;
        return KtRequireEnvStr("HOME") + "/" + value;
    }
    KtStr path = KtRequireEnvStr("HOME") + "/default.mtl";
    if (KtFileExists(path.c_str()))
        return path;
    path.format("%s/default.mtl", KtAppBaseDir().c_str());
    return path;
}

namespace {

// Returns false both for an error, which pushes a message, and for the "spectral" and "xyz" forms,
// which push none. The outputs are assigned only on success.
bool readColor(const char* section, KaWFInput& in, float& r, float& g, float& b)
{
    std::string word;
    if (!in.readWord(word)) {
        KtPushError("Unable to read data from %s attribute section.", section);
        return false;
    }
    KtStr text(word.c_str(), int(word.size()));
    if (text.compareNoCase("spectral") == 0 || text.compareNoCase("xyz") == 0)
        return false;
    double first;
    // The range test comes before the conversion to float, which is undefined for a finite double
    // beyond the float range.
    if (!text.toDouble(first) || std::fabs(first) > double(FLT_MAX)) {
        KtPushError("Unknown keyword '%s' in the %s attribute section.", text.c_str(), section);
        return false;
    }
    // Green and blue may be left out; they then equal red.
    float values[2] = {float(first), float(first)};
    // The defaults stay for whatever the line leaves out: "0.5" gives 0.5 0.5 0.5, and "0.2 0.4"
    // gives 0.2 0.4 0.2, blue falling back to red and not to green.
    for (float& v : values) {
        in.skipBlanks();
        const int c = in.peek();
        if (c == '\n' || c == KaWFInput::End)
            break;
        if (!in.readFloat(v)) {
            KtPushError("Unable to read data from %s attribute section.", section);
            return false;
        }
    }
    r = float(first);
    g = values[0];
    b = values[1];
    return true;
}

} // namespace

bool KaReadMtlColor(const char* section, std::istream& is, float& r, float& g, float& b)
{
    KaWFInput in(is);
    return readColor(section, in, r, g, b);
}

namespace {

// The order must match the names table in mtlKeyword, whose index is cast to this type. "Unknown"
// stays last, outside the table.
enum MtlKeyword { NewMtl, Ka, Kd, Ks, Illum, Ns, D, MapKd, Refl, Tf, Ni, MapD, Unknown };

MtlKeyword mtlKeyword(const char* word)
{
    static const char* const names[]
        = {"newmtl", "Ka", "Kd", "Ks", "illum", "Ns", "d", "map_Kd", "refl", "Tf", "Ni", "map_d"};
    for (int i = 0; i < int(sizeof names / sizeof names[0]); ++i)
        if (std::strcmp(word, names[i]) == 0)
            return MtlKeyword(i);
    return Unknown;
}

bool readNumber(KaWFInput& in, float& value)
{
    in.skipWhite();
    return in.readFloat(value);
}

// The options that may stand before a map's file name, with the words each
// takes. "-o", "-s" and "-t" take one to three numbers: exporters write all
// three, and a third number is never the file name.
struct MapOption {
    const char* name;
    int least, most;
    // When set, a word that is not a number ends the option's values; otherwise any word is taken.
    bool numeric;
};
const MapOption kMapOptions[] = {
    {"-s", 1, 3, true},
    {"-o", 1, 3, true},
    {"-t", 1, 3, true},
    {"-bm", 1, 1, true},
    {"-mm", 2, 2, true},
    {"-boost", 1, 1, true},
    {"-texres", 1, 1, true},
    {"-blendu", 1, 1, false},
    {"-blendv", 1, 1, false},
    {"-cc", 1, 1, false},
    {"-clamp", 1, 1, false},
    {"-imfchan", 1, 1, false},
    {"-type", 1, 1, false},
};

const MapOption* findMapOption(const std::string& word)
{
    for (const MapOption& o : kMapOptions)
        if (word == o.name)
            return &o;
    return nullptr;
}

// The whole word has to be consumed, so "1.5" is a number but "1.png" is not.
bool isNumber(const std::string& word)
{
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size();
}

// "map_Kd" and "map_d": options with their values, then the file name, which
// is the rest of the line, so that names with blanks keep them.
bool readMapName(KaWFInput& in, KtStr& name)
{
    std::string line;
    if (!in.readLine(line))
        return false;
    line = KaWFTrim(line);
    size_t pos = 0;
    // Takes the next blank-separated word and leaves pos just behind it; at the end of the line
    // the word is empty and the result false.
    auto nextWord = [&](std::string& word) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos)
            pos = line.size();
        size_t end = line.find_first_of(" \t", pos);
        if (end == std::string::npos)
            end = line.size();
        word = line.substr(pos, end - pos);
        pos = end;
        return !word.empty();
    };
    std::string word;
    for (;;) {
        if (!nextWord(word))
            return false;
        const MapOption* option = findMapOption(word);
        if (!option)
            break;
        // For "-s 2 2 wood grain.png" the option takes both numbers, then "wood" fails the number
        // test. As one value was enough, pos goes back to before "wood", which the outer loop then
        // reads as the start of the file name.
        for (int i = 0; i < option->most; ++i) {
            const size_t before = pos;
            std::string value;
            const bool taken = nextWord(value) && (!option->numeric || isNumber(value));
            if (!taken) {
                if (i < option->least)
                    return false;
                pos = before;
                break;
            }
        }
    }
    // pos stands behind the first word of the name, so stepping back by that word's length gives
    // "wood grain.png" with its blank.
    std::string rest = line.substr(pos - word.size());
    name = KtStr(rest.c_str(), int(rest.size()));
    return true;
}

// One statement; false when the reading has to end.
bool readStatement(KaWFInput& in, MtlKeyword keyword, std::vector<KaWFMaterial*>& read, KaWFMaterial& orphan)
{
    // Statements before the first "newmtl" are read and dropped.
    KaWFMaterial& m = read.empty() ? orphan : *read.back();
    switch (keyword) {
    case NewMtl: {
        KtStr name;
        if (!KaWFReadName(in, name)) {
            KtPushError("Unable to read material name.");
            return false;
        }
        // Allocated only after the name has been read, so the failing path has nothing to delete.
        KaWFMaterial* material = new KaWFMaterial;
        material->name = name;
        read.push_back(material);
        return true;
    }
    case Ka:
    case Kd:
    case Ks: {
        const char* section = keyword == Ka ? "ambient" : keyword == Kd ? "diffuse" : "specular";
        float r = 0, g = 0, b = 0;
        int before = gMessageList.count();
        // An unchanged message count means the colour was in a form that is passed over: the
        // material's colour is left as it was and reading goes on. A new message ends the reading.
        if (!readColor(section, in, r, g, b))
            return gMessageList.count() == before;
        (keyword == Ka ? m.ambient : keyword == Kd ? m.diffuse : m.specular) = KtFColor(r, g, b);
        return true;
    }
    case D:
    case Ns: {
        float value;
        if (!readNumber(in, value)) {
            KtPushError(keyword == D ? "Unable to read alpha attribute." : "Unable to read shininess attribute.");
            return false;
        }
        (keyword == D ? m.alpha : m.shininess) = value;
        return true;
    }
    case MapKd:
    case MapD: {
        KtStr name;
        if (!readMapName(in, name)) {
            KtPushError(keyword == MapKd ? "Unable to read texture attribute." : "Unable to read dissolve attribute.");
            return false;
        }
        (keyword == MapKd ? m.textureMap : m.alphaMap) = name;
        return true;
    }
    case Refl: {
        std::string line;
        if (!in.readLine(line)) {
            KtPushError("Unable to read reflection attribute.");
            return false;
        }
        // Trailing white space has to go first, or the last space could be the one at the end and
        // the name would come out empty.
        while (!line.empty() && KaWFIsSpace((unsigned char)line.back()))
            line.pop_back();
        // The name is what follows the last space, so " -type sphere sky.png" gives "sky.png". A
        // line with no space is refused.
        size_t blank = line.find_last_of(' ');
        if (blank == std::string::npos) {
            KtPushError("Invalid reflection parameters.");
            return false;
        }
        m.reflectionMap = KtStr(line.c_str() + blank + 1);
        return true;
    }
    // Keywords recognised without a case of their own, such as "illum" and "Ni", are skipped in
    // the same way as unknown ones.
    default: in.skipLine(); return true;
    }
}

} // namespace

void KaWFMaterialLibrary::readStream(std::istream& is) { parse(is); }

bool KaWFMaterialLibrary::parse(std::istream& is)
{
    deleteMaterials();
    // A mark left in place would become part of the first keyword, which would then not be
    // recognised.
    KtSkipByteOrderMark(is);
    KaWFInput in(is);
    std::vector<KaWFMaterial*> read;
    read.reserve(25);
    KaWFMaterial orphan;
    // Room for six characters and the terminator, the length of "newmtl" and "map_Kd", the longest
    // keywords in the table.
    char keyword[7];
    bool ok = true;
    while (ok && in.readKeyword(keyword))
        ok = !KaWFRefuseControl(in) && readStatement(in, mtlKeyword(keyword), read, orphan);
    // The pointers are handed over even after a failed statement, so the materials read up to then
    // are kept and have an owner.
    materials.reallocate((long long)read.size());
    for (size_t i = 0; i < read.size(); ++i)
        materials[int(i)] = read[i];
    return ok;
}

void KaWFMaterialLibrary::readFile(const char* path)
{
    // When the file fails this check or cannot be opened, the earlier materials and path stay.
    // Once parsing starts, the old materials are gone and the new path is recorded even if a
    // statement fails.
    if (!KtCheckFileReadable(path, gMessageList))
        return;
    std::ifstream is(path);
    if (!is) {
        KtPushError("Unable to open \"%s\".", path);
        return;
    }
    if (!parse(is))
        KtPushError("Unable to read \"%s\".", path);
    file.path = path;
    file.time = 0;
    file.updateTime(false);
}

namespace {

// An MTL file has no way to write a material without a name, nor a number
// that is not finite; such a library is refused before anything is written.
bool writable(const KaWFMaterial& m)
{
    if (m.name.isNull()) {
        KtPushError("A material without a name cannot be written.");
        return false;
    }
    bool finite = true;
    for (const KtNullable<KtFColor>* colour : {&m.ambient, &m.diffuse, &m.specular})
        if (!colour->isNull()) {
            const KtFColor& c = colour->value();
            finite = finite && std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
        }
    // Null values are passed over here as in the colours: they are not written, so they cannot
    // make a material unwritable.
    for (const KtNullable<float>* value : {&m.shininess, &m.alpha})
        finite = finite && (value->isNull() || std::isfinite(value->value()));
    if (!finite)
        KtPushError("The material '%s' has a value that is not a finite number; it cannot be written.", m.name.c_str());
    return finite;
}

bool writable(const KtDArray<KaWFMaterial*>& materials)
{
    for (const KaWFMaterial* m : materials)
        if (!writable(*m))
            return false;
    return true;
}

} // namespace

void KaWFMaterialLibrary::writeStream(std::ostream& os) const
{
    if (!writable(materials)) {
        // The failbit is how a caller learns of the refusal, as the method returns nothing;
        // writeFile tests the stream for it.
        os.setstate(std::ios::failbit);
        return;
    }
    bool first = true;
    for (const KaWFMaterial* m : materials) {
        if (!first)
            os << '\n';
        first = false;
        os << "newmtl " << m->name << '\n';
        const std::pair<const char*, const KtNullable<KtFColor>*> colours[]
            = {{"Ka ", &m->ambient}, {"Kd ", &m->diffuse}, {"Ks ", &m->specular}};
        // An unset colour gets no line, so a reader can tell it from black. Numbers follow the
        // stream's own formatting, six significant digits unless the caller changed it.
        for (const auto& colour : colours)
            if (!colour.second->isNull()) {
                const KtFColor& c = colour.second->value();
                os << colour.first << c.r << ' ' << c.g << ' ' << c.b << '\n';
            }
        if (!m->shininess.isNull())
            os << "Ns " << m->shininess.value() << '\n';
        if (!m->alpha.isNull())
            os << "d " << m->alpha.value() << '\n';
    }
}

void KaWFMaterialLibrary::writeFile(const char* path) const
{
    if (!KtCheckFileWritable(path, gMessageList))
        return;
    // Checked before opening, because opening truncates: a library that cannot be written must not
    // wipe out the existing file.
    if (!writable(materials)) {
        KtPushError("Unable to write '%s'.", path);
        return;
    }
    std::ofstream os(path, std::ios::out | std::ios::trunc);
    if (!os) {
        KtPushError("Unable to open '%s'.", path);
        return;
    }
    writeStream(os);
    // Flushing before the test brings out errors that would otherwise stay hidden in the buffer
    // until the stream closes.
    os.flush();
    if (!os)
        KtPushError("Unable to write '%s'.", path);
}

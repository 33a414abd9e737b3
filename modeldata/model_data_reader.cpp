// The header, the top level and the model-level sections of the version-2
// model file.

#include "modeldata/model_data.h"

#include "model/body_obj.h"
#include "model/model_file_v1.h"
#include "model/record_io.h"
#include "modeldata/section_reader.h"
#include "toolkit/comp_stream.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/string_stream.h"
#include "toolkit/string_utils.h"
#include "toolkit/tagged_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

const char* const KaModelDataHeader = "Kor Graphic Model File";

// Both spellings must pass, the text as it stands in the file and its expansion. A null expansion
// is let through, because KaMDInclude::read reports it at the end of the section as a missing
// FILE_NAME.
bool KaIncludeFileNameFits(const KtStr& value, const KtStr& expanded)
{
    for (const KtStr* text : {&value, &expanded}) {
        if (text->isNull())
            continue;
        // strlen stops at a zero byte, so a length that differs from it means one is embedded, and
        // the name would be cut short wherever it is used through c_str().
        if (std::strlen(text->c_str()) != size_t(text->length()) || KtValueBreaksItsLine(*text))
            return false;
    }
    // Expansion stops after a number of substitutions: what it left would
    // be expanded on the next reading.
    return expanded.isNull() || KtExpandEnv(expanded) == expanded;
}

// Key words match in any case, so "body" opens a BODY section just as "BODY" does.
bool KaIsTag(const KtStr& tag, const char* word) { return tag.compareNoCase(word) == 0; }

bool KaHasBlank(const KtStr& text) { return text.find(' ') || text.find('\t'); }

// Assigns out only after all checks have passed, so a refused name leaves the record's old one in
// place. Every refusal ends with invalidMessage; a value with blanks gets blankMessage before it,
// and the caller needs to push nothing more.
bool KaTakeName(KtStr& out, const KtStr& value, bool isLine, const char* blankMessage, const char* invalidMessage)
{
    if (!isLine) {
        KtPushError("%s", invalidMessage);
        return false;
    }
    if (KaHasBlank(value)) {
        KtPushError("%s", blankMessage);
        KtPushError("%s", invalidMessage);
        return false;
    }
    // Written on its line inside a block, the name would open one.
    if (KtValueOpensBlock(value)) {
        KtPushError("%s", invalidMessage);
        return false;
    }
    out = value;
    return true;
}

// The closing text supplies the closing quote and the rest of the sentence: tag FOO with closing
// "\" in BODY section." gives: Unrecognized key word "FOO" in BODY section.
void KaPushUnrecognized(const KtStr& tag, const char* closing)
{
    KtStr text("Unrecognized key word \"");
    text.append(tag.c_str());
    text.append(closing);
    KtPushError(text);
}

// Header.

bool KaReadModelDataHeader(std::istream& in, float* version)
{
    double number = 0.0;
    if (!KaReadModelHeaderVersion(in, KaModelDataHeader, number))
        return false;
    // Together the two tests admit exactly 2.0: 2.1 has the floor 2 but exceeds 2.0, and 1.9 is
    // small enough but has the floor 1. Because the whole condition is negated, a NaN, which fails
    // both comparisons, is refused too.
    if (!(number <= 2.0 && std::floor(number) == 2.0)) {
        KtPushError("Unsupported datafile version %.2f. Application supports version %.2f.", number, 2.0);
        return false;
    }
    // Callers that want only the check pass null, as KaModelData::read does. On failure the
    // caller's variable is left untouched.
    if (version)
        *version = float(number);
    return true;
}

bool KaReadModelDataFileHeader(const char* path, float* version)
{
    KaMessageMark mark;
    KtCompIFStream in(path);
    // An error pushed while opening already explains the failure, so the general message below is
    // kept for a stream that failed silently.
    if (mark.errorPushed())
        return false;
    if (!in.is_open() || !in.good()) {
        KtPushError("Unable to open '%s'.", path);
        return false;
    }
    // The result is held back so that the stream is drained and closed after a bad header as well
    // as after a good one.
    bool ok = KaReadModelDataHeader(in, version);
    in.drain();
    in.close();
    return ok;
}

// Sections.

namespace {

KtStr resolvePath(const KtStr& value, const KtStr& directory)
{
    KtStr path(value);
    path.expandEnv();
    if (!directory.isNull() && !KtIsAbsolutePath(path))
        path = KtJoinPath(directory, path);
    return path;
}

// Reads three angles and then three axis names in rotation order. The value is a copy because the
// take calls use it up from the front. The names Z, Y, X give the order {3, 2, 1}: each name
// stores its place in axisNames plus one.
bool readRotation(KaMDCoordinateSystem& cs, KtStr value)
{
    KtPoint angles;
    if (!value.takeVector(angles)) {
        KtPushError("Unable to read value for ROTATION.");
        return false;
    }
    cs.rotation = angles;
    // -1 marks a slot without an axis. A name other than X, Y or Z matches nothing in the loop
    // below and leaves its slot at -1, which the last loop reports.
    for (int i = 0; i < 3; ++i)
        cs.rotationOrder[i] = -1;
    bool named[3] = {false, false, false};
    static const char* const axisNames[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        KaMessageMark mark;
        KtStr axis = value.takeIdentifier(gMessageList);
        if (mark.errorPushed())
            return false;
        for (int a = 0; a < 3; ++a) {
            if (axis.compareNoCase(axisNames[a]) != 0)
                continue;
            // Without this test X, X, Y would fill all three slots and pass the final check
            // although Z is missing.
            if (named[a]) {
                KtPushError("The \"%s\" component of the rotation order is specified more than once in the "
                            "COORDINATE_SYSTEM section.",
                    axisNames[a]);
                return false;
            }
            named[a] = true;
            cs.rotationOrder[i] = a + 1;
        }
    }
    for (int i = 0; i < 3; ++i)
        if (cs.rotationOrder[i] == -1) {
            KtPushError("The rotation order has not been fully specified.");
            return false;
        }
    return true;
}

// Accepts the bytes 33 to 126, the visible ASCII characters. Blanks, control characters and bytes
// from 127 up are refused, so an accented letter in UTF-8 makes a name invalid. An empty name has
// no bad character and passes.
bool nameHasInvalidCharacters(const KtStr& name)
{
    for (int i = 0; i < name.length(); ++i) {
        unsigned char c = static_cast<unsigned char>(name.c_str()[i]);
        if (c < 33 || c > 126)
            return true;
    }
    return false;
}

} // namespace

// TRANSLATION and ROTATION may come in either order and both are required; a repeated entry
// replaces the earlier one. Nothing is returned, so a failure shows only on the message list, and
// the record may then hold a mix of new values and -1 placeholders.
void KaMDCoordinateSystem::read(std::istream& in)
{
    translation = KtPoint(-1.0f, -1.0f, -1.0f);
    rotation = KtPoint(-1.0f, -1.0f, -1.0f);
    for (int i = 0; i < 3; ++i)
        rotationOrder[i] = -1;
    bool haveTranslation = false, haveRotation = false;
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool) {
        if (KaIsTag(tag, "TRANSLATION")) {
            KtPoint p;
            if (!value.takeVector(p)) {
                KtPushError("Unable to read value for TRANSLATION.");
                return false;
            }
            translation = p;
            haveTranslation = true;
        } else if (KaIsTag(tag, "ROTATION")) {
            haveRotation = false;
            if (!readRotation(*this, value))
                return false;
            haveRotation = true;
        } else {
            KaPushUnrecognized(tag, "\" in COORDINATE_SYSTEM section.");
            return false;
        }
        return true;
    });
    // The entry that failed has pushed its own error. Going on would add a complaint about a
    // missing entry that may merely not have been reached.
    if (!ok)
        return;
    if (!haveTranslation)
        KtPushError("No TRANSLATION specified in COORDINATE_SYSTEM section.");
    else if (!haveRotation)
        KtPushError("No ROTATION specified in COORDINATE_SYSTEM section.");
}

// NAME and COORDINATE_SYSTEM are required, ID is optional. PARENT_NAME may be absent as far as
// this method is concerned, but BodyChecks::accept then refuses the body. pushError mentions the
// body's name only if NAME stood before the faulty entry.
void KaMDBody::read(std::istream& in)
{
    bool haveName = false, haveCoordinates = false, failed = false;
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "NAME")) {
            if (!isLine) {
                KtPushError("Invalid value for NAME in BODY section.");
                return false;
            }
            if (nameHasInvalidCharacters(value) || KtValueOpensBlock(value)) {
                KtPushError("Body name \"" + value + "\" has invalid characters.");
                return false;
            }
            name = value;
            haveName = true;
        } else if (KaIsTag(tag, "ID")) {
            int v = 0;
            if (!value.takeInt(v)) {
                pushError("Unable to read ID");
                return false;
            }
            // Ids index the body table: 0 is the root, and a cap keeps a
            // file from sizing the table.
            if (v < 1 || v > KaMaxBodyId) {
                KtStr text;
                text.format("Body id %d is out of range (1 to %d)", v, KaMaxBodyId);
                pushError(text.c_str());
                return false;
            }
            id = v;
        } else if (KaIsTag(tag, "COORDINATE_SYSTEM")) {
            if (!KaReadValue(value, [&](std::istream& s) { coordinateSystem.read(s); })) {
                pushError("Unable to read COORDINATE_SYSTEM section");
                return false;
            }
            haveCoordinates = true;
        } else if (KaIsTag(tag, "PARENT_NAME")) {
            if (!isLine) {
                pushError("Invalid value for PARENT_NAME");
                return false;
            }
            // The parent is kept as plain text. Whether such a body exists is decided in
            // BodyChecks::accept, which knows the bodies read before this one.
            parentName = value;
            if (KaHasBlank(value)) {
                KtPushError("Body names cannot contain spaces.");
                pushError("Invalid value for PARENT_NAME");
                // A bad parent name does not end the section: the remaining entries are still read
                // and can report their own errors. The flag then skips the checks for missing
                // entries.
                failed = true;
            } else if (KtValueOpensBlock(value)) {
                pushError("Invalid value for PARENT_NAME");
                failed = true;
            }
        } else {
            pushError(("Unrecognized key word \"" + tag + "\" in BODY section").c_str());
            return false;
        }
        return true;
    });
    if (!ok || failed)
        return;
    if (!haveName)
        KtPushError("No NAME specified in BODY section.");
    else if (!haveCoordinates)
        KtPushError("No COORDINATE_SYSTEM specified in BODY section.");
}

void KaMDTexture::read(std::istream& in, const KtStr& directory)
{
    bool haveName = false, failed = false;
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "NAME")) {
            KtStr v;
            if (!KaTakeName(v, value, isLine, "TEXTURE names cannot contain spaces.",
                    "Invalid value for NAME in TEXTURE section."))
                return false;
            // The record holds the resolved path, so later users need not know the directory of
            // the model file. The raw text goes through v to keep it out of the record.
            name = resolvePath(v, directory);
            haveName = true;
        } else if (KaIsTag(tag, "ALPHA_OVERRIDE_IMAGE")) {
            if (!isLine) {
                KtPushError("Invalid value for ALPHA_OVERRIDE_IMAGE in TEXTURE section.");
                return false;
            }
            alphaOverrideImage = resolvePath(value, directory);
        } else if (KaIsTag(tag, "TYPE")) {
            if (!isLine) {
                KtPushError("Invalid value for TYPE in TEXTURE section.");
                return false;
            }
            if (value.compareNoCase("2D_DECAL") == 0)
                type = 0;
            else if (value.compareNoCase("2D_ENV") == 0)
                type = 1;
            else if (value.compareNoCase("CUBE_ENV") == 0)
                type = 2;
            else {
                KtPushError("Invalid value for TYPE in TEXTURE section.");
                // Reading goes on after an unknown TYPE, and the type keeps the value it had; the
                // pushed error still marks the section as failed.
                failed = true;
            }
        } else if (KaIsTag(tag, "UNIT")) {
            if (!isLine) {
                KtPushError("Invalid value for UNIT in TEXTURE section.");
                return false;
            }
            int v = 0;
            if (!value.takeInt(v)) {
                KtPushError("Unable to read value for UNIT in TEXTURE section.");
                return false;
            }
            unit = v;
        } else if (KaIsTag(tag, "S_ATTRIBUTES") || KaIsTag(tag, "T_ATTRIBUTES")) {
            // The mere presence of either entry selects 2D_ENV and its value is ignored. The last
            // entry decides: a TYPE of 2D_DECAL after it sets 0 again, while one before it is
            // overridden.
            type = 1;
        } else {
            KaPushUnrecognized(tag, "\".");
            return false;
        }
        return true;
    });
    if (!ok || failed)
        return;
    if (!haveName)
        KtPushError("No NAME specified in TEXTURE section.");
}

// Only NAME is required. Colours, shininess and alpha that the file leaves out stay null, so an
// absent colour can be told from one given as black. A repeated entry replaces the earlier value,
// except TEXTURE, which adds another texture.
void KaMDMaterial::read(std::istream& in, const KtStr& directory)
{
    bool haveName = false;
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        static const char* const colours[4] = {"EMISSION", "AMBIENT", "DIFFUSE", "SPECULAR"};
        // Runs parallel to colours, so the order of the two arrays must agree: index 2 is both
        // "DIFFUSE" and the diffuse slot.
        KtNullable<KtPoint>* slots[4] = {&emission, &ambient, &diffuse, &specular};
        for (int i = 0; i < 4; ++i) {
            if (!KaIsTag(tag, colours[i]))
                continue;
            KtPoint c;
            if (!value.takeVector(c)) {
                KtPushError("Unable to read value for %s.", colours[i]);
                return false;
            }
            *slots[i] = c;
            return true;
        }
        if (KaIsTag(tag, "NAME")) {
            if (!KaTakeName(name, value, isLine, "Material names cannot contain spaces.",
                    "Invalid value for NAME in MATERIAL section."))
                return false;
            haveName = true;
        } else if (KaIsTag(tag, "SHININESS") || KaIsTag(tag, "ALPHA")) {
            bool isShininess = KaIsTag(tag, "SHININESS");
            float v = 0.0f;
            if (!value.takeFloat(v)) {
                KtPushError("Unable to read value for %s.", isShininess ? "SHININESS" : "ALPHA");
                return false;
            }
            (isShininess ? shininess : alpha) = v;
        } else if (KaIsTag(tag, "TEXTURE")) {
            KaMDTexture texture;
            // The texture is read into a local record and appended after success, so a faulty
            // TEXTURE section adds nothing to the list.
            if (!KaReadValue(value, [&](std::istream& s) { texture.read(s, directory); })) {
                KtPushError("Unable to read TEXTURE section.");
                return false;
            }
            textures.append(texture);
        } else if (KaIsTag(tag, "VERTEX_SHADER") || KaIsTag(tag, "FRAGMENT_SHADER")) {
            // Accepted and ignored.
        } else {
            KaPushUnrecognized(tag, "\".");
            return false;
        }
        return true;
    });
    if (ok && !haveName)
        KtPushError("No NAME specified in MATERIAL section.");
}

namespace {

// Takes one name from each line that is not blank. The group receives the names sorted and without
// duplicates, not in file order: the lines smile, blink, smile give {blink, smile}.
void readSliders(KaMDSliderGroup& group, const KtStr& value)
{
    KtISStream in(value.c_str());
    std::vector<KtStr> names;
    for (;;) {
        KtStr line;
        line.readLine(in);
        // A null line means that the input has ended or failed, which bad() tells apart. An empty
        // line is not null; it has the length 0 and is skipped further down.
        if (line.isNull()) {
            if (in.bad()) {
                KtPushError("Unable to read slider name from SLIDERS section.");
                return;
            }
            break;
        }
        line.trimLeft();
        line.trimRight();
        if (line.length() == 0)
            continue;
        // Both ends are trimmed by now, so an indented name is fine and only a blank inside it is
        // refused.
        if (KaHasBlank(line)) {
            KtPushError("Slider names cannot contain spaces.");
            KtPushError("Invalid value for slider name in SLIDERS section.");
            return;
        }
        names.push_back(line);
    }
    // unique removes neighbours that are equal, so it finds all duplicates only in a sorted list.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    KtDArray<KtStr> sorted;
    sorted.setSize(int(names.size()));
    for (int i = 0; i < sorted.count(); ++i)
        new (&sorted[i]) KtStr(names[size_t(i)]);
    KaSetSliderNames(group, sorted);
}

} // namespace

// Neither entry is required: a group without NAME or SLIDERS keeps what it held before and raises
// no error here. A second SLIDERS entry sets the names anew instead of adding to them.
void KaReadSliderGroup(KaMDSliderGroup& group, std::istream& in)
{
    KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool isLine) {
        if (KaIsTag(tag, "NAME")) {
            return KaTakeName(group.name, value, isLine, "Slider group names cannot contain spaces.",
                "Invalid value for NAME in SLIDER_GROUP section.");
        }
        if (KaIsTag(tag, "SLIDERS")) {
            // readSliders returns nothing, so the mark turns an error it pushed into the false
            // that stops the section.
            KaMessageMark mark;
            readSliders(group, value);
            return !mark.errorPushed();
        }
        KaPushUnrecognized(tag, "\" in SLIDER_GROUP section.");
        return false;
    });
}

void KaMDInclude::read(std::istream& in)
{
    bool ok = KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool) {
        if (KaIsTag(tag, "FILE_NAME")) {
            // The expanded name is what the record keeps. No directory is passed in, so unlike a
            // texture name a relative file name is not joined to one.
            fileName = KtExpandEnv(value);
            if (!KaIncludeFileNameFits(value, fileName)) {
                KtPushError("Invalid value for FILE_NAME.");
                return false;
            }
        } else if (KaIsTag(tag, "BODY_ID_OFFSET")) {
            int v = 0;
            if (!value.takeInt(v)) {
                KtPushError("Invalid value for " + tag + ".");
                return false;
            }
            // The offset may be negative and is not checked here. What counts is the sum with a
            // body's id, and mergeInclude tests that against 1 to KaMaxBodyId.
            bodyIdOffset = v;
        } else if (KaIsTag(tag, "BODY_NAME_SUFFIX")) {
            bodyNameSuffix = value;
        } else {
            KaPushUnrecognized(tag, "\".");
            return false;
        }
        return true;
    });
    // The test looks at the stored name, so a FILE_NAME entry whose expansion is null is reported
    // like an absent one.
    if (ok && fileName.isNull())
        KtPushError("No FILE_NAME specified.");
}

namespace {

// Reads a factor followed by a unit name, such as 2.5 METERS. The two outputs are set together at
// the end, so a failure leaves the previous pair intact. The unit must be first or second in any
// case of letters.
bool readUnit(KtStr value, const char* which, const char* first, const char* second, KtStr& unitName, float& scale)
{
    float factor = 0.0f;
    if (!value.takeFloat(factor)) {
        KtPushError("Unable to read %s scale factor.", which);
        return false;
    }
    KaMessageMark mark;
    KtStr unit = value.takeIdentifier(gMessageList);
    if (mark.errorPushed()) {
        KtPushError("Unable to read %s units.", which);
        return false;
    }
    if (unit.compareNoCase(first) != 0 && unit.compareNoCase(second) != 0) {
        KtStr text;
        text.format("Unsupported %s units \"", which);
        text.append(unit.c_str());
        text.append("\".");
        KtPushError(text);
        return false;
    }
    scale = factor;
    // The spelling of the file is kept: "meters" is accepted and stored in lower case, so later
    // comparisons of the unit name have to ignore case.
    unitName = unit;
    return true;
}

} // namespace

// Either entry may be missing and then keeps its current name and scale. The values are merely
// recorded; no coordinate or angle is converted here.
void KaModelData::readUnits(std::istream& in)
{
    KaForEachEntry(in, [&](const KtStr& tag, KtStr value, bool) {
        if (KaIsTag(tag, "LENGTH"))
            return readUnit(value, "LENGTH", "INCHES", "METERS", lengthUnits, lengthScale);
        if (KaIsTag(tag, "ANGLE"))
            return readUnit(value, "ANGLE", "DEGREES", "RADIANS", angleUnits, angleScale);
        KaPushUnrecognized(tag, "\".");
        return false;
    });
}

// The top level.

namespace {

// Checks of a BODY against those read before; true when it may be added.
class BodyChecks {
public:
    // Starting from the bodies the data already holds makes the checks cover them too when
    // sections are read into data that is not empty.
    explicit BodyChecks(const KaModelData& data)
    {
        for (const KaMDBody* b : data.bodies)
            if (b)
                note(*b);
    }

    // A parent must have been noted before its child, so parents come first in the file and no
    // cycle can arise. A body that names itself as parent is refused as well, because its own name
    // is noted only after acceptance. GLOBAL stands for the top level in any case of letters,
    // while body names must match exactly.
    bool accept(const KaMDBody& body) const
    {
        if (body.parentName.isNull()) {
            KtPushError("No parent specified for body " + body.name + ".");
            return false;
        }
        if (body.parentName.compareNoCase("GLOBAL") != 0 && !mNames.count(body.parentName)) {
            KtPushError("Body \"" + body.name + "\" specifies an undefined parent body \"" + body.parentName + "\".");
            return false;
        }
        if (mNames.count(body.name)) {
            KtPushError("Multiple bodies have name \"" + body.name + "\".");
            return false;
        }
        // A body without an id never clashes, so several of them may stand in one file.
        if (!body.id.isNull() && mIds.count(body.id.value())) {
            KtPushError("Multiple bodies have id %d.", body.id.value());
            return false;
        }
        return true;
    }

    // Kept apart from accept, which changes nothing: a refused body must not leave its name or id
    // behind. The caller notes a body once it has been accepted.
    void note(const KaMDBody& body)
    {
        mNames.insert(body.name);
        if (!body.id.isNull())
            mIds.insert(body.id.value());
    }

private:
    std::set<KtStr> mNames;
    std::set<int> mIds;
};

} // namespace

// Reads entries until END or a null tag and then checks the sections against each other. Each
// record is allocated, filled from its own section and either appended, which hands it to the
// model data, or deleted on failure. An error stops the reading at once but leaves the records
// appended so far, so the caller has to look at the message list before using the data.
void KaModelData::readSections(std::istream& in, const KtStr& directory)
{
    BodyChecks bodyChecks(*this);
    std::set<KtStr> materialNames;
    for (const KaMDMaterial* m : materials)
        if (m)
            materialNames.insert(m->name);
    long counter = 0;
    bool afterInclude = false;
    for (;;) {
        KtStr tag, value;
        bool isLine = false;
        // This way out skips the final checks, unlike the break below, which leads on to them.
        if (!KtReadTaggedEntry(in, tag, value, &isLine))
            return;
        if (tag.isNull() || KaIsTag(tag, "END"))
            break;
        bool isComment = KaIsTag(tag, "COMMENT");
        bool isInclude = KaIsTag(tag, "INCLUDE");
        if (isComment) {
        } else if (KaIsTag(tag, "BODIES") || KaIsTag(tag, "MATERIALS")) {
            bool isBodies = KaIsTag(tag, "BODIES");
            // The key word may be in any case, but the value must be exactly EXTERNAL.
            if (!isLine || value != "EXTERNAL") {
                KtPushError(isBodies ? "Invalid value for BODIES section." : "Invalid value for MATERIALS section.");
                return;
            }
            (isBodies ? bodiesExternal : materialsExternal) = true;
        } else if (KaIsTag(tag, "COMBINE_VERTEX_NORMALS")) {
            int flag = 0;
            if (!value.takeBool(flag)) {
                KtPushError("Invalid value for COMBINE_VERTEX_NORMALS.");
                return;
            }
            combineVertexNormals = flag != 0;
        } else if (KaIsTag(tag, "UNITS")) {
            if (!KaReadValue(value, [&](std::istream& s) { readUnits(s); })) {
                KtPushError("Unable to read UNITS section.");
                return;
            }
        } else if (KaIsTag(tag, "BODY")) {
            KaMDBody* body = new KaMDBody;
            if (!KaReadValue(value, [&](std::istream& s) { body->read(s); })) {
                KtPushError("Unable to read BODY section.");
                delete body;
                return;
            }
            // The body is complete at this point, so the order of NAME, ID and PARENT_NAME inside
            // its section does not matter to these checks.
            if (!bodyChecks.accept(*body)) {
                delete body;
                return;
            }
            bodyChecks.note(*body);
            bodies.append(body);
        } else if (KaIsTag(tag, "MATERIAL")) {
            KaMDMaterial* material = new KaMDMaterial;
            if (!KaReadValue(value, [&](std::istream& s) { material->read(s, directory); })) {
                KtPushError("Unable to read MATERIAL section.");
                delete material;
                return;
            }
            // insert both looks the name up and adds it; a false second means that an earlier
            // material has the name.
            if (!materialNames.insert(material->name).second) {
                KtPushError("Multiple materials have name \"" + material->name + "\".");
                delete material;
                return;
            }
            materials.append(material);
        } else if (KaIsTag(tag, "SLIDER_GROUP")) {
            KaMDSliderGroup* group = new KaMDSliderGroup;
            if (!KaReadValue(value, [&](std::istream& s) { KaReadSliderGroup(*group, s); })) {
                KtPushError("Unable to read SLIDER_GROUP section.");
                delete group;
                return;
            }
            sliderGroups.append(group);
        } else if (KaIsTag(tag, "VERTICES")) {
            KaMDVertices* set = new KaMDVertices;
            if (!KaReadValue(value, [&](std::istream& s) { set->read(s); })) {
                // If the set's name was read before the error, the message can say which of
                // several VERTICES sections failed.
                if (set->name.isNull())
                    KtPushError("Unable to read VERTICES section.");
                else
                    KtPushError("Unable to read \"" + set->name + "\" VERTICES section.");
                delete set;
                return;
            }
            vertices.append(set);
        } else if (KaIsTag(tag, "GEOMETRY")) {
            KaMDGeometry* geometry = new KaMDGeometry;
            // The geometry gets the materials read so far, or null once MATERIALS EXTERNAL has
            // been seen. Both depend on the place in the file: a MATERIALS or MATERIAL entry
            // further down does not count for this geometry.
            const KtDArray<KaMDMaterial*>* known = materialsExternal ? nullptr : &materials;
            if (!KaReadValue(value, [&](std::istream& s) { geometry->read(s, known); })) {
                if (geometry->bodyName.isNull())
                    KtPushError("Unable to read GEOMETRY section.");
                else
                    KtPushError("Unable to read GEOMETRY section \"" + geometry->bodyName + "\".");
                delete geometry;
                return;
            }
            geometries.append(geometry);
        } else if (isInclude) {
            KaMDInclude* include = new KaMDInclude;
            if (!KaReadValue(value, [&](std::istream& s) { include->read(s); })) {
                KtPushError("Unable to read " + tag + " section.");
                delete include;
                return;
            }
            includes.append(include);
            afterInclude = true;
        } else {
            KaPushUnrecognized(tag, "\".");
            return;
        }
        // The order of the two operands matters: the counter rises with each entry, but cancelling
        // is polled only at the 40th, 80th and so on. A cancelled reading returns without the
        // final checks.
        if (++counter % 40 == 0 && KtCheckCancel())
            return;
        // After the first INCLUDE only further INCLUDE and COMMENT entries, or the end, may
        // follow. The test comes after the entry was handled, so its record may already be in the
        // lists when the error is pushed.
        if (afterInclude && !isComment && !isInclude) {
            KtPushError(tag + " cannot occur after an INCLUDE section.");
            return;
        }
    }
    // These checks wait for the end of the loop, when all sections are present whatever their
    // order. Each runs only if the one before pushed no error, so a single fault is not reported
    // several times over.
    KaMessageMark mark;
    checkGeometries();
    if (mark.errorPushed())
        return;
    checkBlendEffects();
    if (mark.errorPushed())
        return;
    checkEffectIndices();
}

// The header is read from the stream even when the data then comes from the cache, so a file with
// a bad header fails before any lookup. The stream must stand at the header line, and readCached
// continues right behind it.
void KaModelData::read(std::istream& in, const KtStr& directory, bool includes, const KtStr& path)
{
    if (!KaReadModelDataHeader(in, nullptr)) {
        KtPushError("File is not a valid %s.", KaModelDataHeader);
        return;
    }
    readCached(in, directory, includes, path);
}

void KaModelData::read(std::istream& in, const KtStr& directory, bool includes)
{
    // With a null path the data is neither looked up in the cache nor stored there, and the stream
    // is not registered as a file being read.
    read(in, directory, includes, KtStr());
}

// For a stream that already stands behind the header and has no path: the sections are parsed
// afresh on each call.
void KaModelData::readCached(std::istream& in, const KtStr& directory, bool includes)
{
    readCached(in, directory, includes, KtStr());
}

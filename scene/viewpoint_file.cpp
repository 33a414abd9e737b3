/*
 * Reads and writes one camera as tagged text and converts its position and orientation to and from
 * a matrix. read resets the record, checks the header, then takes the top-level entries; the text
 * of a projection block is parsed again by readBlock, which hands its entries to readEntry. Errors
 * are pushed from the innermost step outwards, so one bad value can leave several messages. Angles
 * are radians in the record and the matrix functions and become degrees only in the text.
 */
#include "scene/viewpoint_file.h"

#include "motion/error_mark.h"
#include "toolkit/data_file_header.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/rotation.h"
#include "toolkit/str.h"
#include "toolkit/tagged_text.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kHeader[] = "Kor Viewpoint File";
const float kVersion = 2.0f;
// An angle of 90 in the file becomes about 1.5708 in the record; writing multiplies by kRadToDeg
// to get about 90 back.
const float kDegToRad = 0.017453292f;
const float kRadToDeg = 57.295776f;
// Rz·Rx·Ry.
const int kAxes[3] = {2, 1, 3};

bool is(const KtStr& tag, const char* keyword) { return tag.compareNoCase(keyword) == 0; }

void writePoint(std::ostream& out, const KtPoint& p) { out << p.x << ' ' << p.y << ' ' << p.z << '\n'; }

} // namespace

void KagViewpoint::readFile(const char* path)
{
    std::ifstream in(path);
    if (!in) {
        KtPushError("Unable to open file \"%s\".", path);
        return;
    }
    // read returns nothing, so the mark tells whether it pushed errors; the message with the path
    // then follows them.
    KaErrorMark mark;
    read(in);
    if (mark.errorSince())
        KtPushError("Unable to read '%s'.", path);
}

bool KagViewpoint::readHeader(std::istream& in)
{
    // At most 29 characters of the first line take part in the check.
    std::string first;
    // peek leaves the line end in the stream, so the ignore below stops at the end of this line
    // and not of the next.
    while (first.size() < 29) {
        int c = in.peek();
        if (c == std::char_traits<char>::eof() || c == '\n')
            break;
        first += static_cast<char>(in.get());
    }
    size_t begin = first.find_first_not_of(" \t\r\f\v");
    size_t end = first.find_last_not_of(" \t\r\f\v");
    std::string id = begin == std::string::npos ? std::string() : first.substr(begin, end - begin + 1);
    if (first.empty() || id.size() > sizeof kHeader - 1 || std::string(kHeader).compare(0, id.size(), id) != 0) {
        KtPushError("Invalid datafile header id.");
        return false;
    }
    // Drops what is left of the first line. One more character is then taken unchecked, so that
    // from "v2.00" the number reader sees "2.00".
    in.ignore(80, '\n');
    in.get(); // the 'v'
    if (!in) {
        KtPushError("Read Error.");
        return false;
    }
    double version = 0;
    if (!(in >> version)) {
        KtPushError("Unable to read datafile version number.");
        return false;
    }
    // Only the whole part counts: 2.7 is accepted, while 1.9 and 3.0 are refused.
    if (std::floor(version) != kVersion) {
        KtPushError("Unsupported datafile version %.2f.  Application uses version %.2f.", version,
            static_cast<double>(kVersion));
        return false;
    }
    return true;
}

void KagViewpoint::read(std::istream& in)
{
    *this = KagViewpoint();
    // The record has been reset by now, so a bad header leaves the defaults and not the values
    // held before the call.
    if (!readHeader(in)) {
        KtPushError("File is not a valid %s.", kHeader);
        return;
    }
    for (;;) {
        KtStr tag, value;
        if (!KtReadTaggedEntry(in, tag, value, nullptr))
            return;
        if (tag.isNull())
            break; // the end of the input; a last line without line end was read
        if (is(tag, "ROTATION_POINT")) {
            KtPoint p;
            if (!value.takeVector(p)) {
                KtPushError("Unable to read value for \"ROTATION_POINT\".");
                return;
            }
            rotationPoint = p;
        } else if (is(tag, "PERSPECTIVE") || is(tag, "ORTHOGRAPHIC")) {
            // Must be set before the block is parsed: readBlock passes it on, and readEntry takes
            // FORMAT_SIZE and FOCAL_LENGTH only in a perspective block.
            perspective = is(tag, "PERSPECTIVE") ? 1 : 0;
            std::istringstream block(std::string(value.c_str(), static_cast<size_t>(value.length())));
            if (!readBlock(block)) {
                KtPushError("Unable to read \"%s\" object.", perspective ? "PERSPECTIVE" : "ORTHOGRAPHIC");
                return;
            }
        } else {
            KtPushError("Unexpected keyword \"%s\".", tag.c_str());
            return;
        }
    }
    // Reached only when the input ended without an error return. At most one message is pushed,
    // for the first missing field, so a file with no projection block reports POSITION.
    // IS_ATTACHED and ROTATION_POINT may be absent.
    if (position.isNull())
        KtPushError("Expected \"POSITION\" keyword.");
    else if (orientation.isNull())
        KtPushError("Expected \"ORIENTATION\" keyword.");
    else if (aspectRatio.isNull())
        KtPushError("Expected \"ASPECT_RATIO\" keyword.");
    else if (perspective && formatSize.isNull())
        KtPushError("Expected \"FORMAT_SIZE\" keyword.");
    else if (perspective && focalLength.isNull())
        KtPushError("Expected \"FOCAL_LENGTH\" keyword.");
}

bool KagViewpoint::readBlock(std::istream& block)
{
    for (;;) {
        KtStr tag, value;
        if (!KtReadTaggedEntry(block, tag, value, nullptr))
            return false;
        if (tag.isNull())
            return true;
        if (!readEntry(tag, value, perspective != 0))
            return false;
    }
}

// Looks the tag up in two tables whose rows name the member to fill, so a further vector or number
// field needs a row here and a line in write. Each value is converted into a local first, so a
// failed conversion leaves the member as it was.
bool KagViewpoint::readEntry(const KtStr& tag, KtStr& value, bool inPerspective)
{
    struct VectorEntry {
        const char* keyword;
        KtNullable<KtPoint> KagViewpoint::*field;
        const char* name;
        float factor;
    };
    static const VectorEntry vectors[] = {
        {"POSITION", &KagViewpoint::position, "position", 1.0f},
        {"ORIENTATION", &KagViewpoint::orientation, "orientation", kDegToRad},
    };
    struct FloatEntry {
        const char* keyword;
        KtNullable<float> KagViewpoint::*field;
        const char* name;
        bool perspectiveOnly;
    };
    static const FloatEntry floats[] = {
        {"ASPECT_RATIO", &KagViewpoint::aspectRatio, "aspect ratio", false},
        {"FORMAT_SIZE", &KagViewpoint::formatSize, "format size", true},
        {"FOCAL_LENGTH", &KagViewpoint::focalLength, "focal length", true},
    };
    for (const VectorEntry& e : vectors) {
        if (!is(tag, e.keyword))
            continue;
        KtPoint p;
        if (!value.takeVector(p)) {
            KtPushError("Unable to read value for %s.", e.name);
            return false;
        }
        this->*e.field = KtPoint(p.x * e.factor, p.y * e.factor, p.z * e.factor);
        return true;
    }
    for (const FloatEntry& e : floats) {
        // In an orthographic block a perspective-only keyword matches no row and falls through to
        // the invalid keyword error.
        if (!is(tag, e.keyword) || (e.perspectiveOnly && !inPerspective))
            continue;
        float f;
        if (!value.takeFloat(f)) {
            KtPushError("Unable to read value for %s.", e.name);
            return false;
        }
        this->*e.field = f;
        return true;
    }
    if (is(tag, "IS_ATTACHED")) {
        int b;
        if (!value.takeBool(b)) {
            KtPushError("Unable to read value for is attached.");
            return false;
        }
        isAttached = b;
        return true;
    }
    KtPushError("Invalid keyword \"%s\".", tag.c_str());
    return false;
}

void KagViewpoint::writeFile(const char* path) const
{
    std::ofstream out(path);
    if (!out) {
        KtPushError("Unable to open file \"%s\".", path);
        return;
    }
    write(out);
}

// Mirrors what read accepts. The fields that read insists on are written without a null test, so
// they should be set before the call; the optional rotation point is left out when null.
void KagViewpoint::write(std::ostream& out) const
{
    KtWriteDataFileHeader(out, kHeader, kVersion);
    out << (perspective ? "PERSPECTIVE {\n" : "ORTHOGRAPHIC {\n");
    out << "  POSITION: ";
    writePoint(out, position.value());
    const KtPoint& o = orientation.value();
    out << "  ORIENTATION: ";
    writePoint(out, KtPoint(o.x * kRadToDeg, o.y * kRadToDeg, o.z * kRadToDeg));
    out << "  ASPECT_RATIO: " << aspectRatio.value() << '\n';
    if (perspective) {
        out << "  FORMAT_SIZE: " << formatSize.value() << '\n';
        out << "  FOCAL_LENGTH: " << focalLength.value() << '\n';
    }
    out << "  IS_ATTACHED: " << (isAttached ? "TRUE\n" : "FALSE\n");
    out << "}\n";
    // Goes after the closing brace because read handles this keyword at the top level, while
    // readEntry would reject it inside the block.
    if (!rotationPoint.isNull()) {
        out << "ROTATION_POINT: ";
        writePoint(out, rotationPoint.value());
    }
}

void KagViewpoint::toMatrix(KtCoordSystem& out) const
{
    out.setDiagonal(1.0f);
    out.setTranslation(position.value());
    const KtPoint& o = orientation.value();
    // The array stays in x, y, z order; kAxes alone carries the order of the rotations.
    // KagMatrixToViewpoint uses the same constant, which keeps the two directions inverse to each
    // other.
    const float angles[3] = {o.x, o.y, o.z};
    KtMatrix3 r;
    r.setFromEuler(angles, kAxes);
    out.setRotation(r);
}

// Replaces only position and orientation; projection, lens values and rotation point stay as they
// are.
void KagViewpoint::setFromMatrix(const KtCoordSystem& m)
{
    KtPoint p, o;
    KagMatrixToViewpoint(m, p, o);
    position = p;
    orientation = o;
}

void KagMatrixToViewpoint(const KtCoordSystem& m, KtPoint& position, KtPoint& orientation)
{
    m.getTranslation(position);
    KtMatrix3 r;
    m.getRotation(r);
    float angles[3] = {0, 0, 0};
    KtRotationToEuler(angles, kAxes, r);
    orientation = KtPoint(angles[0], angles[1], angles[2]);
}

// Rotations come first among the indexes but last among the codes: index 0 gives 4 and index 3
// gives 1.
int KagViewpointDofFromIndex(int i)
{
    static const int dofs[6] = {4, 5, 6, 1, 2, 3};
    return i >= 0 && i < 6 ? dofs[i] : -1;
}

// Code 4 gives 0 and code 1 gives 3. An unknown code gives 3 too, so the result alone does not
// tell it from code 1.
int KagViewpointIndexFromDof(int code)
{
    static const int indexes[6] = {3, 4, 5, 0, 1, 2};
    return code >= 1 && code <= 6 ? indexes[code - 1] : 3;
}

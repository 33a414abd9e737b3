#include "model/texture.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <istream>
#include <ostream>
#include <string>

KaTexture::KaTexture(const KaTexture& o)
    : sourceKind(o.sourceKind)
    , type(o.type)
    , unit(o.unit)
    , fileName(o.fileName)
    , alphaOverrideImage(o.alphaOverrideImage)
{
}

KaTexture& KaTexture::operator=(const KaTexture& o)
{
    sourceKind = o.sourceKind;
    type = o.type;
    unit = o.unit;
    fileName = o.fileName;
    alphaOverrideImage = o.alphaOverrideImage;
    return *this;
}

KaTexture::~KaTexture()
{
    fileName.release();
    alphaOverrideImage.release();
    mTag = 0;
}

bool KaTexture::operator==(const KaTexture& o) const
{
    return sourceKind == o.sourceKind && type == o.type && unit == o.unit && fileName == o.fileName
        && alphaOverrideImage == o.alphaOverrideImage;
}

namespace {

// A name between two occurrences of the delimiter that comes first; a
// backslash takes the next character as it is. Null when the name is cut by
// a line end or the end of input.
KtStr readDelimitedName(std::istream& in)
{
    char delimiter = 0;
    if (!(in >> delimiter)) {
        KtPushError("Unable to read character.");
        return KtStr();
    }
    std::string name;
    for (;;) {
        char c = 0;
        if (!in.get(c)) {
            KtPushError("Unable to read character.");
            return KtStr();
        }
        if (c == delimiter)
            return KtStr(name.c_str(), int(name.size()));
        if (c == '\n')
            return KtStr();
        if (c == '\\' && !in.get(c)) {
            KtPushError("Unable to read character.");
            return KtStr();
        }
        name += c;
    }
}

} // namespace

void KaTexture::read(std::istream& in)
{
    int dataType = 0;
    if (!(in >> dataType)) {
        KtPushError("Unable to read texture data type.");
        return;
    }
    if (dataType == 2) {
        sourceKind = IMAGE_DATA;
        KtPushError("Explicit texture images not implemented.");
        return;
    }
    if (dataType != 1) {
        KtPushError("Unknown texture image specification.");
        return;
    }
    sourceKind = IMAGE_FILE;
    KaMessageMark mark;
    fileName = readDelimitedName(in);
    if (mark.errorPushed()) {
        KtPushError("Unable to read texture file name.");
        return;
    }
    if (fileName.isNull()) {
        KtPushError("Unterminated texture file name.");
        return;
    }
    // Parameter types are read and ignored up to the closing -1.
    for (int parameter = 0; parameter != -1;) {
        if (!(in >> parameter)) {
            KtPushError("Unable to read texture parameter type.");
            return;
        }
    }
}

void KaTexture::write(std::ostream& out) const
{
    out << "100 ";
    if (!out) {
        KtPushError("Unable to write texture type id.");
        return;
    }
    if (sourceKind == IMAGE_FILE) {
        // Escaped so that a quote or backslash in the name reads back as is.
        std::string name;
        for (const char* p = fileName.c_str(); *p; ++p) {
            if (*p == '"' || *p == '\\' || *p == '\n')
                name += '\\';
            name += *p;
        }
        out << "1 \"" << name << '"' << std::endl;
        if (!out) {
            KtPushError("Unable to write texture file name.");
            return;
        }
    } else if (sourceKind == IMAGE_DATA) {
        out << "2" << std::endl
            << "[" << std::endl
            << "  EXPLICIT IMAGE OUTPUT NOT IMPLEMENTED" << std::endl
            << "]" << std::endl;
        if (!out) {
            KtPushError("Unable to write explicit texture image data.");
            return;
        }
    }
    // The end of the parameter list (or, for an unknown source, of all).
    out << "-1" << std::endl;
    if (!out)
        KtPushError("Unable to write end of texture parameters.");
}

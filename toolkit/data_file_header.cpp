/*
 * Writes and checks the start of a data file: a line with the file's id, then a line with 'v' and
 * a version number. The reader reports problems on a message list and returns nothing, so callers
 * learn of a mismatch there.
 */
#include "toolkit/data_file_header.h"

#include <cmath>
#include <string>

namespace {

// Precision counts decimals when fixed is set, so 1.5 with 2 gives 1.50. The stream's own
// precision and flags are put back afterwards.
template <class T> void writeWith(std::ostream& out, bool fixed, int precision, T value)
{
    std::streamsize oldPrecision = out.precision();
    std::ios::fmtflags oldFlags = out.flags();
    if (fixed)
        out.setf(std::ios::fixed);
    else
        out.unsetf(std::ios::fixed);
    out.precision(precision);
    out << value;
    out.precision(oldPrecision);
    out.flags(oldFlags);
}

} // namespace

void KtWriteDouble(std::ostream& out, double value) { writeWith(out, false, 16, value); }

// Nine significant digits are enough to read any float back exactly.
void KtWriteFloat(std::ostream& out, float value) { writeWith(out, false, 9, value); }

void KtWriteFixed(std::ostream& out, int decimals, double value) { writeWith(out, true, decimals, value); }

void KtWriteFixed(std::ostream& out, int decimals, float value) { writeWith(out, true, decimals, value); }

void KtWriteDataFileHeader(std::ostream& out, const char* id, float version)
{
    if (id)
        out << id;
    else
        out.setstate(std::ios::badbit);
    out << '\n' << 'v';
    KtWriteFixed(out, 2, version);
    out << '\n';
}

void KtReadDataFileHeader(std::istream& in, const KtStr& id, KtMessageList& messages, float version)
{
    std::string line;
    while (line.size() < 79) {
        // Peeking leaves the newline in the stream for the ignore below, which ends the line.
        int c = in.peek();
        if (c == std::char_traits<char>::eof() || c == '\n')
            break;
        line += static_cast<char>(in.get());
    }
    if (line.empty()) {
        KtPushError(messages, "Unable to read data file header.");
        KtPushError(messages, "File is not a %s", id.c_str());
        return;
    }
    in.ignore(80, '\n');
    // Only the first characters, as many as the id has, must match; text after them is accepted.
    if (line.compare(0, static_cast<size_t>(id.length()), id.c_str()) != 0) {
        KtPushError(messages, "Invalid datafile header id.");
        KtPushError(messages, "File is not a %s", id.c_str());
        return;
    }
    char letter;
    double fileVersion;
    if (!(in >> std::ws) || !in.get(letter) || !(in >> fileVersion)) {
        KtPushError(messages, "Unable to read data file version.");
        return;
    }
    in.ignore(80, '\n');
    // Only whole parts must agree: 1.25 is accepted by an application at 1.90, and 2.00 is not.
    if (std::floor(fileVersion) != std::floor(static_cast<double>(version)))
        KtPushError(messages, "Unsupported datafile version %.2f. Application uses version %.2f.", fileVersion,
            static_cast<double>(version));
}

// Leaves the rest of the line unread after the number.
bool KtReadVersionNumber(std::istream& in, double& number)
{
    char v = 0;
    if (!(in >> v)) {
        KtPushError("Unable to read version identifier.");
        return false;
    }
    if (v != 'v') {
        KtPushError("Version identifier not found.");
        return false;
    }
    if (!(in >> number)) {
        KtPushError("Unable to read datafile version number.");
        return false;
    }
    return true;
}

/*
 * Writes a KaAMC as AMC text. KaAMC::writeFile checks the target and the numbers, opens the file
 * and calls write, which puts out the header and then each sample with its node lines. The
 * header's version decides which sections and timecodes appear, and its dataFormat decides whether
 * values are bare or written as name=value. Value writers report through the message list and
 * streams through their fail state, so each level tests for errors, adds its own context and
 * stops.
 */
#include "exchange/amc.h"

#include "exchange/asf.h"
#include "exchange/axis_order.h"
#include "exchange/documentation.h"
#include "exchange/message_scope.h"
#include "toolkit/app_dirs.h"
#include "toolkit/comp_stream.h"
#include "toolkit/cstring_helpers.h"
#include "toolkit/data_file_header.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"

#include <ostream>

namespace {

void writeNamedFactor(std::ostream& os, const char* keyword, const KaNamedFloat& e)
{
    os << keyword;
    KtWriteFixed(os, 4, e.value);
    if (!e.name.isNull())
        os << ' ' << e.name;
    os << "\n";
}

void writeFrame(std::ostream& os, bool unknown, float frame)
{
    if (unknown) {
        os << "unknown ";
    } else {
        KtWriteFixed(os, 4, frame);
        os << ' ';
    }
}

} // namespace

void KaAMCTimecodeSpec::write(std::ostream& os) const
{
    os << stream << ' ';
    // An unknown rate is written without a drop-frame mark, even if one is set.
    if (rateUnknown) {
        os << "unknown";
    } else {
        KtWriteFixed(os, 3, baseRate);
        if (dropFrameUnknown)
            os << "--";
        else if (dropFrame)
            os << "df";
    }
    for (const KtStr& b : bodies)
        os << ' ' << b;
}

void KaAMCHeader::write(std::ostream& os) const
{
    if (!comment.isNull())
        os << comment;
    // Older versions get a short header: the comment, the sample rate, the ASF scales, the data
    // format and the angular unit.
    const bool v2 = version >= 2.1f;
    if (v2) {
        os << ":version ";
        KtWriteFixed(os, 2, version);
        os << "\n";
        if (!name.isNull())
            os << ":name " << name << "\n";
        if (!asfFile.isNull()) {
            // unexpandEnv changes the string in place, so it works on a copy and the header keeps
            // its own path.
            KtStr path = asfFile;
            path.unexpandEnv(KtDataDirVarName());
            os << ":asf " << path << "\n";
        }
    }
    if (samplesPerSecond > 0.0f)
        os << ":samples-per-second " << double(samplesPerSecond) << "\n";
    if (v2 && sampleOffset != 0)
        os << ":sample-offset " << sampleOffset << "\n";
    // A units object, if present, replaces all three of the header's own units.
    const KaUnitSpec& mass = units ? units->mass : massUnit;
    const KaUnitSpec& length = units ? units->length : lengthUnit;
    const KaUnitSpec& angle = units ? units->angle : angleUnit;
    if (v2) {
        // The frame range depends on the rate: without a positive fps it is left out, even if
        // start and end are known.
        if (fps > 0.0f) {
            os << ":frame-range ";
            writeFrame(os, startUnknown, startFrame);
            writeFrame(os, endUnknown, endFrame);
            KtWriteFixed(os, 4, fps);
            os << "\n";
        }
        if (!documentation.isNull())
            KaWriteDocumentation(os, documentation);
        // A code of 0 means that the unit is not given. The heading appears only when at least one
        // line follows it.
        if (mass.code || length.code || angle.code) {
            os << ":units\n";
            if (mass.code) {
                os << "  ";
                mass.writeMass(os);
                os << "\n";
            }
            if (length.code) {
                os << "  ";
                length.writeLength(os);
                os << "\n";
            }
            if (angle.code) {
                os << "  ";
                angle.writeAngle(os);
                os << "\n";
            }
        }
        if (!timecodeSpecs.empty()) {
            os << ":timecode-specification\n";
            for (const KaAMCTimecodeSpec& t : timecodeSpecs) {
                os << "  ";
                t.write(os);
                os << "\n";
            }
        }
        for (const KaNamedFloat& e : scales)
            writeNamedFactor(os, ":scale ", e);
        for (const KaAMCRotateOffset& e : rotateOffsets) {
            os << ":rotate-offset ";
            for (float v : {e.x, e.y, e.z}) {
                KtWriteFloat(os, v);
                os << ' ';
            }
            KaWriteAxisOrder(os, e.axisOrder);
            if (!e.name.isNull())
                os << ' ' << e.name;
            os << "\n";
        }
        for (const KaAMCTranslateOffset& e : translateOffsets) {
            os << ":translate-offset ";
            KtWriteFloat(os, e.x);
            os << ' ';
            KtWriteFloat(os, e.y);
            os << ' ';
            KtWriteFloat(os, e.z);
            if (!e.name.isNull())
                os << ' ' << e.name;
            os << "\n";
        }
    }
    if (hasAsfScales())
        for (const KaNamedFloat& e : asfScales)
            writeNamedFactor(os, ":asf-scale ", e);
    // Any dataFormat other than 1 is written as fully specified.
    os << (dataFormat == 1 ? ":fully-specified-by-channel\n" : ":fully-specified\n");
    if (os.fail()) {
        KtPushError("Unable to write data format.");
        return;
    }
    // In older versions the angle line ends the header, and the samples follow directly without a
    // ":samples" line. Code 1 gives degrees; every other code, 0 included, gives radians.
    if (!v2) {
        os << (angle.code == 1 ? ":degrees\n" : ":radians\n");
        if (os.fail())
            KtPushError("Unable to write angular units.");
        return;
    }
    if (referenceSkeleton) {
        os << ":asf-reference-begin\n";
        referenceSkeleton->write(os);
        os << ":asf-reference-end\n";
    }
    if (!constants.empty()) {
        os << ":const\n";
        // Quoted, so that blanks, quotes and backslashes in a value stay part of it.
        for (const KaAMCTag& c : constants)
            os << "  " << c.name << ' ' << KaAMCQuote(c.value) << "\n";
    }
    os << ":samples\n";
}

// Writes one node line without its line end, which KaAMCSample::write adds. By channel the pairs
// are separated by blanks, as in "hips tx=1 ty=2"; otherwise each value is followed by a blank,
// the last one too.
void KaAMCDOFGroup::write(std::ostream& os, const KaAMC& amc) const
{
    os << name << ' ';
    if (os.fail()) {
        KtPushError("Unable to write name.");
        return;
    }
    const bool byChannel = amc.header.dataFormat == 1;
    for (size_t i = 0; i < values.size(); ++i) {
        const KaAMCChannelValue& v = values[i];
        if (byChannel) {
            if (i > 0)
                os << ' ';
            os << v.name << '=';
        }
        KaAMCWriteValue(os, v);
        // Catches values that cannot be written, such as nan, for which KaAMCChannelValue::write
        // pushes an error and puts out nothing. Failures of the stream itself are caught by the
        // fail test further down.
        if (KtErrorPending()) {
            if (byChannel)
                KtPushError("Unable to write value for channel \"%s\" of \"%s\".", v.name.c_str(), name.c_str());
            else
                KtPushError("Unable to write value for \"%s\".", name.c_str());
            return;
        }
        if (!byChannel)
            os << ' ';
        if (os.fail()) {
            KtPushError("Unable to write value.");
            return;
        }
    }
}

void KaAMCSample::write(std::ostream& os, const KaAMC& amc) const
{
    os << number;
    // The timecodes share the number's line, which is where readSample looks for them, and under
    // the same version condition.
    if (amc.header.version >= 2.1f)
        for (const KaAMCTimecodeValue& t : timecodes) {
            os << ' ';
            t.write(os);
        }
    os << "\n";
    // The tags go on a '#' line after the number, where readSample parses them into the sample
    // again.
    if (!tags.empty())
        os << "# " << KaAMCTagsToText(tags) << "\n";
    for (const KaAMCDOFGroup& g : dofGroups) {
        g.write(os, amc);
        os << "\n";
        // Tested after each node, so that writing stops at the first bad line.
        if (KtErrorPending()) {
            KtPushError("Unable to write motion for sample %d.", number);
            return;
        }
    }
}

void KaAMC::write(std::ostream& os) const
{
    KaMessageScope scope;
    header.write(os);
    if (KtErrorPending())
        return;
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i].write(os, *this);
        if (KtErrorPending()) {
            KtPushError("Unable to write sample.");
            return;
        }
        // Comparing each sample with the one before is enough to hold all of them to the same node
        // count. The test comes after the sample is written, so the stream already contains the
        // sample that is reported.
        if (i > 0 && samples[i].dofGroups.size() != samples[i - 1].dofGroups.size()) {
            KtPushError("The number of skeleton nodes in sample %d differs from the number of skeleton nodes in "
                        "previous samples.",
                samples[i].number);
            return;
        }
    }
}

void KaAMC::writeFile(const char* path) const
{
    KaMessageScope scope;
    if (!KtCheckFileWritable(path, gMessageList))
        return;
    // A true result means that invalid numbers were found. This has to run before the output
    // stream is created, so that an existing file is left untouched when the data cannot be saved.
    if (checkFloats()) {
        if (KtFileExists(path))
            KtPushError("The AMC data one or more invalid floating point values, save aborted.  The existing file "
                        "\"%s\" has not be overwritten.",
                path);
        else
            KtPushError("The AMC data has one or more invalid floating point values, save aborted.");
        return;
    }
    KtCompOFStream out(path);
    if (out.fail() || KtErrorPending()) {
        KtPushError("Unable to create \"%s\".", path);
        return;
    }
    write(out);
    // Closed before the last test, because buffered text may be written out only now and a full
    // disk would show up here. The errors pushed by write are tested in the same place.
    out.close();
    if (KtErrorPending() || out.fail())
        KtPushError("Unable to write \"%s\".", path);
}

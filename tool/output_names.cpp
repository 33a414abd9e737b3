/*
 * Works on the '#' patterns of the image options: one function takes the writer code from the
 * extension, the other puts a frame's number in place of the '#' run.
 */
#include "tool/output_names.h"

#include "graphics/image.h"
#include "tool/render_options.h"
#include "toolkit/message_list.h"

#include <cstring>
#include <strings.h>

int ImageTypeFromFileName(const char* pattern, int depthImageType)
{
    // The dot is sought after the last slash only, so "out.d/frame" has no extension.
    const char* slash = std::strrchr(pattern, '/');
    const char* fileName = slash ? slash + 1 : pattern;
    const char* dot = std::strrchr(fileName, '.');
    if (!dot) {
        KtPushError("Unable to determine image type from \"%s\".", pattern);
        return -1;
    }
    const char* ext = dot + 1;
    auto is = [ext](const char* name) { return strcasecmp(ext, name) == 0; };
    int code = -1;
    if (depthImageType == kDepthNone) {
        if (is("jpg") || is("jpeg"))
            code = kKgWriteJpeg;
        else if (is("ppm"))
            code = kKgWritePpm;
        else if (is("png"))
            code = kKgWritePng24;
        else if (is("rgb") || is("sgi"))
            code = kKgWriteSgi;
        if (code < 0)
            KtPushError("Unsupported image type \"%s\".", ext);
        return code;
    }
    if (is("png")) {
        // A depth type outside these four leaves the switch and gets the error below.
        switch (depthImageType) {
        case kDepthMm:
        case kDepthScaled: return kKgWriteDepth16;
        case kDepthMs1: return kKgWritePng24;
        case kDepthMs2: return kKgWriteDepth8;
        }
    }
    KtPushError("Unsupported depth image type \"%s\".", ext);
    return -1;
}

std::string FrameFileName(const char* pattern, int frame, int baseFrameNumber)
{
    std::string name(pattern);
    size_t start = name.find('#');
    if (start == std::string::npos)
        return name;
    size_t end = name.find_first_not_of('#', start);
    if (end == std::string::npos)
        end = name.size();
    // Summed as long, so a large base does not overflow int. Frame 5 with base 10 is 14, and
    // "f###.png" becomes "f014.png".
    long value = long(frame) + baseFrameNumber - 1;
    std::string digits = std::to_string(value < 0 ? -value : value);
    // The minus sign counts in the width: -5 in "###" becomes "-05". A number longer than the run
    // is kept whole.
    if (digits.size() + (value < 0) < end - start)
        digits.insert(0, end - start - digits.size() - (value < 0), '0');
    if (value < 0)
        digits.insert(0, 1, '-');
    name.replace(start, end - start, digits);
    return name;
}

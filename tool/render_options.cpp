/*
 * Turns the command line into RenderOptions. ScanRenderOptions walks the arguments with an
 * ArgCursor, whose methods each take one value, print what is wrong with it and set `failed`,
 * which ends the walk. The scan returns 0 after the usage text, 1 after the version or an error,
 * and -1 when the options are complete. Errors in a DOF list go through the message list instead,
 * and are flushed by the scan.
 */
#include "tool/render_options.h"

#include "toolkit/color.h"
#include "toolkit/message_list.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char kVersion[] = "0.6.1";

const char kUsage[] = "USAGE\n"
                      "  pixreel [<options>] <anim>\n"
                      "\n"
                      "OPTIONS\n"
                      "  -viewpoint <path>\n"
                      "  -viewpoint_attached_to <body> <dofs>\n"
                      "  -camera_anim <path>\n"
                      "  -movie <new movie file>\n"
                      "  -base <first frame number>\n"
                      "  -images <image pattern>\n"
                      "  -depth_images mm|scaled|ms1|ms2 <image pattern>\n"
                      "  -depths <path>\n"
                      "  -range <first> <last>\n"
                      "  -size <width> <height>\n"
                      "  -quality <percent>\n"
                      "  -floor_surface on|off\n"
                      "  -floor_grid on|off\n"
                      "  -floor_surface_color <color>\n"
                      "  -background_color <color>\n"
                      "  -lighting_enabled on|off\n"
                      "  -transparency_mode add|blend\n"
                      "\n"
                      "NOTES\n"
                      "  If -movie, -images and -depth_images options are not specified,\n"
                      "  no image/movie files will be generated.\n"
                      "\n"
                      "  Colors are specified using the format \"#RRGGBB\".  Double\n"
                      "  quotes are required.\n"
                      "    Examples:\n"
                      "      \"#FF0000\" = red\n"
                      "      \"#00FF00\" = green\n"
                      "      \"#00FFFF\" = cyan\n"
                      "\n"
                      "  Dofs are specified as comma separated values with no spaces.\n"
                      "    Examples:\n"
                      "      tx,tz,rz\n"
                      "      tx,tz\n"
                      "\n";

// The leading decimal number of the text (0 without digits), kept in int.
int LeadingInt(const char* text)
{
    // Where long has 64 bits, 3000000000 arrives whole and becomes INT_MAX instead of wrapping in
    // the cast. strtol itself stops at the limits of long for longer numbers.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

// Switches on the flags of a comma-separated DOF list; false with the errors
// pushed when a piece names no DOF.
bool ParseDofList(const char* text, KagDofMask& mask)
{
    static const char* const kNames[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    // In the same order as kNames, because one index serves both.
    bool* dofs[6] = {&mask.tx, &mask.ty, &mask.tz, &mask.rx, &mask.ry, &mask.rz};
    // Cleared first, so that a repeated option replaces the earlier list instead of adding to it.
    for (bool* d : dofs)
        *d = false;
    // Messages already in the list must not make this list of DOFs fail.
    size_t pushedBefore = size_t(gMessageList.count());
    std::string list(text);
    size_t start = 0;
    // For "tx,tz,rz", of length 8, the pieces start at 0, 3 and 6. The last one ends at 8, which
    // sets start to 9 and ends the loop. An empty text gives one empty piece and leaves all flags
    // off.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string piece = list.substr(start, comma - start);
        start = comma + 1;
        // A doubled or trailing comma does no harm.
        if (piece.empty())
            continue;
        int which = -1;
        // The first two characters of the piece decide, in lower case; a piece of one letter
        // matches nothing.
        for (int i = 0; i < 6 && which < 0; ++i)
            if (piece.compare(0, 2, kNames[i]) == 0)
                which = i;
        if (which < 0) {
            KtPushError("Invalid dof \"%s\" specified.", piece.c_str());
            // One bad piece ends the parse; flags set by the pieces before it stay on.
            break;
        }
        *dofs[which] = true;
    }
    if (size_t(gMessageList.count()) > pushedBefore && gMessageList.errorPending()) {
        KtPushError("Invalid value for viewpoint attached to");
        return false;
    }
    return true;
}

} // namespace

// Returns the argument itself, not a copy, and moves past it. At the end of the arguments the
// result is an empty string and not null, so callers can use it before they look at `failed`. A
// leading '-' is not special here: the -1 of "-base -1" is taken as the value and then refused by
// its range.
const char* ArgCursor::nextValue(const char* what)
{
    if (index >= argc) {
        std::fprintf(stderr, "No value given for %s\n", what);
        failed = true;
        return "";
    }
    return argv[index++];
}

// `packed` is written only on success. An empty text is refused too, since its first character is
// the terminator.
bool ParseColorValue(const char* text, const char* what, int& packed)
{
    if (text[0] != '#') {
        std::fprintf(stderr, "Invalid value for %s: color values must start with '#'\n", what);
        return false;
    }
    unsigned r = 0, g = 0, b = 0;
    // Each conversion takes up to two hex digits, and all three must succeed. "#F00" yields F0 and
    // 0 and then runs out, so it is refused.
    if (std::sscanf(text + 1, "%02x%02x%02x", &r, &g, &b) != 3) {
        std::fprintf(stderr, "Invalid color value specified for %s\n", what);
        return false;
    }
    // KtPackColor is given parts from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    packed = KtPackColor(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f);
    return true;
}

int ArgCursor::nextColor(const char* what)
{
    const char* text = nextValue(what);
    int packed = 0;
    // After a missing value the text is empty; testing `failed` first avoids a second message
    // about the '#'.
    if (!failed && !ParseColorValue(text, what, packed))
        failed = true;
    return packed;
}

// Only the exact words "on" and "off" are taken. A false result can also mean failure, so `failed`
// has to be looked at as well.
bool ArgCursor::nextOnOff(const char* what)
{
    const char* text = nextValue(what);
    if (failed)
        return false;
    if (std::strcmp(text, "on") == 0)
        return true;
    if (std::strcmp(text, "off") == 0)
        return false;
    std::fprintf(stderr, "Invalid value for %s\n", what);
    failed = true;
    return false;
}

// Both limits are inclusive. A number outside them is still returned, with `failed` set, so the
// caller must not go on with it.
int ArgCursor::nextInt(const char* what, int bound, int limit)
{
    const char* text = nextValue(what);
    if (failed)
        return 0;
    int v = LeadingInt(text);
    if (v < bound) {
        std::fprintf(stderr, "Value for %s must be at least %d\n", what, bound);
        failed = true;
    } else if (v > limit) {
        std::fprintf(stderr, "Value for %s must be at most %d\n", what, limit);
        failed = true;
    }
    return v;
}

void PrintUsage() { std::fputs(kUsage, stdout); }

void PrintVersionBlock() { std::printf("VERSION\n  %s\n\nRELEASED\n  September 26, 2018\n\n", kVersion); }

// Writes each option into `o` as it is read. Options not given keep the value that the caller left
// there, a repeated one takes the last value, and after a return of 1 `o` may be partly filled.
int ScanRenderOptions(int argc, char** argv, RenderOptions& o)
{
    // Only the program's name was given.
    if (argc <= 1) {
        PrintUsage();
        PrintVersionBlock();
        return 0;
    }
    ArgCursor args {argc, argv};
    while (args.index < argc && !args.failed) {
        const char* opt = argv[args.index];
        auto is = [opt](const char* name) { return std::strcmp(opt, name) == 0; };
        // A new option needs its name here and a branch below. Without the name the loop would
        // stop at it as if it were the animation; without the branch its value would be read as
        // the next argument.
        if (is("-movie") || is("-images") || is("-depth_images") || is("-depths") || is("-range") || is("-base")
            || is("-size") || is("-quality") || is("-floor_surface") || is("-floor_surface_color") || is("-floor_grid")
            || is("-viewpoint") || is("-viewpoint_attached_to") || is("-camera_anim") || is("-background_color")
            || is("-lighting_enabled") || is("-transparency_mode")) {
            // Past the name, so that the cursor's next value is the option's own.
            ++args.index;
        } else if (is("-v")) {
            std::fprintf(stderr, "\npixreel %s\n\n", kVersion);
            return 1;
        } else {
            // Options are read only before the animation: anything after it counts as an extra
            // parameter below.
            break; // the animation
        }

        if (is("-movie")) {
            o.moviePath = args.nextValue("new movie file");
        } else if (is("-images")) {
            o.imagePattern = args.nextValue("image pattern");
            // Without a '#' FrameFileName returns the pattern unchanged, and every frame would get
            // the same file name.
            if (!args.failed && !std::strchr(o.imagePattern.c_str(), '#')) {
                std::fputs("Image pattern contains no '#'\n", stderr);
                return 1;
            }
        } else if (is("-depth_images")) {
            const char* type = args.nextValue("depth image type");
            if (args.failed)
                break;
            static const char* const kTypes[] = {"mm", "scaled", "ms1", "ms2"};
            // Reset, so that a wrong type in a repeated option is not hidden by the earlier one.
            o.depthImageType = kDepthNone;
            // The place in kTypes plus one is the code, so "ms1" at place 2 gives 3. The names
            // must stay in the order of the kDepth codes.
            for (int i = 0; i < 4; ++i)
                if (strcasecmp(type, kTypes[i]) == 0)
                    o.depthImageType = i + 1;
            if (o.depthImageType == kDepthNone) {
                std::fputs("Invalid depth image type specified.\n", stderr);
                return 1;
            }
            o.depthImagePattern = args.nextValue("image pattern");
            if (!args.failed && !std::strchr(o.depthImagePattern.c_str(), '#')) {
                std::fputs("Depth image pattern contains no '#'\n", stderr);
                return 1;
            }
        } else if (is("-depths")) {
            o.depthsPath = args.nextValue("depths path");
        } else if (is("-range")) {
            o.firstFrame = args.nextInt("first frame", 1, INT_MAX);
            // The first frame is the lower bound of the last: "-range 10 5" is refused with "must
            // be at least 10", while "-range 10 10" is accepted.
            if (!args.failed)
                o.lastFrame = args.nextInt("last frame", o.firstFrame, INT_MAX);
        } else if (is("-base")) {
            o.baseFrameNumber = args.nextInt("base frame number", 0, INT_MAX);
        } else if (is("-size")) {
            o.width = args.nextInt("width", 1, kMaxImageSide);
            // Read only when the width was good, so that one mistake prints one message.
            if (!args.failed)
                o.height = args.nextInt("height", 1, kMaxImageSide);
        } else if (is("-quality")) {
            o.quality = args.nextInt("quality", 1, INT_MAX);
        } else if (is("-floor_surface")) {
            o.floorSurfaceOn = args.nextOnOff("floor surface");
        } else if (is("-floor_surface_color")) {
            o.floorSurfaceColor = args.nextColor("floor surface color");
        } else if (is("-floor_grid")) {
            o.floorGridOn = args.nextOnOff("floor grid");
        } else if (is("-viewpoint")) {
            o.viewpointPath = args.nextValue("viewpoint path");
        } else if (is("-viewpoint_attached_to")) {
            o.attachBodyName = args.nextValue("viewpoint attached to");
            // When the body name is missing the cursor is not asked again, which would print a
            // second message.
            const char* dofs = args.failed ? "" : args.nextValue("viewpoint atached to");
            if (args.failed)
                break;
            ParseDofList(dofs, o.attachDofs);
            // ParseDofList only pushes its errors; this call puts them out, and its result decides
            // whether the scan ends.
            if (KtFlushMessages())
                return 1;
        } else if (is("-camera_anim")) {
            o.cameraAnimPath = args.nextValue("camera anim path");
        } else if (is("-background_color")) {
            o.backgroundColor = args.nextColor("background color");
        } else if (is("-lighting_enabled")) {
            o.lightingEnabled = args.nextOnOff("lighting enabled");
        } else if (is("-transparency_mode")) {
            const char* mode = args.nextValue("transparency mode");
            if (args.failed)
                break;
            if (std::strcmp(mode, "add") == 0) {
                o.transparencyMode = 2;
            } else if (std::strcmp(mode, "blend") == 0) {
                o.transparencyMode = 1;
            } else {
                std::fprintf(stderr, "Invalid value for %s\n", opt);
                return 1;
            }
        }
    }
    // Tested before the checks below: after a final "-movie" without a value no arguments are
    // left, and the missing animation would be reported as well.
    if (args.failed)
        return 1;

    // Checked after the loop, because -depths may come before the -depth_images that makes it
    // valid.
    if (!o.depthsPath.isNull() && o.depthImageType != kDepthMs1 && o.depthImageType != kDepthMs2) {
        std::fputs("-depths is only valid with the ms1 or ms2 depth image type.\n", stderr);
        return 1;
    }
    if (args.index >= argc) {
        std::fputs("No value given for anim\n", stderr);
        return 1;
    }
    // Exactly one argument may be left, the animation.
    if (argc - args.index > 1) {
        std::fputs("Extra parameters specified.\n", stderr);
        return 1;
    }
    o.animPath = argv[args.index];
    return -1;
}

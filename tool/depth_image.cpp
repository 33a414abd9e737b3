/*
 * Turns a frame's depth buffer into 16-bit images, either stretched over the full range or
 * converted to millimetres by undoing the projection. WriteFrameDepthImage drives the conversion:
 * the scaled type goes straight to the encoder, the others pass through millimetres first. For ms1
 * and ms2 the frame's minimum is then taken from pixels not showing the floor, and ms2 levels are
 * measured from it. Only ReadDepthBuffer needs a GL context.
 */
#include "tool/depth_image.h"

#include "tool/encoder_process.h"
#include "tool/render_options.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

void DepthsToMillimetres(const float* depths, int width, int height, const KtCoordSystem& projection, uint16_t* out)
{
    KtCoordSystem inverse;
    inverse.setInverse(projection);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t i = size_t(y) * size_t(width) + size_t(x);
            float d = depths[i];
            if (d == 1.0f) {
                out[i] = kNoDepth;
                continue;
            }
            // Maps pixel and depth to -1..1: with width 640, x = 0 gives -1 and x = 320 gives 0.
            float ndc[4] = {float(x) / float(width) * 2 - 1, float(y) / float(height) * 2 - 1, d * 2 - 1, 1};
            float eye[4];
            inverse.transformHomogen(eye, ndc);
            float z = eye[2] / eye[3];
            // Points in front of the eye have negative z, hence the sign: z = -100 gives 254 here
            // and 2540 mm after the next step.
            float inches = -2.54f * z;
            float tenths = inches * 10.0f;
            double mm = std::floor(double(tenths) + 0.5);
            if (!(mm >= 0))
                mm = 0; // also NaN
            out[i] = uint16_t(std::min(mm, double(kMaxDepthMm)));
        }
    }
}

void ScaleDepths(const float* depths, size_t count, uint16_t* out)
{
    // An empty range has no minimum or maximum to dereference.
    if (count == 0)
        return;
    auto range = std::minmax_element(depths, depths + count);
    float lo = *range.first, hi = *range.second;
    if (lo == hi) {
        std::fill(out, out + count, 0);
        return;
    }
    float scale = 1.0f / (hi - lo);
    for (size_t i = 0; i < count; ++i) {
        // With lo 0.5 and hi 1, a depth of 0.75 gives 32767.5, stored as 32768.
        float v = (depths[i] - lo) * scale * 65535.0f;
        out[i] = uint16_t(std::min(std::floor(double(v) + 0.5), 65535.0));
    }
}

uint16_t Ms2Level(uint16_t mm, int minimum)
{
    if (mm == kNoDepth)
        return kNoDepth;
    // With minimum 1000, 1234 mm gives level 23, stored as 5888. Floor pixels are left out of the
    // minimum, so they can be nearer and give a negative level.
    int q = (int(mm) - minimum) / 10;
    if (q < 0)
        return 0;
    if (q > 255)
        return 0xFF00;
    return uint16_t(q * 256);
}

namespace {

// A packed colour 0x00BBGGRR as the opaque pixel word it draws.
uint32_t PixelWord(int packed)
{
    uint32_t c = uint32_t(packed);
    // 0x00332211 becomes 0x112233FF.
    return (c & 0xFF) << 24 | ((c >> 8) & 0xFF) << 16 | ((c >> 16) & 0xFF) << 8 | 0xFF;
}

} // namespace

int MinimumDepth(
    const uint16_t* mm, int width, int height, const uint32_t* pixels, int floorSurfaceColor, int floorGridColor)
{
    uint32_t surface = PixelWord(floorSurfaceColor);
    uint32_t grid = floorGridColor == kNoGrid ? surface : PixelWord(floorGridColor);
    int minimum = 65535;
    size_t count = size_t(width) * size_t(height);
    // Undrawn pixels hold 65535, which is never below the starting minimum, so they need no test
    // of their own.
    for (size_t i = 0; i < count; ++i)
        if (pixels[i] != surface && pixels[i] != grid && mm[i] < minimum)
            minimum = mm[i];
    return minimum;
}

std::vector<float> ReadDepthBuffer(int width, int height)
{
    std::vector<float> depths(size_t(width) * size_t(height));
    ReadDepthBuffer(width, height, depths.data());
    return depths;
}

void ReadDepthBuffer(int width, int height, float* out)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, out);
}

const char* DepthImageFailure(int type)
{
    // ms1 goes through the colour writer.
    return type == kDepthMs1 ? "Could not write image to file." : "Could not write PNG image to file.";
}

bool WriteFrameDepthImage(KtPendingFile& file, EncoderProcess& encoder, const std::string& name, int type,
    int writerCode, int width, int height, std::vector<float> depths, const KtCoordSystem& projection,
    const uint32_t* colours, int floorSurfaceColor, int floorGridColor, int& minimum)
{
    size_t count = size_t(width) * size_t(height);
    std::vector<uint16_t> values(count);
    // Captures by reference, so it sends whatever the values hold when it is called.
    auto writeValues = [&] { return encoder.writeDepthImage(file, name, width, height, values.data(), writerCode); };
    if (type == kDepthScaled) {
        ScaleDepths(depths.data(), count, values.data());
        return writeValues();
    }
    DepthsToMillimetres(depths.data(), width, height, projection, values.data());
    // Assigning an empty vector frees the buffer before encoding; clear() would keep its memory.
    depths = std::vector<float>();
    // Must come before the ms2 loop, which overwrites the millimetres. Other types leave the
    // caller's minimum unchanged.
    if (type == kDepthMs1 || type == kDepthMs2)
        minimum = MinimumDepth(values.data(), width, height, colours, floorSurfaceColor, floorGridColor);
    if (type == kDepthMs1) {
        std::vector<uint32_t> words(count);
        for (size_t i = 0; i < count; ++i)
            words[i] = Ms1Word(values[i]);
        return encoder.writeImage(file, name, width, height, 100, words.data(), writerCode);
    }
    if (type == kDepthMs2)
        for (uint16_t& v : values)
            v = Ms2Level(v, minimum);
    return writeValues();
}

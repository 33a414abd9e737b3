#pragma once
// Depth images of a frame in the four encodings, and the minimum depth the
// depth list records.

#include "toolkit/coord_system.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class EncoderProcess;
class KtPendingFile;

// Millimetre value of a pixel where nothing was drawn.
constexpr uint16_t kNoDepth = 0xFFFF;
// Largest distance stored; farther points are clamped so that they neither
// wrap nor read as "nothing drawn".
constexpr uint16_t kMaxDepthMm = 0xFFFE;

// Eye distances in millimetres of width x height depth-buffer values (0..1,
// bottom row first) drawn with `projection` (the matrix as GL holds it).
// Pixel corners are unprojected, as the depth list has always measured.
void DepthsToMillimetres(const float* depths, int width, int height, const KtCoordSystem& projection, uint16_t* out);

// Depth-buffer values spread over 0..65535 between their minimum and
// maximum; all 0 when they are equal.
void ScaleDepths(const float* depths, size_t count, uint16_t* out);

// ms1: the low byte in red, the high byte in green, opaque (an alpha below
// 255 would make the 24-bit PNG writer mark every pixel transparent).
inline uint32_t Ms1Word(uint16_t mm) { return uint32_t(mm & 0xFF) << 24 | uint32_t(mm >> 8) << 16 | 0xFF; }

// ms2: centimetres behind the nearest point in the high byte, 255 at most;
// "nothing drawn" stays.
uint16_t Ms2Level(uint16_t mm, int minimum);

// No floor grid is drawn.
constexpr int kNoGrid = -1;

// The smallest value of the pixels that do not show the floor: neither the
// floor surface colour nor, when a grid is drawn, its colour (both packed
// 0x00BBGGRR); 65535 when there is none.
int MinimumDepth(
    const uint16_t* mm, int width, int height, const uint32_t* pixels, int floorSurfaceColor, int floorGridColor);

// The depth buffer of the current context, width x height floats.
std::vector<float> ReadDepthBuffer(int width, int height);
void ReadDepthBuffer(int width, int height, float* out);

// The error a depth image of type `type` that cannot be written pushes.
const char* DepthImageFailure(int type);

// Writes the depth image `name` of type `type` (DepthImageType) with
// `writerCode` from the frame's depth-buffer values (drawn with `projection`)
// under the temporary name of `file`, encoded by `encoder`; `colours` are the
// frame's pixel words.
// `minimum` gets the frame's minimum depth for ms1 and ms2. False when the
// file could not be written (the error, with the name, is pending). Uses no
// GL: it may run on any thread.
bool WriteFrameDepthImage(KtPendingFile& file, EncoderProcess& encoder, const std::string& name, int type,
    int writerCode, int width, int height, std::vector<float> depths, const KtCoordSystem& projection,
    const uint32_t* colours, int floorSurfaceColor, int floorGridColor, int& minimum);

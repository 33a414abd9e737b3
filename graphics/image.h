#pragma once

// Pixel buffers and image files.
//
// A colour pixel is one 32-bit word: red in bits 24-31, green 16-23, blue
// 8-15, alpha 0-7, so its bytes in memory read A, B, G, R (what GL_ABGR_EXT
// with GL_UNSIGNED_BYTE returns). A pixel image is width x height words, row
// by row without padding, row 0 the bottom row. Depth images are width x height
// 16-bit intensities in the same row order.
//
// Every failure is pushed onto gMessageList.

#include <cstddef>
#include <cstdint>

typedef struct _Image Image; // ImageMagick's image

// Returns a buffer of at least `count` pixel words.
typedef uint32_t* (*KgPixelAllocator)(int count, void* userData);

// The default allocator: new uint32_t[count], released with delete[].
uint32_t* KgAllocPixels(int count, void* userData);

struct KgImage {
    int width = 0;
    int height = 0;
    uint32_t* pixels = nullptr;
};

// Colour writer codes of KgWriteImage.
enum {
    kKgWriteSgi = 0,
    kKgWriteJpeg = 1,
    kKgWritePpm = 2,
    kKgWriteDepth16 = 3, // depth codes, for KgWriteDepthImage
    kKgWriteDepth8 = 4,
    kKgWritePng24 = 5,
    kKgWritePng32 = 6,
};

// Writes a colour image in the encoding of `writerCode`; other codes write
// nothing. Only the JPEG code uses `quality`, the others write with 100.
void KgWriteImage(const char* path, int width, int height, int quality, const uint32_t* pixels, int writerCode);
void KgWriteSgi(const char* path, int width, int height, const uint32_t* pixels);
void KgWritePpm(const char* path, int width, int height, const uint32_t* pixels);

// Writes 16-bit depth values: code 3 as a 16-bit grey PNG, code 4 as an 8-bit
// palette PNG; other codes write nothing.
void KgWriteDepthImage(const char* path, int width, int height, int quality, const uint16_t* values, int writerCode);

// The common colour writer. `format` is an ImageMagick encoder name ("SGI",
// "JPG", "PPM", "PNG24", "PNG32"); the file is written to `path` as given.
void KgWriteImageFile(const char* format, const char* path, int width, int height, int quality, const uint32_t* pixels);
// bits 16: 16-bit grey PNG; bits 8: 8-bit palette PNG.
void KgWriteDepthPng(const char* path, int width, int height, const uint16_t* values, int bits);

// Encoded images in memory, released with KgFreeImageBlob. On failure the blob
// is null (and the size 0).
//
// The bytes KgWriteImage and KgWriteDepthImage write, with the same errors
// pushed; the blob is also null for a code that writes nothing.
void KgEncodeImage(void** blob, long* size, int width, int height, int quality, const uint32_t* pixels, int writerCode);
void KgEncodeDepthImage(void** blob, long* size, int width, int height, const uint16_t* values, int writerCode);
void KgEncodeJpeg(void** blob, long* size, const uint32_t* pixels, int width, int height, int quality);
void KgEncodeXpm(void** blob, long* size, const uint32_t* pixels, int width, int height);
void KgFreeImageBlob(void** blob);

// Writes the bytes to exactly `path`; false when any step fails.
bool KgWriteFileBytes(const char* path, const void* bytes, size_t size);

// A new ImageMagick image of the pixels (the caller destroys it with
// DestroyImage), or null.
Image* KgImageFromPixels(int width, int height, const uint32_t* pixels);

// Starts ImageMagick once for the process; every entry here calls it.
void KgStartImageMagick();

// Decodes the file's bytes with the format taken from its contents (the name
// is never parsed by ImageMagick); only the first picture of the file is kept.
// `sizeOnly` reads just the size. Null, without a message, when it fails.
Image* KgReadImageFile(const char* path, bool sizeOnly = false);

// Reads an image file (a name ending in ".iff" through the IFF reader, any
// other through ImageMagick with the format taken from the file's contents)
// into a bottom-up pixel image from `allocator`; null on failure.
uint32_t* KgReadImage(const char* path, int& width, int& height, KgPixelAllocator allocator, void* userData);
uint32_t* KgReadImage(const char* path, int& width, int& height);

// Reads an 8- or 16-bit IFF image of 3 or 4 channels (16-bit values give
// their high byte); errors go to standard error, not the message list. The
// sizes are set on success.
uint32_t* KgReadIffImage(const char* path, int& width, int& height, KgPixelAllocator allocator, void* userData);

// Reads into the caller's buffer of `capacity` pixel words (KgReadImageSize
// tells the size beforehand); an image that does not fit is refused.
uint32_t* KgReadImageInto(const char* path, int& width, int& height, uint32_t* buffer, long capacity);

// Sets the two sizes of the image in the file; leaves them as they were on
// failure.
void KgReadImageSize(const char* path, int& width, int& height);

// Rotation 1: quarter turn counter-clockwise, 2: clockwise, 3: half turn (row
// 0 at the bottom). The destination gets a new buffer of new[] when the source
// has pixels; its former buffer is the caller's. Other rotations change
// nothing.
void KgRotateImage(const KgImage& source, KgImage& destination, int rotation);

// Rows 0, 2, 4, ... (even) or 1, 3, 5, ... (odd) of the image in a new buffer;
// `rows` receives the number of rows copied. Null when the allocator fails.
uint32_t* KgGetEvenField(
    int& rows, const uint32_t* pixels, int width, int height, KgPixelAllocator allocator, void* userData);
uint32_t* KgGetEvenField(int& rows, const uint32_t* pixels, int width, int height);
uint32_t* KgGetOddField(
    int& rows, const uint32_t* pixels, int width, int height, KgPixelAllocator allocator, void* userData);
uint32_t* KgGetOddField(int& rows, const uint32_t* pixels, int width, int height);

// Gamma-corrects red, green and blue in place; alpha stays.
void KgApplyGamma(uint32_t* pixels, int width, int height, float gamma);

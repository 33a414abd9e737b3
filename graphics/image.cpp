/*
 * Moves bottom-up pixel words between memory, image files and encoded blobs through ImageMagick,
 * and rotates, splits and gamma-corrects them in memory. Writing runs from pixel words to an
 * ImageMagick image, then to a blob, and only then to a file, so ImageMagick never sees the
 * destination path. Reading takes the reverse path: the file's bytes are loaded first and decoded
 * from memory, except for names ending in ".iff", which go to KgReadIffImage. ImageMagick keeps
 * the top row first, so rows are turned over on every crossing. KgStartImageMagick has to run
 * before any other library call.
 */
#include "graphics/image.h"

#include <magick/MagickCore.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/file_check.h"
#include "toolkit/message_list.h"

namespace {

// Names longer than this are refused by the readers.
constexpr size_t kMaxPathLength = 4095;

// The comparison is case-sensitive, so "a.IFF" is left to ImageMagick. The length test comes first
// because path + n - 4 would point before the string for names under four characters.
bool EndsWithIff(const char* path)
{
    size_t n = strlen(path);
    return n > 3 && strcmp(path + n - 4, ".iff") == 0;
}

// Loads the whole file in 64 KiB pieces. An empty file counts as a failure, so the decoders are
// never handed zero bytes.
bool ReadFileBytes(const char* path, std::vector<unsigned char>& bytes)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    bytes.clear();
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked before the stream is closed.
    bool ok = !ferror(f);
    fclose(f);
    return ok && !bytes.empty();
}

// Encodes `image` in `format` (an encoder name, never a file name) into a
// blob; null (and 0) on failure.
void EncodeImage(ImageInfo* info, Image* image, const char* format, void** blob, long* size)
{
    CopyMagickString(info->magick, format, MaxTextExtent);
    CopyMagickString(image->magick, format, MaxTextExtent);
    // With both names blank there is no prefix or extension from which a format could be derived,
    // so the encoder named in `magick` decides.
    info->filename[0] = '\0';
    image->filename[0] = '\0';
    ExceptionInfo* exception = AcquireExceptionInfo();
    size_t length = 0;
    *blob = ImageToBlob(info, image, &length, exception);
    DestroyExceptionInfo(exception);
    // A blob without any bytes is treated as a failure. KgFreeImageBlob also nulls the pointer,
    // which makes the size below come out as 0.
    if (*blob && length == 0)
        KgFreeImageBlob(blob);
    *size = *blob ? long(length) : 0;
}

// Writes the encoded image to the literal path and releases it; `failure`
// is pushed when the write fails.
void WriteBlob(const char* path, void** blob, long size, const char* failure)
{
    // The blob is released whether or not the write succeeds, so the caller's pointer is null
    // afterwards in both cases.
    if (!KgWriteFileBytes(path, *blob, size_t(size)))
        KtPushError(KtStr(failure));
    KgFreeImageBlob(blob);
}

// Builds an image from bottom-up samples by copying the rows in reverse order first. `map` and
// `type` describe the samples as ConstituteImage expects them, and `bytesPerPixel` must agree with
// both, since it alone sets the row stride. Returns null for empty input; the caller destroys the
// image.
Image* ConstituteRows(int width, int height, const char* map, StorageType type, const void* rows, size_t bytesPerPixel)
{
    if (width <= 0 || height <= 0 || !rows)
        return nullptr; // ImageMagick aborts on 0x0
    // The sizes are widened to size_t before multiplying, so a large image does not overflow int.
    // With height 3, source row 0 lands in row 2 of the copy, row 1 stays, and row 2 lands in row
    // 0.
    const size_t stride = size_t(width) * bytesPerPixel;
    std::vector<unsigned char> flipped(stride * size_t(height));
    const unsigned char* src = static_cast<const unsigned char*>(rows);
    for (size_t i = 0; i < size_t(height); ++i)
        memcpy(&flipped[(size_t(height) - 1 - i) * stride], src + i * stride, stride);
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image = ConstituteImage(size_t(width), size_t(height), map, type, flipped.data(), exception);
    DestroyExceptionInfo(exception);
    return image;
}

// Travels through the allocator's userData pointer, so that KgReadImageInto can offer a fixed
// buffer where KgReadImage expects an allocator. The capacity counts pixel words, not bytes.
struct IntoBuffer {
    uint32_t* buffer;
    long capacity;
};

// Allocates nothing: it hands out the caller's buffer when the image fits and null otherwise. On
// the ImageMagick path a refusal leaves two messages, this one with the numbers and then
// KgReadImage's general one.
uint32_t* AllocInto(int count, void* userData)
{
    IntoBuffer* into = static_cast<IntoBuffer*>(userData);
    if (count < 0 || count > into->capacity) {
        KtPushError("An image of %d pixels does not fit a buffer of %ld pixels.", count, into->capacity);
        return nullptr;
    }
    return into->buffer;
}

// Rounds a sample from 0 to 1 to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
// 255.5, cut to 255.
uint32_t Byte(float v) { return uint32_t(int(v * 255.0f + 0.5f)) & 0xFF; }

} // namespace

// The flag is a plain static set without a lock, so the first call must not race with another one.
// MagickFalse keeps the library from installing its own signal handlers, and the shutdown is left
// to process exit.
void KgStartImageMagick()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    MagickCoreGenesis("", MagickFalse);
    atexit([] { MagickCoreTerminus(); });
    // The library loads the texts of its messages at its first error, under
    // a lock that its error path takes again: out of memory, the load fails,
    // and the report of that failure waits on the lock for ever. They are
    // loaded while memory is there.
    ExceptionInfo* exception = AcquireExceptionInfo();
    GetLocaleInfo_("*", exception);
    DestroyExceptionInfo(exception);
}

// Loads the file itself and passes only its bytes on, which is why the name plays no part in
// choosing the format. PingBlob reads the attributes without the pixels, so an image obtained with
// `sizeOnly` is good for its columns and rows only.
Image* KgReadImageFile(const char* path, bool sizeOnly)
{
    KgStartImageMagick();
    if (strlen(path) > kMaxPathLength)
        return nullptr;
    std::vector<unsigned char> bytes;
    if (!ReadFileBytes(path, bytes))
        return nullptr;
    ImageInfo* info = AcquireImageInfo();
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image = sizeOnly ? PingBlob(info, bytes.data(), bytes.size(), exception)
                            : BlobToImage(info, bytes.data(), bytes.size(), exception);
    DestroyExceptionInfo(exception);
    DestroyImageInfo(info);
    // Guarantees that columns * rows * 4 fits a 32-bit int, so callers may multiply the sizes as
    // int. Dividing instead of multiplying keeps the test itself from overflowing, and the zero
    // test must come first because the last condition divides by columns. For 65536 columns, at
    // most 2147483647 / 65536 / 4 = 8191 rows pass.
    if (image
        && (image->columns == 0 || image->rows == 0 || image->columns > INT32_MAX / 4
            || image->rows > INT32_MAX / image->columns / 4)) {
        // No picture of the file has been split off yet, so the whole list is destroyed rather
        // than the first image alone.
        DestroyImageList(image);
        return nullptr;
    }
    // Only the first picture of a multi-image file is used.
    if (image && GetNextImageInList(image))
        DestroyImageList(SplitImageList(image));
    return image;
}

// A negative count is treated as 0. The result is then still a non-null pointer that needs
// delete[], so an empty image is not mistaken for a failed allocation.
uint32_t* KgAllocPixels(int count, void*) { return new uint32_t[size_t(count > 0 ? count : 0)]; }

// Opening truncates an existing file, so a failed write leaves a short file behind instead of the
// old contents.
bool KgWriteFileBytes(const char* path, const void* bytes, size_t size)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes, 1, size, f) == size;
    // fclose stands first so that the stream is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk, and fail, only at this point.
    return fclose(f) == 0 && ok;
}

Image* KgImageFromPixels(int width, int height, const uint32_t* pixels)
{
    KgStartImageMagick();
    if (width <= 0 || height <= 0 || !pixels)
        return nullptr; // ImageMagick aborts on 0x0
    // The cache is filled directly: ConstituteImage clears it, then imports
    // the map "ABGR" sample by sample from a copy turned upside down, at more
    // than twice the cost. Matte and depth are what it gives 8-bit samples
    // with alpha, so the files come out the same.
    Image* image = AcquireImage(nullptr);
    image->matte = MagickTrue;
    image->depth = 8;
    // With 16-bit quanta the step is 65535 / 255 = 257, so byte 255 becomes exactly 65535 and byte
    // 0 stays 0.
    const Quantum one = Quantum(QuantumRange / 255); // a sample's step
    ExceptionInfo* exception = AcquireExceptionInfo();
    // The size has to be set before rows can be queued; a failure here skips the loop and ends in
    // the common cleanup.
    bool ok = SetImageExtent(image, size_t(width), size_t(height)) != MagickFalse;
    for (int y = 0; ok && y < height; ++y) {
        PixelPacket* q = QueueAuthenticPixels(image, 0, y, size_t(width), 1, exception);
        if (!q) {
            ok = false;
            break;
        }
        // Row y counts from the top in ImageMagick and from the bottom in `pixels`: with height 4,
        // y = 0 takes source row 3.
        const uint32_t* row = pixels + size_t(height - 1 - y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = row[x];
            q[x].red = Quantum(one * (v >> 24));
            q[x].green = Quantum(one * (v >> 16 & 0xFF));
            q[x].blue = Quantum(one * (v >> 8 & 0xFF));
            // Opacity is the inverse of alpha in this library: alpha 255 gives opacity 0, and
            // alpha 0 gives the full QuantumRange.
            q[x].opacity = Quantum(QuantumRange - one * (v & 0xFF));
        }
        // The queued row belongs to the library's pixel cache, and its changes count only once
        // they are synced. A failed sync ends the loop through `ok`.
        ok = SyncAuthenticPixels(image, exception) != MagickFalse;
    }
    DestroyExceptionInfo(exception);
    // DestroyImage returns null, so a partly filled image is never returned.
    if (!ok)
        image = DestroyImage(image);
    return image;
}

namespace {

// The colour encoding of the image files; "Could not write image to file."
// pushed on failure.
void EncodeImageFile(
    void** blob, long* size, const char* format, int width, int height, int quality, const uint32_t* pixels)
{
    *blob = nullptr;
    *size = 0;
    Image* image = KgImageFromPixels(width, height, pixels);
    if (!image) {
        KtPushError("Could not write image to file.");
        return;
    }
    ImageInfo* info = CloneImageInfo(nullptr);
    info->colorspace = sRGBColorspace;
    info->dither = MagickFalse;
    info->type = TrueColorType;
    // Quality is unsigned in ImageMagick, so a negative value is raised to 0 instead of wrapping
    // to a huge one.
    info->quality = size_t(quality < 0 ? 0 : quality);
    SyncImageSettings(info, image);
    EncodeImage(info, image, format, blob, size);
    if (!*blob)
        KtPushError("Could not write image to file.");
    DestroyImage(image);
    DestroyImageInfo(info);
}

// "Could not write PNG image to file." pushed on failure.
void EncodeDepthPng(void** blob, long* size, int width, int height, const uint16_t* values, int bits)
{
    // ConstituteRows does not start the library itself, unlike KgImageFromPixels, so it has to
    // happen here.
    KgStartImageMagick();
    *blob = nullptr;
    *size = 0;
    // The 8-bit file holds each value's high byte: handing ImageMagick 16-bit
    // samples lets it round level q (q * 256) to q - 1.
    std::vector<unsigned char> high;
    // Only the 8-bit case needs the extra buffer; a value of 0x12FF is stored as 0x12, without
    // rounding.
    if (bits == 8 && width > 0 && height > 0 && values) {
        high.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < high.size(); ++i)
            high[i] = static_cast<unsigned char>(values[i] >> 8);
    }
    Image* image = bits == 8 ? ConstituteRows(width, height, "I", CharPixel, high.data(), 1)
                             : ConstituteRows(width, height, "I", ShortPixel, values, 2);
    if (!image) {
        KtPushError("Could not write PNG image to file.");
        return;
    }
    image->colors = 256;
    ImageInfo* info = CloneImageInfo(nullptr);
    // Fixed depth and grey colour type: left to itself the encoder drops to
    // fewer bits whenever that loses nothing (an empty frame became 1-bit).
    SetImageOption(info, "png:bit-depth", bits == 8 ? "8" : "16");
    // PNG colour type 0 is greyscale. It is forced for 16 bits only, because the 8-bit file goes
    // through the "PNG8" encoder, which writes a palette.
    if (bits != 8)
        SetImageOption(info, "png:color-type", "0");
    EncodeImage(info, image, bits == 8 ? "PNG8" : "PNG", blob, size);
    if (!*blob)
        KtPushError("Could not write PNG image to file.");
    DestroyImage(image);
    DestroyImageInfo(info);
}

// Indexed by writer code, so the order must follow the enum in the header. The two nulls are the
// depth codes 3 and 4, which the colour writers ignore.
const char* const kWriterFormats[] = {"SGI", "JPG", "PPM", nullptr, nullptr, "PNG24", "PNG32"};

} // namespace

// A null blob means that EncodeImageFile has already pushed its message, so nothing is added and
// the file at `path` is not touched.
void KgWriteImageFile(const char* format, const char* path, int width, int height, int quality, const uint32_t* pixels)
{
    void* blob;
    long size;
    EncodeImageFile(&blob, &size, format, width, height, quality, pixels);
    if (blob)
        WriteBlob(path, &blob, size, "Could not write image to file.");
}

void KgEncodeImage(void** blob, long* size, int width, int height, int quality, const uint32_t* pixels, int writerCode)
{
    *blob = nullptr;
    *size = 0;
    // The range is tested before the table is read. An unsupported code returns with a null blob
    // and no message, which makes KgWriteImage do nothing for it.
    if (writerCode < 0 || writerCode > kKgWritePng32 || !kWriterFormats[writerCode])
        return;
    EncodeImageFile(
        blob, size, kWriterFormats[writerCode], width, height, writerCode == kKgWriteJpeg ? quality : 100, pixels);
}

// Encodes completely before the file is opened, so an encoding failure leaves an existing file as
// it was.
void KgWriteImage(const char* path, int width, int height, int quality, const uint32_t* pixels, int writerCode)
{
    void* blob;
    long size;
    KgEncodeImage(&blob, &size, width, height, quality, pixels, writerCode);
    if (blob)
        WriteBlob(path, &blob, size, "Could not write image to file.");
}

void KgWriteSgi(const char* path, int width, int height, const uint32_t* pixels)
{
    KgWriteImage(path, width, height, 100, pixels, kKgWriteSgi);
}

void KgWritePpm(const char* path, int width, int height, const uint32_t* pixels)
{
    KgWriteImage(path, width, height, 100, pixels, kKgWritePpm);
}

void KgWriteDepthPng(const char* path, int width, int height, const uint16_t* values, int bits)
{
    void* blob;
    long size;
    EncodeDepthPng(&blob, &size, width, height, values, bits);
    if (blob)
        WriteBlob(path, &blob, size, "Could not write PNG image to file.");
}

// The blob is cleared first, so any code other than the two depth codes ends with null and size 0.
// The codes differ, so at most one of the encodings runs.
void KgEncodeDepthImage(void** blob, long* size, int width, int height, const uint16_t* values, int writerCode)
{
    *blob = nullptr;
    *size = 0;
    if (writerCode == kKgWriteDepth16)
        EncodeDepthPng(blob, size, width, height, values, 16);
    if (writerCode == kKgWriteDepth8)
        EncodeDepthPng(blob, size, width, height, values, 8);
}

// The unnamed parameter is the quality, accepted to match KgWriteImage but without effect, since
// PNG is lossless.
void KgWriteDepthImage(const char* path, int width, int height, int, const uint16_t* values, int writerCode)
{
    void* blob;
    long size;
    KgEncodeDepthImage(&blob, &size, width, height, values, writerCode);
    if (blob)
        WriteBlob(path, &blob, size, "Could not write PNG image to file.");
}

namespace {

// Shared by the JPEG and XPM encoders. Unlike EncodeImageFile it leaves colour space, dithering
// and image type at the library's defaults, and it sets the quality on the image instead of on the
// info.
void EncodeBlob(void** blob, long* size, const uint32_t* pixels, int width, int height, const char* format, int quality)
{
    Image* image = KgImageFromPixels(width, height, pixels);
    if (!image) {
        KtPushError("Unable to allocate image.");
        return;
    }
    ImageInfo* info = AcquireImageInfo();
    CopyMagickString(info->magick, format, MaxTextExtent);
    CopyMagickString(image->magick, format, MaxTextExtent);
    info->filename[0] = '\0';
    image->filename[0] = '\0';
    // A negative quality means "not given" and keeps the image's default; KgEncodeXpm passes -1
    // for this.
    if (quality >= 0)
        image->quality = size_t(quality);
    ExceptionInfo* exception = AcquireExceptionInfo();
    size_t length = 0;
    *blob = ImageToBlob(info, image, &length, exception);
    *size = *blob ? long(length) : 0;
    DestroyExceptionInfo(exception);
    DestroyImage(image);
    DestroyImageInfo(info);
}

} // namespace

void KgEncodeJpeg(void** blob, long* size, const uint32_t* pixels, int width, int height, int quality)
{
    EncodeBlob(blob, size, pixels, width, height, "JPEG", quality);
}

void KgEncodeXpm(void** blob, long* size, const uint32_t* pixels, int width, int height)
{
    EncodeBlob(blob, size, pixels, width, height, "XPM", -1);
}

// Blobs come from ImageMagick's allocator and must go back to it, not to free or delete[]. Nulling
// the caller's pointer makes a second call do nothing.
void KgFreeImageBlob(void** blob)
{
    if (*blob)
        RelinquishMagickMemory(*blob);
    *blob = nullptr;
}

// Both paths ask `allocator` for the result, so its owner and way of release depend on the
// allocator passed in. On the ImageMagick path `width` and `height` are written only at the very
// end, and a failure leaves them unchanged.
uint32_t* KgReadImage(const char* path, int& width, int& height, KgPixelAllocator allocator, void* userData)
{
    if (!KtCheckFileReadable(path))
        return nullptr;
    if (EndsWithIff(path)) {
        uint32_t* words = KgReadIffImage(path, width, height, allocator, userData);
        if (!words)
            KtPushError("Unable to read .iff image");
        return words;
    }
    Image* image = KgReadImageFile(path, false);
    if (!image) {
        KtPushError("Unable to open \"%s\".", path);
        return nullptr;
    }
    const int w = int(image->columns), h = int(image->rows);
    const bool grey = IsGrayImage(image, &image->exception) != MagickFalse;
    const bool matte = image->matte != MagickFalse;
    ExceptionInfo* exception = AcquireExceptionInfo();
    // The pointer refers to memory owned by the image, so the image may be destroyed only after
    // the last pixel is converted.
    const PixelPacket* p = GetVirtualPixels(image, 0, 0, image->columns, image->rows, exception);
    DestroyExceptionInfo(exception);
    if (!p) {
        KtPushError("Unable to read values from image \"%s\".", path);
        DestroyImage(image);
        return nullptr;
    }
    // The product fits int because KgReadImageFile refuses larger images.
    uint32_t* words = allocator(w * h, userData);
    if (!words) {
        KtPushError("Unable to allocate image.");
        DestroyImage(image);
        return nullptr;
    }
    // Maps 16-bit quanta to the range 0 to 1 that Byte expects: 65535 becomes 1 and then 255.
    const float scale = 1.0f / 65535.0f;
    for (int r = 0; r < h; ++r) {
        // Output row 0 is the bottom row, so it reads the last row of the image.
        const PixelPacket* row = p + size_t(h - 1 - r) * size_t(w);
        uint32_t* out = words + size_t(r) * size_t(w);
        for (int x = 0; x < w; ++x) {
            uint32_t red = Byte(float(row[x].red) * scale);
            uint32_t green = grey ? red : Byte(float(row[x].green) * scale);
            uint32_t blue = grey ? red : Byte(float(row[x].blue) * scale);
            // Opacity is turned back into alpha, reversing KgImageFromPixels. Without a matte
            // channel the pixel is fully opaque.
            uint32_t alpha = matte ? Byte(1.0f - float(row[x].opacity) * scale) : 255;
            out[x] = red << 24 | green << 16 | blue << 8 | alpha;
        }
    }
    DestroyImage(image);
    width = w;
    height = h;
    return words;
}

uint32_t* KgReadImage(const char* path, int& width, int& height)
{
    return KgReadImage(path, width, height, KgAllocPixels, nullptr);
}

uint32_t* KgReadImageInto(const char* path, int& width, int& height, uint32_t* buffer, long capacity)
{
    // The structure may live on the stack because the allocator is called only while KgReadImage
    // runs.
    IntoBuffer into {buffer, capacity};
    return KgReadImage(path, width, height, AllocInto, &into);
}

void KgReadImageSize(const char* path, int& width, int& height)
{
    if (!KtCheckFileReadable(path))
        return;
    if (EndsWithIff(path)) {
        // The IFF route decodes the complete image just to learn its size, so it costs as much as
        // reading it. Local sizes keep the caller's values intact if decoding fails.
        int w, h;
        uint32_t* words = KgReadIffImage(path, w, h, KgAllocPixels, nullptr);
        if (!words) {
            KtPushError("Unable to read .iff image");
            return;
        }
        delete[] words;
        width = w;
        height = h;
        return;
    }
    Image* image = KgReadImageFile(path, true);
    if (!image) {
        KtPushError("Unable to open \"%s\"", path);
        return;
    }
    width = int(image->columns);
    height = int(image->rows);
    DestroyImage(image);
}

// Source and destination must be different objects, because the destination's size and pixel
// pointer are replaced before the source pixels are read. Without source pixels only the
// destination's size is set.
void KgRotateImage(const KgImage& source, KgImage& destination, int rotation)
{
    if (rotation < 1 || rotation > 3)
        return;
    const int w = source.width, h = source.height;
    destination.width = rotation == 3 ? w : h;
    destination.height = rotation == 3 ? h : w;
    if (!source.pixels)
        return;
    destination.pixels = new uint32_t[size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0)];
    const int dw = destination.width;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = source.pixels[size_t(y) * size_t(w) + size_t(x)];
            int dx, dy;
            // In a source 3 wide and 2 high, the bottom right pixel (2, 0) goes to (1, 2) for
            // rotation 1, the top right of the 2 x 3 result. Rotation 2 sends the bottom left (0,
            // 0) to (0, 2), the top left, and rotation 3 sends it to (2, 1).
            if (rotation == 1) {
                dx = h - 1 - y, dy = x;
            } else if (rotation == 2) {
                dx = y, dy = w - 1 - x;
            } else {
                dx = w - 1 - x, dy = h - 1 - y;
            }
            destination.pixels[size_t(dy) * size_t(dw) + size_t(dx)] = v;
        }
}

namespace {

// `first` is 0 for the even rows and 1 for the odd ones. A height of 5 gives (5 + 1) / 2 = 3 even
// rows (0, 2, 4) and 5 / 2 = 2 odd rows (1, 3). `rows` is left alone when the allocator fails.
uint32_t* Field(
    int first, int& rows, const uint32_t* pixels, int width, int height, KgPixelAllocator allocator, void* userData)
{
    const int count = first == 0 ? (height + 1) / 2 : height / 2;
    uint32_t* out = allocator(count * width, userData);
    if (!out)
        return nullptr;
    for (int i = 0; i < count; ++i)
        memcpy(out + size_t(i) * size_t(width), pixels + size_t(first + 2 * i) * size_t(width), size_t(width) * 4);
    rows = count;
    return out;
}

} // namespace

uint32_t* KgGetEvenField(
    int& rows, const uint32_t* pixels, int width, int height, KgPixelAllocator allocator, void* userData)
{
    return Field(0, rows, pixels, width, height, allocator, userData);
}

uint32_t* KgGetEvenField(int& rows, const uint32_t* pixels, int width, int height)
{
    return Field(0, rows, pixels, width, height, KgAllocPixels, nullptr);
}

uint32_t* KgGetOddField(
    int& rows, const uint32_t* pixels, int width, int height, KgPixelAllocator allocator, void* userData)
{
    return Field(1, rows, pixels, width, height, allocator, userData);
}

uint32_t* KgGetOddField(int& rows, const uint32_t* pixels, int width, int height)
{
    return Field(1, rows, pixels, width, height, KgAllocPixels, nullptr);
}

// The curve is computed once for the 256 byte values and then looked up per channel, so pow does
// not run for each pixel. `gamma` must be above zero, as its reciprocal is the exponent; values
// above 1 brighten.
void KgApplyGamma(uint32_t* pixels, int width, int height, float gamma)
{
    int table[256];
    // Results are cut, not rounded: with gamma 2, byte 64 gives 255 * sqrt(64 / 255) = 127.7,
    // stored as 127.
    for (int i = 0; i < 256; ++i)
        table[i] = int(255.0 * std::pow(i / 255.0, 1.0 / double(gamma)));
    const size_t n = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = pixels[i];
        pixels[i] = uint32_t(table[v >> 24]) << 24 | uint32_t(table[v >> 16 & 0xFF]) << 16
            | uint32_t(table[v >> 8 & 0xFF]) << 8 | (v & 0xFF);
    }
}

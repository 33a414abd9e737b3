/*
 * Checks the image writers, encoders, readers and pixel operations against independent evidence.
 * Most tests build a small buffer of RGBA words or depths with row 0 at the bottom, pass it to a
 * writer, then inspect the file with ImageMagick's command-line tools or read it back. Because
 * files count rows from the top, expected values are looked up with the row flipped. Errors arrive
 * on the shared message list, which the fixture empties before each test and TakeMessages empties
 * at each check, so a check covers only the calls since the previous one.
 */
#include "graphics/image.h"

#include <gtest/gtest.h>
#include <magick/MagickCore.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/graphics/image_helpers.h"

namespace {

// A pattern whose every pixel differs; row 0 is the bottom row.
std::vector<uint32_t> Pattern(int w, int h, bool varyAlpha)
{
    std::vector<uint32_t> p(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red steps with x and green with y, so mirrored, flipped or channel-swapped output
            // gives other numbers. Red sits in the top byte and alpha in the lowest: pixel (1, 0)
            // with varying alpha is 50, 20, 190, 225, or 0x3214BEE1.
            uint32_t r = 10 + 40 * x, g = 20 + 50 * y, b = 200 - 10 * x - 20 * y;
            uint32_t a = varyAlpha ? 255 - 30 * x - 40 * y : 255;
            p[size_t(y * w + x)] = r << 24 | g << 16 | b << 8 | a;
        }
    return p;
}

std::string Identify(const std::string& path) { return RunProgram({"identify", "-verbose", path}); }

// Channel values of the file's pixel (x, y), y counted from the top, scaled
// to 0..scale (alpha 255 or 65535 when opaque).
std::vector<long> Probe(const std::string& path, int x, int y, int scale = 255)
{
    std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    std::string s = std::to_string(scale);
    std::string format;
    for (const char* c : {".r", ".g", ".b", ".a"})
        format += "%[fx:round(" + s + "*" + at + c + ")] ";
    // The "[0]" limits identify to the first image in the file, so one set of channels is printed.
    std::string out = RunProgram({"identify", "-format", format, path + "[0]"});
    std::vector<long> values;
    for (const char* p = out.c_str(); *p;) {
        char* end;
        long v = strtol(p, &end, 10);
        // strtol leaves `end` at its start when no number follows, as with the space that ends the
        // format; without this exit the loop would not advance.
        if (end == p)
            break;
        values.push_back(v);
        p = end;
    }
    return values;
}

// Splits a word into the order in which Probe prints channels, so the two lists compare directly:
// 0x3214BEE1 gives 50, 20, 190, 225.
std::vector<long> Channels(uint32_t word)
{
    return {long(word >> 24), long(word >> 16 & 0xFF), long(word >> 8 & 0xFF), long(word & 0xFF)};
}

class ImageTest : public ::testing::Test {
protected:
    // The message list is global, so leftovers from an earlier test would otherwise spoil the
    // first check.
    void SetUp() override { TakeMessages(); }
    ScratchDir dir_;
};

TEST_F(ImageTest, ColourCodesWriteTheirFormatsBottomRowFirst)
{
    struct Case {
        int code;
        const char* name;
        const char* format;
        std::vector<std::string> details;
        // Says whether the pattern varies its alpha. Formats without alpha get an opaque pattern,
        // because Probe reports 255 for them and the comparison covers all four channels.
        bool alpha;
    } cases[] = {
        {kKgWriteSgi, "out.sgi", "Format: SGI", {"Depth: 8-bit"}, false},
        {kKgWritePpm, "out.ppm", "Format: PPM", {"Depth: 8-bit"}, false},
        {kKgWritePng24, "out.png", "Format: PNG", {"png:IHDR.color-type-orig: 2", "png:IHDR.bit-depth-orig: 8"}, false},
        {kKgWritePng32, "out32.png", "Format: PNG", {"png:IHDR.color-type-orig: 6", "png:IHDR.bit-depth-orig: 8"},
            true},
    };
    const int w = 4, h = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels = Pattern(w, h, c.alpha);
        std::string path = dir_.file(c.name);
        KgWriteImage(path.c_str(), w, h, 30, pixels.data(), c.code);
        EXPECT_TRUE(TakeMessages().empty());
        std::string info = Identify(path);
        EXPECT_NE(info.find(c.format), std::string::npos) << info;
        EXPECT_NE(info.find("Geometry: 4x3+0+0"), std::string::npos);
        for (const std::string& d : c.details)
            EXPECT_NE(info.find(d), std::string::npos) << d;
        // The four corners catch a flip or mirror in either direction, and (1, 1) adds an inner
        // pixel.
        for (auto [x, y] : {std::pair {0, 0}, {3, 0}, {1, 1}, {0, 2}, {3, 2}}) {
            // Row y from the top is buffer row h - 1 - y: for (0, 0) with h = 3 that is row 2,
            // index 8.
            std::vector<long> want = Channels(pixels[size_t((h - 1 - y) * w + x)]);
            EXPECT_EQ(Probe(path, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(ImageTest, JpegUsesTheCallersQualityAndItsPrefixNotTheExtension)
{
    // Top half white and bottom half black in the file: rows 0-7 of the buffer
    // are black.
    const int w = 16, h = 16;
    // Opaque black, since the lowest byte is alpha.
    std::vector<uint32_t> pixels(size_t(w * h), 0x000000FF);
    for (int i = w * h / 2; i < w * h; ++i)
        pixels[size_t(i)] = 0xFFFFFFFF;
    // The extension disagrees with the code on purpose: the file must still come out as JPEG.
    std::string path = dir_.file("frame.png");
    KgWriteImage(path.c_str(), w, h, 37, pixels.data(), kKgWriteJpeg);
    std::string info = Identify(path);
    EXPECT_NE(info.find("Format: JPEG"), std::string::npos);
    EXPECT_NE(info.find("Quality: 37"), std::string::npos);
    // Bounds instead of exact values, because JPEG is lossy; rows 2 and 13 also keep clear of the
    // edge between rows 7 and 8.
    EXPECT_GT(Probe(path, 8, 2)[0], 240);
    EXPECT_LT(Probe(path, 8, 13)[0], 15);
    // The reverse mismatch: a .jpg name with the PPM code must give a PPM.
    std::string other = dir_.file("hundred.jpg");
    KgWriteImage(other.c_str(), w, h, 37, pixels.data(), kKgWritePpm);
    EXPECT_NE(Identify(other).find("Format: PPM"), std::string::npos);
}

TEST_F(ImageTest, DepthCodesWriteGreyPngs)
{
    const int w = 3, h = 2;
    std::vector<uint16_t> values = {0, 1000, 65535, 32768, 257 * 9, 12345}; // bottom row first
    std::string deep = dir_.file("depth16.png"), flat = dir_.file("depth8.png");
    KgWriteDepthImage(deep.c_str(), w, h, 50, values.data(), kKgWriteDepth16);
    KgWriteDepthImage(flat.c_str(), w, h, 50, values.data(), kKgWriteDepth8);
    EXPECT_TRUE(TakeMessages().empty());
    std::string info = Identify(deep);
    EXPECT_NE(info.find("Format: PNG"), std::string::npos);
    // In PNG, colour type 0 is greyscale and type 3, expected of the 8-bit file below, is a
    // palette.
    EXPECT_NE(info.find("png:IHDR.color-type-orig: 0"), std::string::npos) << info;
    EXPECT_NE(info.find("png:IHDR.bit-depth-orig: 16"), std::string::npos);
    for (int i = 0; i < w * h; ++i) {
        // Index 0 maps to the file's (0, 1), index 5 to (2, 0).
        int x = i % w, yTop = h - 1 - i / w;
        EXPECT_EQ(Probe(deep, x, yTop, 65535)[0], values[size_t(i)]) << i;
    }
    info = Identify(flat);
    EXPECT_NE(info.find("png:IHDR.bit-depth-orig: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("png:IHDR.color-type-orig: 3"), std::string::npos);
    EXPECT_EQ(Probe(flat, 2, 1)[0], 255); // 65535, bottom row
    // 257 x 9 is 0x0909, so its high byte is 9; index 4 lands at x = 1 in the top row.
    EXPECT_EQ(Probe(flat, 1, 0)[0], 9); // 257 x 9, top row
}

// ImageMagick lowers a PNG's depth whenever it loses nothing by it, so an
// empty frame (all 65535), a black one, two levels or multiples of 257 came
// out 1- or 8-bit.
TEST_F(ImageTest, DepthPngsStaySixteenBitGreyWhateverTheirValues)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> values;
    };
    const Case cases[] = {
        {"all 65535", {65535, 65535, 65535, 65535}},
        {"all 0", {0, 0, 0, 0}},
        {"two levels", {0, 65535, 65535, 0}},
        {"multiples of 257", {257, 514, 65535, 0}},
        {"one pixel", {12345}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single value makes a 1 x 1 image; the sets of four make 2 x 2.
        const int w = c.values.size() == 1 ? 1 : 2, h = int(c.values.size()) / w;
        // All cases share one path, so each write must also replace the file before it.
        std::string path = dir_.file("constant.png");
        KgWriteDepthImage(path.c_str(), w, h, 100, c.values.data(), kKgWriteDepth16);
        EXPECT_TRUE(TakeMessages().empty());
        std::string info = Identify(path);
        EXPECT_NE(info.find("png:IHDR.bit-depth-orig: 16"), std::string::npos) << info;
        EXPECT_NE(info.find("png:IHDR.color-type-orig: 0"), std::string::npos) << info;
        for (int i = 0; i < w * h; ++i)
            EXPECT_EQ(Probe(path, i % w, h - 1 - i / w, 65535)[0], c.values[size_t(i)]) << i;
    }
}

// The 8-bit writer let ImageMagick scale q * 256 to q - 1; the file holds
// the high byte of every value, exactly.
TEST_F(ImageTest, EightBitDepthPngsHoldTheHighByte)
{
    std::vector<uint16_t> values;
    // One value for each possible high byte, with a low byte of zero, where any scaling that
    // rounds down would show.
    for (int q = 0; q < 256; ++q)
        values.push_back(uint16_t(q * 256));
    values.push_back(65535);
    values.push_back(257 * 9);
    // Tells truncation from rounding: the high byte is 18, while 4863 / 257 is about 18.9 and
    // would round to 19.
    values.push_back(0x12ff);
    // A single row makes the file order equal the buffer order, so no flip is needed below.
    const int w = int(values.size()), h = 1;
    std::string path = dir_.file("levels.png");
    KgWriteDepthImage(path.c_str(), w, h, 100, values.data(), kKgWriteDepth8);
    EXPECT_TRUE(TakeMessages().empty());
    std::string info = Identify(path);
    EXPECT_NE(info.find("png:IHDR.bit-depth-orig: 8"), std::string::npos) << info;
    // Raw grey output has no header and one byte per pixel, so its length must equal the number of
    // values.
    std::string raw = RunProgram({"convert", path, "-depth", "8", "gray:-"});
    ASSERT_EQ(raw.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(int(static_cast<unsigned char>(raw[i])), values[i] >> 8) << i;
    // A frame of one level is still that level.
    std::vector<uint16_t> flat(6, 7 * 256);
    KgWriteDepthImage(path.c_str(), 3, 2, 100, flat.data(), kKgWriteDepth8);
    raw = RunProgram({"convert", path, "-depth", "8", "gray:-"});
    // 7 x 256 has the high byte 7, repeated for the 3 x 2 pixels.
    EXPECT_EQ(raw, std::string(6, '\7'));
    info = Identify(path);
    EXPECT_NE(info.find("png:IHDR.bit-depth-orig: 8"), std::string::npos) << info;
}

TEST_F(ImageTest, OtherCodesWriteNothing)
{
    std::vector<uint32_t> pixels = Pattern(2, 2, false);
    std::vector<uint16_t> depth(4, 7);
    // Each code has a file name of its own, so a file found there can only come from that call.
    for (int code : {3, 4, 7, 100, -1}) {
        std::string path = dir_.file("colour" + std::to_string(code));
        KgWriteImage(path.c_str(), 2, 2, 90, pixels.data(), code);
        // access returns 0 when the path exists, so any other result means that no file was made.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << code;
    }
    for (int code : {0, 1, 2, 5, 6, -3}) {
        std::string path = dir_.file("depth" + std::to_string(code));
        KgWriteDepthImage(path.c_str(), 2, 2, 90, depth.data(), code);
        EXPECT_NE(access(path.c_str(), F_OK), 0) << code;
    }
    // One check after both loops is enough to show that unknown codes are ignored without a
    // message.
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ImageTest, FailedWritesAreReported)
{
    std::vector<uint32_t> pixels = Pattern(2, 2, false);
    std::vector<uint16_t> depth(4, 7);
    std::string missing = dir_.file("no/such/dir/out.png");
    // The parent directories were not created, so opening the file fails although the image itself
    // is valid. The list is taken after each call to tie one message to one failure.
    KgWriteImage(missing.c_str(), 2, 2, 90, pixels.data(), kKgWritePng24);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Could not write image to file."});
    KgWriteDepthImage(missing.c_str(), 2, 2, 90, depth.data(), kKgWriteDepth16);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Could not write PNG image to file."});
    // Empty images are refused before ImageMagick sees them.
    KgWriteImage(dir_.file("empty.png").c_str(), 0, 0, 90, pixels.data(), kKgWritePng32);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Could not write image to file."});
    KgWriteDepthImage(dir_.file("empty.png").c_str(), 5, 0, 90, depth.data(), kKgWriteDepth8);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Could not write PNG image to file."});
    // This address is only compared, never followed: had the call stored anything in `blob`, even
    // null, the last check would fail.
    void* blob = reinterpret_cast<void*>(1);
    long size = 5;
    KgEncodeJpeg(&blob, &size, pixels.data(), 0, 2, 90);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Unable to allocate image."});
    EXPECT_EQ(blob, reinterpret_cast<void*>(1)); // left as the caller set it
}

TEST_F(ImageTest, EncodedImagesAreTheBytesTheWritersWrite)
{
    const int w = 5, h = 4;
    std::vector<uint32_t> pixels = Pattern(w, h, true);
    std::vector<uint16_t> depth(size_t(w * h));
    // The largest value is 19 x 3001 = 57019, so nothing wraps in 16 bits and all depths differ.
    for (size_t i = 0; i < depth.size(); ++i)
        depth[i] = uint16_t(i * 3001);
    struct Case {
        int code;
        bool isDepth;
    } cases[] = {{kKgWriteSgi, false}, {kKgWriteJpeg, false}, {kKgWritePpm, false}, {kKgWritePng24, false},
        {kKgWritePng32, false}, {kKgWriteDepth16, true}, {kKgWriteDepth8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The name has no extension, so the format can come only from the code.
        std::string path = dir_.file("out" + std::to_string(c.code));
        void* blob = nullptr;
        long size = 0;
        if (c.isDepth) {
            KgWriteDepthImage(path.c_str(), w, h, 40, depth.data(), c.code);
            KgEncodeDepthImage(&blob, &size, w, h, depth.data(), c.code);
        } else {
            // Writer and encoder must get the same quality, or the JPEG bytes would differ.
            KgWriteImage(path.c_str(), w, h, 40, pixels.data(), c.code);
            KgEncodeImage(&blob, &size, w, h, 40, pixels.data(), c.code);
        }
        EXPECT_TRUE(TakeMessages().empty());
        // Asserted before the copy below, which reads through the pointer.
        ASSERT_NE(blob, nullptr);
        const unsigned char* bytes = static_cast<const unsigned char*>(blob);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + size), ReadBytes(path));
        // The blob belongs to the caller and is released once its bytes have been compared.
        KgFreeImageBlob(&blob);
    }
    // Codes that write nothing and images that cannot be made.
    void* blob = nullptr;
    long size = 0;
    // Each encoder is given a code of the other kind, which it ignores silently; a valid code with
    // a zero dimension, further down, is reported instead.
    KgEncodeImage(&blob, &size, w, h, 40, pixels.data(), kKgWriteDepth16);
    KgEncodeDepthImage(&blob, &size, w, h, depth.data(), kKgWritePng24);
    EXPECT_TRUE(TakeMessages().empty());
    KgEncodeImage(&blob, &size, 0, h, 40, pixels.data(), kKgWritePng24);
    KgEncodeDepthImage(&blob, &size, w, 0, depth.data(), kKgWriteDepth16);
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {"Could not write image to file.", "Could not write PNG image to file."}));
    // Holds across all four calls above: neither the ignored codes nor the failures touch the
    // caller's variables.
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(ImageTest, ImageFromPixelsIsTheImageConstituteImageMakes)
{
    // The image is filled directly instead of through ConstituteImage; both
    // must encode to the same bytes.
    const int w = 7, h = 3;
    std::vector<uint32_t> pixels = Pattern(w, h, true);
    std::vector<uint32_t> topDown;
    // ConstituteImage expects the top row first, so the rows are copied in reverse order; the
    // pixels within a row keep theirs.
    for (int y = h - 1; y >= 0; --y)
        topDown.insert(topDown.end(), pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
    ExceptionInfo* exception = AcquireExceptionInfo();
    // On a little-endian machine the lowest byte of a word comes first in memory, so a word with
    // red on top reads as alpha, blue, green, red.
    Image* constituted = ConstituteImage(size_t(w), size_t(h), "ABGR", CharPixel, topDown.data(), exception);
    Image* filled = KgImageFromPixels(w, h, pixels.data());
    ASSERT_NE(constituted, nullptr);
    ASSERT_NE(filled, nullptr);
    // Encoders consult these fields as well as the pixels, so a difference here could change the
    // output even with equal colours.
    EXPECT_EQ(filled->matte, constituted->matte);
    EXPECT_EQ(filled->depth, constituted->depth);
    EXPECT_EQ(filled->colorspace, constituted->colorspace);
    EXPECT_EQ(filled->storage_class, constituted->storage_class);
    const PixelPacket* a = GetVirtualPixels(constituted, 0, 0, size_t(w), size_t(h), exception);
    const PixelPacket* b = GetVirtualPixels(filled, 0, 0, size_t(w), size_t(h), exception);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(memcmp(a, b, sizeof(PixelPacket) * size_t(w * h)), 0);
    // The same two images are encoded again for each format, with and without a lossless path, to
    // catch differences that a single encoder would hide.
    for (const char* format : {"PNG", "PNG24", "SGI", "PPM", "JPEG", "XPM"}) {
        SCOPED_TRACE(format);
        std::vector<unsigned char> encoded[2];
        Image* images[2] = {constituted, filled};
        for (int i = 0; i < 2; ++i) {
            ImageInfo* info = AcquireImageInfo();
            CopyMagickString(info->magick, format, MaxTextExtent);
            // The format is set on both the info and the image, and overwritten on each turn, so
            // that the previous format does not carry over.
            CopyMagickString(images[i]->magick, format, MaxTextExtent);
            size_t length = 0;
            void* blob = ImageToBlob(info, images[i], &length, exception);
            ASSERT_NE(blob, nullptr);
            encoded[i].assign(static_cast<unsigned char*>(blob), static_cast<unsigned char*>(blob) + length);
            // ImageToBlob hands its memory to the caller; the bytes were copied into `encoded`
            // just before, so it can go now.
            RelinquishMagickMemory(blob);
            DestroyImageInfo(info);
        }
        EXPECT_EQ(encoded[0], encoded[1]);
    }
    DestroyImage(constituted);
    DestroyImage(filled);
    DestroyExceptionInfo(exception);
}

TEST_F(ImageTest, NamesAreNeverParsedByImageMagick)
{
    // The working directory belongs to the whole process, so it is kept here and restored after
    // the loop.
    std::string cwd = std::filesystem::current_path();
    std::vector<uint32_t> pixels = Pattern(3, 2, false);
    // The names must be passed bare: behind a directory path, a leading "|" or "png:" would no
    // longer stand at the start.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // To ImageMagick these mean, in turn, a command to run, a format prefix, a size in brackets,
    // another prefix and a scene number; here each must be just a file name.
    const char* names[] = {"|touch pwned", "png:x.jpg", "a[1x1].png", "gif:b", "%d.png"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        KgWriteImage(name, 3, 2, 90, pixels.data(), kKgWritePng32);
        EXPECT_TRUE(TakeMessages().empty());
        ASSERT_EQ(access(name, F_OK), 0);
        int w = 0, h = 0;
        uint32_t* back = KgReadImage(name, w, h);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        // An exact match is possible because PNG is lossless and the reader returns rows bottom
        // first, like the pattern.
        EXPECT_EQ(std::vector<uint32_t>(back, back + 6), pixels);
        delete[] back;
        w = h = 0;
        KgReadImageSize(name, w, h);
        // Checks both sizes at once: 3 x 10 + 2 = 32.
        EXPECT_EQ(w * 10 + h, 32);
    }
    // This file would exist if the first name had been run as a command.
    EXPECT_NE(access("pwned", F_OK), 0);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // Names too long for any file system are refused, not cut.
    std::string longName = dir_.file(std::string(5000, 'a'));
    int w = -1, h = -1;
    EXPECT_EQ(KgReadImage(longName.c_str(), w, h), nullptr);
    EXPECT_FALSE(TakeMessages().empty());
    // The width still holds its starting value, so a refused read leaves it alone.
    EXPECT_EQ(w, -1);
}

TEST_F(ImageTest, ReadsComponentsAndSamplesBottomUp)
{
    struct Case {
        const char* name;
        std::string header;
        std::vector<uint16_t> samples; // top row first
        bool wide;
        // Grey is copied to red, green and blue, and alpha is FF where the file has none. For
        // 16-bit input 32768 becomes 0x80 and 257 x 7 becomes 0x07; both are in the top row and so
        // come last.
        std::vector<uint32_t> words; // bottom row first
    } cases[] = {
        {"grey16.pgm", "P5 2 2 65535\n", {32768, 257 * 7, 0, 65535}, true,
            {0x000000FF, 0xFFFFFFFF, 0x808080FF, 0x070707FF}},
        {"grey-alpha.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
            {40, 128, 200, 255}, false, {0x28282880, 0xC8C8C8FF}},
        {"rgb.ppm", "P6 1 2 255\n", {1, 2, 3, 4, 5, 6}, false, {0x040506FF, 0x010203FF}},
        {"rgba.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {9, 8, 7, 6}, false,
            {0x09080706}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteNetpbm(dir_, c.name, c.header, c.samples, c.wide);
        int w = 0, h = 0;
        uint32_t* words = KgReadImage(path.c_str(), w, h);
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(words, words + w * h), c.words);
        delete[] words;
    }
}

TEST_F(ImageTest, ReadIntoChecksTheCapacity)
{
    std::vector<uint32_t> pixels = Pattern(4, 3, true);
    std::string path = dir_.file("in.png");
    KgWriteImage(path.c_str(), 4, 3, 90, pixels.data(), kKgWritePng32);
    int w = 0, h = 0;
    KgReadImageSize(path.c_str(), w, h);
    ASSERT_EQ(w * h, 12);
    // One entry more than the 12 pixels, filled with a marker that reveals a write past the end.
    std::vector<uint32_t> buffer(13, 0xDEADBEEF);
    int rw = -1, rh = -1;
    // One pixel short: the call must fail before it changes the sizes or the buffer, as the marker
    // in buffer[0] shows.
    EXPECT_EQ(KgReadImageInto(path.c_str(), rw, rh, buffer.data(), 11), nullptr);
    EXPECT_EQ(TakeMessages(),
        (std::vector<std::string> {
            "An image of 12 pixels does not fit a buffer of 11 pixels.", "Unable to allocate image."}));
    EXPECT_EQ(rw, -1);
    EXPECT_EQ(buffer[0], 0xDEADBEEF);
    // An exact fit is accepted, and the result is the caller's own buffer, so there is nothing to
    // delete.
    EXPECT_EQ(KgReadImageInto(path.c_str(), rw, rh, buffer.data(), 12), buffer.data());
    EXPECT_EQ(std::vector<uint32_t>(buffer.begin(), buffer.begin() + 12), pixels);
    EXPECT_EQ(buffer[12], 0xDEADBEEF);
}

TEST_F(ImageTest, ReadFailuresKeepTheSizes)
{
    std::string garbage = dir_.file("garbage.png");
    WriteBytes(garbage, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    int w = -1, h = -1;
    EXPECT_EQ(KgReadImage(garbage.c_str(), w, h), nullptr);
    // The two readers' texts differ only in the final period, which the exact comparisons keep
    // apart.
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Unable to open \"" + garbage + "\"."});
    KgReadImageSize(garbage.c_str(), w, h);
    EXPECT_EQ(TakeMessages(), std::vector<std::string> {"Unable to open \"" + garbage + "\""});
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // A missing file gives the file check's messages only.
    EXPECT_EQ(KgReadImage(dir_.file("none.png").c_str(), w, h), nullptr);
    std::vector<std::string> messages = TakeMessages();
    ASSERT_FALSE(messages.empty());
    // Only the first text is fixed; the number of messages that follow is left open.
    EXPECT_EQ(messages[0], "File does not exist.");
}

TEST_F(ImageTest, IffNamesGoToTheIffReader)
{
    // An IFF name that holds a PNG fails in the IFF reader; the same bytes under
    // ".IFF" or ".iff.gz" are decoded by contents.
    std::vector<uint32_t> pixels = Pattern(2, 2, false);
    std::string png = dir_.file("x.png");
    KgWriteImage(png.c_str(), 2, 2, 90, pixels.data(), kKgWritePng24);
    std::vector<unsigned char> bytes = ReadBytes(png);
    // Only the lower-case name that ends in .iff is expected to reach the IFF reader.
    for (const char* name : {"a.iff", "b.IFF", "c.iff.gz"}) {
        SCOPED_TRACE(name);
        std::string path = dir_.file(name);
        WriteBytes(path, bytes);
        int w = 0, h = 0;
        // The IFF reader's complaint goes to stderr, not to the message list, so both are checked.
        testing::internal::CaptureStderr();
        uint32_t* words = KgReadImage(path.c_str(), w, h);
        std::string err = testing::internal::GetCapturedStderr();
        bool iff = std::string(name) == "a.iff";
        EXPECT_EQ(words == nullptr, iff);
        EXPECT_EQ(err.find("could not read iff header") != std::string::npos, iff);
        EXPECT_EQ(
            TakeMessages(), iff ? std::vector<std::string> {"Unable to read .iff image"} : std::vector<std::string> {});
        // For "a.iff" the pointer is null, which delete[] accepts.
        delete[] words;
    }
}

TEST_F(ImageTest, Blobs)
{
    std::vector<uint32_t> pixels = Pattern(4, 3, false);
    void* blob = nullptr;
    long size = 0;
    KgEncodeJpeg(&blob, &size, pixels.data(), 4, 3, 80);
    ASSERT_NE(blob, nullptr);
    ASSERT_GT(size, 2);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(static_cast<unsigned char*>(blob)[0], 0xFF);
    EXPECT_EQ(static_cast<unsigned char*>(blob)[1], 0xD8);
    KgFreeImageBlob(&blob);
    // Freeing also resets the pointer, so the null check after the next encoder cannot pass on the
    // old blob.
    EXPECT_EQ(blob, nullptr);
    KgEncodeXpm(&blob, &size, pixels.data(), 4, 3);
    ASSERT_NE(blob, nullptr);
    std::string xpm(static_cast<char*>(blob), size_t(size));
    EXPECT_EQ(xpm.rfind("/* XPM */", 0), 0u);
    // The XPM values string begins with width and height, here 4 and 3.
    EXPECT_NE(xpm.find("\"4 3 "), std::string::npos);
    KgFreeImageBlob(&blob);
}

TEST(PixelOperations, Rotation)
{
    // 3 x 2, row 0 at the bottom: a b c / d e f on top.
    std::vector<uint32_t> src = {'a', 'b', 'c', 'd', 'e', 'f'};
    KgImage in {3, 2, src.data()};
    // With row 0 at the bottom, rotation 1 is a quarter turn counterclockwise, 2 a quarter turn
    // clockwise and 3 a half turn. For 1, the right column c, f becomes the top row f, c, the last
    // two entries; quarter turns swap width and height.
    struct Case {
        int rotation, width, height;
        std::vector<uint32_t> out;
    } cases[] = {
        {1, 2, 3, {'d', 'a', 'e', 'b', 'f', 'c'}},
        {2, 2, 3, {'c', 'f', 'b', 'e', 'a', 'd'}},
        {3, 3, 2, {'f', 'e', 'd', 'c', 'b', 'a'}},
    };
    for (const Case& c : cases) {
        KgImage out;
        KgRotateImage(in, out, c.rotation);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        ASSERT_NE(out.pixels, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(out.pixels, out.pixels + 6), c.out) << c.rotation;
        delete[] out.pixels;
    }
    // The odd size 7 x 9 acts as a marker: a rotation code outside 1 to 3 must leave the output as
    // it was.
    KgImage untouched {7, 9, nullptr};
    KgRotateImage(in, untouched, 4);
    EXPECT_EQ(untouched.width, 7);
    EXPECT_EQ(untouched.pixels, nullptr);
    KgImage sizeOnly;
    // Without source pixels only the rotated size is worked out, and no pixel array is made.
    KgRotateImage(KgImage {3, 2, nullptr}, sizeOnly, 1);
    EXPECT_EQ(sizeOnly.width, 2);
    EXPECT_EQ(sizeOnly.pixels, nullptr);
}

TEST(PixelOperations, Fields)
{
    std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; // 2 x 5
    int rows = -1;
    uint32_t* even = KgGetEvenField(rows, src.data(), 2, 5);
    // Rows 0, 2 and 4 make the even field, so an odd height gives it the extra row; rows 1 and 3
    // make the odd field.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(std::vector<uint32_t>(even, even + 6), (std::vector<uint32_t> {1, 2, 5, 6, 9, 10}));
    delete[] even;
    uint32_t* odd = KgGetOddField(rows, src.data(), 2, 5);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(std::vector<uint32_t>(odd, odd + 4), (std::vector<uint32_t> {3, 4, 7, 8}));
    delete[] odd;
    // A lone row is row 0: the odd field is empty and the even field holds that row.
    odd = KgGetOddField(rows, src.data(), 2, 1);
    EXPECT_EQ(rows, 0);
    delete[] odd;
    even = KgGetEvenField(rows, src.data(), 2, 1);
    EXPECT_EQ(rows, 1);
    delete[] even;
    rows = -1;
    // Stands in for the allocator and yields no memory: the function must return null and leave
    // `rows` at -1.
    auto refuse = [](int, void*) -> uint32_t* { return nullptr; };
    EXPECT_EQ(KgGetEvenField(rows, src.data(), 2, 5, refuse, nullptr), nullptr);
    EXPECT_EQ(rows, -1);
}

TEST(PixelOperations, Gamma)
{
    std::vector<uint32_t> p = {0x014080FF, 0x00FF0033};
    KgApplyGamma(p.data(), 2, 1, 2.2f);
    // Each colour channel becomes 255 x (v / 255)^(1 / 2.2) with the fraction dropped: 1 gives
    // 20.5 and so 20, 64 gives 136 and 128 gives 186.
    EXPECT_EQ(p[0], uint32_t(20u << 24 | 136u << 16 | 186u << 8 | 0xFF));
    // 0 and 255 map to themselves, and the alpha of 0x33 shows that gamma skips that byte.
    EXPECT_EQ(p[1], 0x00FF0033u);
    std::vector<uint32_t> same = {0x12345678};
    KgApplyGamma(same.data(), 1, 1, 1.0f);
    EXPECT_EQ(same[0], 0x12345678u);
}

} // namespace

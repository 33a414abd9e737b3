/*
 * Tests the IFF image reader against files built in memory. An IffSpec describes an image, MakeIff
 * turns it into nested chunks with the help of TileData and Rle, and the fixture writes the bytes
 * to a scratch file for the reader to open. Sample computes each channel value from its position,
 * so the encoder and ExpectedWord agree without stored images. Further tests feed damaged or cut
 * files, hand-made run-length codes and a header from IffWriteHeader, and check the size
 * arithmetic of ImageDescription.
 */
#include "graphics/iff_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/graphics/image_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the highest byte first, the byte order of the numbers in the file.
void PutU32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
void PutU16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void PutTag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
// Appends tag, size and data. A size other than UINT32_MAX is written in place of the real one,
// which lets a chunk lie about its length.
void PutChunk(Bytes& b, const char* tag, const Bytes& data, uint32_t size = UINT32_MAX)
{
    PutTag(b, tag);
    PutU32(b, size == UINT32_MAX ? uint32_t(data.size()) : size);
    b.insert(b.end(), data.begin(), data.end());
    // Padding is not part of the written size: "Ann" is stored with size 3 and one zero after it.
    // The test is on the length of the whole buffer, so chunks must start at a multiple of 4 in
    // it.
    while (b.size() % 4)
        b.push_back(0);
}

// Channel value of an image pixel: distinct per run of `run` columns, row and
// channel (runs make run-length data smaller than plain data).
unsigned Sample(int x, int y, int c, int bits, int run = 1)
{
    // Reduced to one byte, so values repeat after 256; x / run keeps the value equal over run
    // neighbouring columns.
    unsigned v = unsigned(x / run * 37 + y * 11 + c * 71) & 0xFF;
    // The low byte always differs from the high one, so swapped bytes show up: 0x25 becomes
    // 0x257F.
    return bits == 16 ? v << 8 | (v ^ 0x5A) : v;
}

// Run-length codes one byte plane: repeats for runs of two or more, literals
// otherwise.
Bytes Rle(const Bytes& plane)
{
    Bytes out;
    size_t i = 0;
    while (i < plane.size()) {
        size_t run = 1;
        // A run ends at 128 because its length minus one has to fit in the 7 bits below the repeat
        // flag.
        while (i + run < plane.size() && run < 128 && plane[i + run] == plane[i])
            ++run;
        if (run >= 2) {
            // Four equal bytes 0x41 become 0x83 0x41.
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.push_back(plane[i]);
            i += run;
            continue;
        }
        size_t n = 1;
        // A literal stops just before two equal bytes, so that they can start a repeat. For 9, 7,
        // 7 it holds only the 9, giving 00 09 and then 81 07.
        while (i + n < plane.size() && n < 128 && !(i + n + 1 < plane.size() && plane[i + n] == plane[i + n + 1]))
            ++n;
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), plane.begin() + long(i), plane.begin() + long(i + n));
        i += n;
    }
    return out;
}

struct Tile {
    // Both corners belong to the tile: {0, 0, 3, 2} covers 4 columns and 3 rows.
    int x1, y1, x2, y2;
};

// The defaults describe a valid file: 4 x 3 pixels, RGB, 8 bits, uncoded, one tile over the whole
// image. Tiles do not follow the width and height, so a spec with another size must bring its own.
struct IffSpec {
    IffSpec(int w = 4, int h = 3, uint32_t flags_ = 1, int bits_ = 8, uint32_t compression_ = 0,
        std::vector<Tile> tiles_ = {{0, 0, 3, 2}}, uint32_t headerSize_ = 32, int x = 0, int y = 0)
        : width(w)
        , height(h)
        , flags(flags_)
        , bits(bits_)
        , compression(compression_)
        , tiles(std::move(tiles_))
        , headerSize(headerSize_)
        , originX(x)
        , originY(y)
    {
    }
    int width, height;
    uint32_t flags; // 1 RGB, 2 alpha, 3 RGBA, 4 depth
    int bits;
    uint32_t compression;
    std::vector<Tile> tiles;
    uint32_t headerSize;
    int originX, originY;
    std::string author, date;
    int run = 1; // of equal samples along a row
    bool plainTiles = false; // tile data uncoded whatever the compression
    std::vector<Bytes> rawTiles; // replaces the tiles' data when given
};

// RGB counts 3 and alpha 1, so flags 3 give 4 channels. Flags with neither bit, such as depth
// alone, give 1.
int Channels(const IffSpec& s) { return s.flags & 3 ? (s.flags & 1 ? 3 : 0) + (s.flags & 2 ? 1 : 0) : 1; }

// Builds the data of one tile chunk: four 16-bit corners, 8 bytes in total, then the samples
// either plain or as run-length coded planes. The caller adds tag and size.
Bytes TileData(const IffSpec& s, const Tile& t)
{
    int n = Channels(s), bytes = s.bits / 8;
    Bytes d;
    PutU16(d, uint32_t(t.x1));
    PutU16(d, uint32_t(t.y1));
    PutU16(d, uint32_t(t.x2));
    PutU16(d, uint32_t(t.y2));
    if (s.compression == 0 || s.plainTiles) {
        // Plain data goes pixel by pixel with the channels from last to first, so RGBA is stored
        // as A, B, G, R, and the high byte of a 16-bit sample comes first.
        for (int y = t.y1; y <= t.y2; ++y)
            for (int x = t.x1; x <= t.x2; ++x)
                for (int c = n - 1; c >= 0; --c) {
                    unsigned v = Sample(x, y, c, s.bits, s.run);
                    if (bytes == 2)
                        d.push_back(uint8_t(v >> 8));
                    d.push_back(uint8_t(v));
                }
        return d;
    }
    // Coded data has one plane per channel and byte, channels from last to first, with the
    // high-byte planes ahead of the low ones. For 16-bit RGBA, plane 0 is alpha high, 3 is red
    // high, 4 is alpha low and 7 is red low.
    for (int p = 0; p < n * bytes; ++p) {
        int c = n - 1 - p % n;
        bool high = bytes == 2 && p < n;
        Bytes plane;
        for (int y = t.y1; y <= t.y2; ++y)
            for (int x = t.x1; x <= t.x2; ++x) {
                unsigned v = Sample(x, y, c, s.bits, s.run);
                plane.push_back(uint8_t(high ? v >> 8 : v));
            }
        // Each plane is coded on its own, so no run crosses from one plane into the next.
        Bytes coded = Rle(plane);
        d.insert(d.end(), coded.begin(), coded.end());
    }
    return d;
}

// Builds the file from the inside out, because each form is preceded by its size. The outer FOR4
// holds CIMG, the TBHD header, optional AUTH and DATE texts and an inner FOR4 with TBMP and the
// tile chunks. Both forms begin with a 4-byte tag, which keeps the padding in PutChunk aligned.
Bytes MakeIff(const IffSpec& s)
{
    Bytes body;
    PutTag(body, "CIMG");
    Bytes tbhd;
    PutU32(tbhd, uint32_t(s.width));
    PutU32(tbhd, uint32_t(s.height));
    PutU16(tbhd, 1);
    PutU16(tbhd, 1);
    PutU32(tbhd, s.flags);
    PutU16(tbhd, s.bits == 8 ? 0 : 1);
    // Counts both lists, since chunks for both are written below.
    PutU16(tbhd, uint32_t(s.tiles.size() + s.rawTiles.size()));
    PutU32(tbhd, s.compression);
    PutU32(tbhd, uint32_t(s.originX));
    PutU32(tbhd, uint32_t(s.originY));
    // The fields above fill 32 bytes, the last 8 being the origin. A headerSize of 24 therefore
    // cuts off exactly the origin.
    tbhd.resize(s.headerSize, 0);
    PutChunk(body, "TBHD", tbhd);
    if (!s.author.empty())
        PutChunk(body, "AUTH", Bytes(s.author.begin(), s.author.end()));
    if (!s.date.empty())
        PutChunk(body, "DATE", Bytes(s.date.begin(), s.date.end()));
    Bytes tbmp;
    PutTag(tbmp, "TBMP");
    for (const Tile& t : s.tiles)
        PutChunk(tbmp, "RGBA", TileData(s, t));
    for (const Bytes& raw : s.rawTiles)
        PutChunk(tbmp, "RGBA", raw);
    PutChunk(body, "FOR4", tbmp);
    Bytes file;
    PutChunk(file, "FOR4", body);
    return file;
}

// The pixel word KgReadIffImage gives for file pixel (x, y).
uint32_t ExpectedWord(const IffSpec& s, int x, int y)
{
    // Alpha starts at 255, so images without an alpha channel are expected to come out opaque.
    uint32_t c[4] = {0, 0, 0, 255};
    // A 16-bit sample is reduced to its high byte: 0x257F gives 0x25.
    for (int k = 0; k < Channels(s); ++k)
        c[k] = Sample(x, y, k, s.bits, s.run) >> (s.bits - 8);
    return c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3];
}

class IffReaderTest : public ::testing::Test {
protected:
    // Calls that leave out the name share one path, so keeping two files at a time takes a second
    // name.
    std::string Write(const Bytes& bytes, const std::string& name = "image.iff")
    {
        std::string path = dir_.file(name);
        WriteBytes(path, bytes);
        return path;
    }
    ScratchDir dir_;
};

TEST_F(IffReaderTest, DecodesEachLayoutBottomUp)
{
    struct Case {
        const char* name;
        IffSpec spec;
        // The coded cases need runs long enough to make each tile smaller than its plain form,
        // because a chunk of the full plain size is read as uncoded.
        int run;
    } cases[] = {
        {"rgb8", {}, 1},
        {"rgba8 rle", {5, 4, 3, 8, 1, {{0, 0, 4, 3}}}, 3},
        {"rgb16", {3, 2, 1, 16, 0, {{0, 0, 2, 1}}}, 1},
        {"rgba16 rle", {6, 5, 3, 16, 1, {{0, 0, 5, 4}}}, 3},
        {"four tiles", {7, 5, 3, 8, 1, {{0, 0, 3, 2}, {4, 0, 6, 2}, {0, 3, 3, 4}, {4, 3, 6, 4}}}, 4},
        {"flat tiles", {64, 2, 1, 8, 1, {{0, 0, 63, 0}, {0, 1, 63, 1}}}, 8},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.spec.run = c.run;
        std::string path = Write(MakeIff(c.spec));
        int w = -1, h = -1;
        uint32_t* words = KgReadIffImage(path.c_str(), w, h, KgAllocPixels, nullptr);
        ASSERT_NE(words, nullptr);
        ASSERT_EQ(w, c.spec.width);
        ASSERT_EQ(h, c.spec.height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(words[y * w + x], ExpectedWord(c.spec, x, y)) << x << "," << y;
        // The buffer came from KgAllocPixels, and releasing it is up to the caller.
        delete[] words;
    }
}

TEST_F(IffReaderTest, HeaderFields)
{
    // Header size 24 opens with origin 0, 0 although the spec asks for 7, 9, because those fields
    // are not in the file; size 28, with half an origin, is refused. A tile ending in column 4 is
    // past an image of width 4, whose last column is 3.
    struct Case {
        const char* name;
        IffSpec spec;
        bool opens;
        int channels, originX, originY;
    } cases[] = {
        {"size 32 with origin", {4, 3, 1, 8, 0, {{0, 0, 3, 2}}, 32, 7, 9}, true, 3, 7, 9},
        {"size 24", {4, 3, 3, 8, 0, {{0, 0, 3, 2}}, 24, 7, 9}, true, 4, 0, 0},
        {"size 28", {4, 3, 1, 8, 0, {{0, 0, 3, 2}}, 28}, false, 0, 0, 0},
        {"compression 2", {4, 3, 1, 8, 2, {{0, 0, 3, 2}}}, false, 0, 0, 0},
        {"no tiles", {4, 3, 1, 8, 0, {}}, false, 0, 0, 0},
        {"no channel flags", {4, 3, 8, 8, 0, {{0, 0, 3, 2}}}, false, 0, 0, 0},
        {"tile past the width", {4, 3, 1, 8, 0, {{0, 0, 4, 2}}}, false, 0, 0, 0},
        {"tile corners reversed", {4, 3, 1, 8, 0, {{3, 0, 2, 2}}}, false, 0, 0, 0},
        {"depth only", {4, 3, 4, 8, 0, {{0, 0, 3, 2}}}, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write(MakeIff(c.spec));
        IffInput input;
        ImageDescription d;
        ASSERT_EQ(input.open(path, d), c.opens);
        // A refused file gives no description to compare.
        if (!c.opens)
            continue;
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.x, c.originX);
        EXPECT_EQ(d.y, c.originY);
        EXPECT_EQ(d.width, c.spec.width);
        // The tile size is taken from the first tile, both corners included.
        EXPECT_EQ(d.tileWidth, c.spec.tiles[0].x2 - c.spec.tiles[0].x1 + 1);
    }
}

TEST_F(IffReaderTest, DescriptionOfAnOpenedFile)
{
    IffSpec spec {4, 3, 3, 16, 1, {{0, 0, 3, 2}}};
    spec.author = "Ann";
    spec.date = "Mon Jan 1";
    IffInput input;
    ImageDescription d;
    ASSERT_TRUE(input.open(Write(MakeIff(spec)), d));
    EXPECT_EQ(d.format, PixelType(PixelType::kUInt16));
    // Four channels of 2 bytes make 8 bytes a pixel, and 4 x 3 pixels make 96 bytes.
    EXPECT_EQ(d.pixelBytes(), 8u);
    EXPECT_EQ(d.imageBytes(), 96u);
    EXPECT_EQ(d.alphaChannel, 3);
    EXPECT_EQ(d.channelNames, (std::vector<std::string> {"R", "G", "B", "A"}));
    // Names are matched without regard to case unless the third argument is true; the stored name
    // is not in capitals, so the exact search below finds nothing.
    const ImageAttribute* a = d.findAttribute("COMPRESSION");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text, "rle");
    EXPECT_EQ(d.findAttribute("COMPRESSION", PixelType(), true), nullptr);
    ASSERT_NE(d.findAttribute("Artist"), nullptr);
    // The AUTH and DATE chunks are given out under the names Artist and DateTime.
    EXPECT_EQ(d.findAttribute("Artist")->text, "Ann");
    EXPECT_EQ(d.findAttribute("DateTime")->text, "Mon Jan 1");
    // A requested type narrows the search, so a text attribute is not found as a float.
    EXPECT_EQ(d.findAttribute("Artist", PixelType(PixelType::kFloat)), nullptr);
}

TEST_F(IffReaderTest, DepthImageOpensButDoesNotDecode)
{
    IffInput input;
    ImageDescription d;
    ASSERT_TRUE(input.open(Write(MakeIff({4, 3, 4, 8, 0, {{0, 0, 3, 2}}})), d));
    testing::internal::CaptureStderr();
    // The header is acceptable, so the refusal comes only when the pixels are asked for.
    EXPECT_FALSE(input.readImage());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unsupported number of bits"), std::string::npos);
}

TEST_F(IffReaderTest, OnlyColourLayoutsBecomePixelWords)
{
    std::string path = Write(MakeIff({4, 3, 2, 8, 0, {{0, 0, 3, 2}}})); // alpha only
    int w = -1, h = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(KgReadIffImage(path.c_str(), w, h, KgAllocPixels, nullptr), nullptr);
    testing::internal::GetCapturedStderr();
    // Width and height keep their old values when reading fails.
    EXPECT_EQ(w, -1);
}

TEST_F(IffReaderTest, CompressionFollowsTheChunkSize)
{
    // A tile chunk of the full plain size is plain even when the header says
    // run-length.
    IffSpec plain {2, 2, 1, 8, 1, {{0, 0, 1, 1}}};
    // The chunk holds 8 + 2 x 2 x 3 = 20 bytes, exactly the plain size, which outweighs the
    // compression named in the header.
    plain.plainTiles = true;
    int w, h;
    uint32_t* words = KgReadIffImage(Write(MakeIff(plain)).c_str(), w, h, KgAllocPixels, nullptr);
    ASSERT_NE(words, nullptr);
    // Index 3 is pixel (1, 1) of the 2 pixel wide image.
    EXPECT_EQ(words[3], ExpectedWord(plain, 1, 1));
    delete[] words;

    // One byte less (8 + 2 x 2 x 3 - 1) is run-length data: three planes of one
    // repeat run each, blue first.
    IffSpec coded {2, 2, 1, 8, 1, {}};
    Bytes tile;
    for (int v : {0, 0, 1, 1})
        PutU16(tile, uint32_t(v));
    for (uint8_t v : {0x30, 0x20, 0x10}) {
        // 0x83 repeats the next byte four times, one whole 2 x 2 plane. The planes are blue 0x30,
        // green 0x20 and red 0x10, hence the word 0x102030FF.
        tile.push_back(0x83);
        tile.push_back(v);
    }
    // Corners and codes take only 14 bytes; zeros stretch the chunk to 19, and the decoder must
    // ignore what follows the last plane.
    tile.resize(8 + 12 - 1, 0);
    coded.rawTiles = {tile};
    words = KgReadIffImage(Write(MakeIff(coded)).c_str(), w, h, KgAllocPixels, nullptr);
    ASSERT_NE(words, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(words[i], 0x102030FFu);
    delete[] words;
}

TEST(IffDecodeRle, Runs)
{
    struct Case {
        const char* name;
        Bytes in;
        size_t count;
        // Number of input bytes consumed, or SIZE_MAX on failure. In "mixed", 00 09 gives one byte
        // and 81 07 gives two, so 4 bytes are used for 3 bytes of output.
        size_t used;
        Bytes out;
    } cases[] = {
        {"repeat", {0x83, 0x41}, 4, 2, {0x41, 0x41, 0x41, 0x41}},
        {"literal", {0x02, 1, 2, 3}, 3, 4, {1, 2, 3}},
        {"mixed", {0x00, 9, 0x81, 7}, 3, 4, {9, 7, 7}},
        {"repeat past the output", {0x83, 0x41}, 3, SIZE_MAX, {}},
        {"literal past the output", {0x02, 1, 2, 3}, 2, SIZE_MAX, {}},
        {"literal past the input", {0x05, 1, 2}, 6, SIZE_MAX, {}},
        {"repeat without its byte", {0x83}, 4, SIZE_MAX, {}},
        {"input ends early", {0x81, 5}, 4, SIZE_MAX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output has exactly the size asked for; a run of 4 into 3 bytes must be refused, not
        // shortened.
        Bytes out(c.count, 0xEE);
        EXPECT_EQ(IffDecodeRle(c.in.data(), c.in.size(), out.data(), c.count), c.used);
        // After a failure the contents of the output are not defined by this test.
        if (c.used != SIZE_MAX) {
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST_F(IffReaderTest, HostileFilesFailCleanly)
{
    IffSpec good {5, 4, 3, 8, 1, {{0, 0, 4, 1}, {0, 2, 4, 3}}};
    // With run 5 each row is a single repeat of 2 bytes, so a 5 x 2 tile needs 8 + 4 planes x 4 =
    // 24 bytes instead of 48 and is taken as coded.
    good.run = 5;
    Bytes base = MakeIff(good);
    // Offsets in the file made by MakeIff: FOR4 (8) CIMG (4) TBHD (8) data.
    const size_t tbhd = 20;
    auto setU32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    const size_t tbmp = tbhd + 32 + 8; // the TBMP form's chunk header
    const size_t tile = tbmp + 8 + 4; // the first RGBA chunk header
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"huge width", [&](Bytes& b) { setU32(b, tbhd, 0xFFFFFFFF); }},
        {"huge size",
            [&](Bytes& b) {
                // Each side fits in 32 bits, but 2^20 x 2^20 pixels of 4 bytes come to 2^42 bytes.
                setU32(b, tbhd, 1 << 20);
                setU32(b, tbhd + 4, 1 << 20);
            }},
        {"zero height", [&](Bytes& b) { setU32(b, tbhd + 4, 0); }},
        {"huge tile chunk", [&](Bytes& b) { setU32(b, tile + 4, 0xFFFFFFF0); }},
        {"tile chunk smaller than its corners", [&](Bytes& b) { setU32(b, tile + 4, 4); }},
        {"huge form",
            [&](Bytes& b) {
                setU32(b, 4, 0xFFFFFFFF);
                setU32(b, tbmp + 4, 0xFFFFFFFF);
            }},
        {"short runs", [&](Bytes& b) { setU32(b, tile + 4, 8 + 3); }},
        {"runs past the tile", [&](Bytes& b) { b[tile + 16] = 0xFF; }},
        {"tile count beyond the tiles", [&](Bytes& b) { b[tbhd + 18] = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy, so faults do not add up.
        Bytes file = base;
        c.damage(file);
        int w = -1, h = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(KgReadIffImage(Write(file).c_str(), w, h, KgAllocPixels, nullptr), nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(w, -1);
    }
    // Every cut of the file fails cleanly; only the whole file reads.
    for (size_t n = 0; n < base.size(); ++n) {
        int w = -1, h = -1;
        testing::internal::CaptureStderr();
        uint32_t* words
            = KgReadIffImage(Write(Bytes(base.begin(), base.begin() + long(n))).c_str(), w, h, KgAllocPixels, nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(words, nullptr) << "cut at " << n;
        // Does nothing for the expected null, and frees the image if the expectation above failed,
        // since EXPECT does not leave the loop.
        delete[] words;
    }
}

TEST_F(IffReaderTest, MissingFileIsReported)
{
    IffInput input;
    ImageDescription d;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(input.open(dir_.file("none.iff"), d));
    // The whole text is compared, so it ends right after the closing quote, with no newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open file \"" + dir_.file("none.iff") + "\"");
}

TEST_F(IffReaderTest, ReadTileCopiesTheDecodedRows)
{
    IffSpec spec {5, 3, 3, 8, 0, {{0, 0, 2, 2}, {3, 0, 4, 2}}};
    IffInput input;
    ImageDescription d;
    ASSERT_TRUE(input.open(Write(MakeIff(spec)), d));
    ASSERT_EQ(d.tileWidth, 3);
    // Room for a full 3 x 3 tile of 4 channels. The clipped tile keeps this layout: each row still
    // advances by 3 pixels, with its 2 columns at the start.
    Bytes tile(size_t(3 * 3 * 4), 0);
    ASSERT_TRUE(input.readTile(3, 0, 0, tile.data())); // clipped to 2 columns
    // Buffer rows run from the file's top row (y = 2) down.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(tile[size_t((row * 3 + col) * 4 + c)], Sample(3 + col, 2 - row, c, 8));
    // Columns run from 0 to 4, so 5 lies outside the image.
    EXPECT_FALSE(input.readTile(5, 0, 0, tile.data()));
}

TEST_F(IffReaderTest, WrittenHeaderReadsBack)
{
    std::string path = dir_.file("header.iff");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    IffHeader out;
    out.width = 9;
    out.height = 7;
    out.channels = 4;
    out.bits = 16;
    out.tileCount = 1;
    out.compression = 1;
    out.x = 3;
    out.y = 2;
    ASSERT_TRUE(IffWriteHeader(out, f));
    // Only the four corners, without samples: reading the header takes the tile size from them, 8
    // - 0 + 1 = 9 by 6 - 0 + 1 = 7.
    Bytes tile;
    PutU16(tile, 0);
    PutU16(tile, 0);
    PutU16(tile, 8);
    PutU16(tile, 6);
    Bytes chunk;
    PutChunk(chunk, "RGBA", tile);
    fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
    f = fopen(path.c_str(), "rb");
    IffHeader in;
    ASSERT_TRUE(IffReadHeader(in, f));
    fclose(f);
    EXPECT_EQ(in.width, 9u);
    EXPECT_EQ(in.height, 7u);
    EXPECT_EQ(in.channels, 4);
    EXPECT_EQ(in.bits, 16);
    EXPECT_EQ(in.compression, 1u);
    EXPECT_EQ(in.x, 3);
    EXPECT_EQ(in.y, 2);
    EXPECT_EQ(in.tileWidth, 9);
    EXPECT_EQ(in.tileHeight, 7);
    // Offset of the first RGBA chunk: FOR4 8, CIMG 4, TBHD 8, its data 32, the inner FOR4 8 and
    // TBMP 4 add up to 64.
    EXPECT_EQ(in.tileDataStart, 64u);
}

TEST(ImageDescription, DefaultNamesAndSizes)
{
    ImageDescription six(2, 3, 6, PixelType(PixelType::kFloat));
    // The first four channels are named R, G, B, A, and later ones after their index.
    EXPECT_EQ(six.channelNames, (std::vector<std::string> {"R", "G", "B", "A", "channel4", "channel5"}));
    EXPECT_EQ(six.pixelBytes(), 24u);
    six.channelFormats = {PixelType(PixelType::kUInt8), PixelType(PixelType::kHalf, 1, 3)};
    // With true the sizes come from channelFormats: 1 byte plus three halves of 2 bytes make 7.
    // Without it the common format counts, 6 x 4 = 24.
    EXPECT_EQ(six.pixelBytes(true), 7u);
    ImageDescription huge(1 << 30, 1 << 30, 4, PixelType(PixelType::kDouble));
    huge.depth = 1 << 30;
    // 2^90 pixels of 32 bytes overflow size_t, and the result stays at SIZE_MAX instead of
    // wrapping round.
    EXPECT_EQ(huge.imageBytes(), SIZE_MAX);
    // A negative width counts as no pixels.
    EXPECT_EQ(ImageDescription(-1, 3, 1, PixelType(PixelType::kUInt8)).pixelCount(), 0u);
    // Order does not follow the total size: three 8-bit values are larger than one 16-bit value
    // but still sort before it.
    EXPECT_TRUE(PixelType(PixelType::kUInt8, 3) < PixelType(PixelType::kUInt16));
    EXPECT_TRUE(PixelType(PixelType::kHalf).isFloat());
}

} // namespace

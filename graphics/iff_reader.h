#pragma once

// Reader of IFF images: a "FOR4" form "CIMG" with a "TBHD" header and a form
// "TBMP" of "RGBA" tiles, 8 or 16 bits a channel, plain or run-length coded.
// Errors are printed to standard error; nothing goes onto the message list.
// KgReadIffImage (graphics/image.h) turns such a file into pixel words.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/image.h"

// The type of pixel and attribute values.
struct PixelType {
    enum : uint8_t {
        kUnknown,
        kNone,
        kUInt8,
        kInt8,
        kUInt16,
        kInt16,
        kUInt32,
        kInt32,
        kUInt64,
        kInt64,
        kHalf,
        kFloat,
        kDouble,
        kString,
        kPointer,
    };
    uint8_t baseType = kUnknown;
    uint8_t aggregate = 1; // base values per element
    uint8_t semantics = 0;
    int8_t reserved = 0;
    int arrayLength = 0; // 0: not an array

    PixelType() = default;
    PixelType(uint8_t base, uint8_t aggregate_ = 1, int arrayLength_ = 0)
        : baseType(base)
        , aggregate(aggregate_)
        , arrayLength(arrayLength_)
    {
    }
    size_t baseSize() const;
    size_t size() const; // of one value: base size x aggregate x array length
    bool isFloat() const { return baseType >= kHalf && baseType <= kDouble; }
};
bool operator<(const PixelType& a, const PixelType& b);
bool operator==(const PixelType& a, const PixelType& b);

// A named value. The value is always copied; string values keep their text.
struct ImageAttribute {
    std::string name;
    PixelType type;
    int valueCount = 1;
    uint8_t interpolation = 0;
    std::vector<unsigned char> bytes; // the value of a non-string type
    std::string text; // the value of a string type
};

struct ImageDescription {
    int x = 0, y = 0, z = 0;
    int width = 0, height = 0, depth = 1;
    int fullX = 0, fullY = 0, fullZ = 0;
    int fullWidth = 0, fullHeight = 0, fullDepth = 1;
    int tileWidth = 0, tileHeight = 0, tileDepth = 1;
    int channels = 0;
    PixelType format;
    std::vector<PixelType> channelFormats; // empty: every channel has `format`
    std::vector<std::string> channelNames;
    int alphaChannel = -1;
    int depthChannel = -1;
    bool deep = false;
    std::vector<ImageAttribute> attributes;

    ImageDescription() = default;
    ImageDescription(int width, int height, int channels, PixelType format);

    void setFormat(PixelType type) { format = type; }
    // Sizes in bytes; SIZE_MAX when the product overflows.
    size_t pixelBytes(bool native = false) const;
    size_t pixelCount() const;
    size_t imageBytes(bool native = false) const;
    // Replaces the first attribute of that name (any case, any type) or appends
    // one. `value` points at one value of the type; for a string type it is the
    // text itself (const char*), which is copied.
    void setAttribute(const std::string& name, PixelType type, const void* value);
    // The first attribute of that name and type (any type for the unknown one).
    const ImageAttribute* findAttribute(
        const std::string& name, PixelType type = PixelType(), bool caseSensitive = false) const;
};

struct IffHeader {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    uint32_t compression = 0; // 0 none, 1 run-length
    uint8_t bits = 0; // per channel: 8, 16 or 32
    uint8_t channels = 0;
    uint16_t tileCount = 0;
    uint16_t tileWidth = 0, tileHeight = 0; // of the first tile
    std::string author, date;
    uint32_t tileDataStart = 0; // file position after the "TBMP" type
};

// Images larger than this many pixels are refused.
constexpr size_t kIffMaxPixels = size_t(1) << 26;

class ImageInput {
public:
    virtual ~ImageInput() = default;
    virtual bool close() = 0;
    const ImageDescription& description() const { return description_; }

protected:
    ImageDescription description_;
};

class IffInput : public ImageInput {
public:
    ~IffInput() override;
    bool close() override;
    virtual bool open(const std::string& name, ImageDescription& description);
    // Copies the tile whose corner is pixel (x, y) into `buffer`, rows of tile
    // width pixels; decodes the image first when needed.
    virtual bool readTile(int x, int y, int z, void* buffer);
    // Decodes every tile into the image buffer; false on a malformed tile.
    bool readImage();
    const std::vector<unsigned char>& buffer() const { return buffer_; }
    const IffHeader& header() const { return header_; }
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    FILE* file_ = nullptr;
    std::string name_;
    IffHeader header_;
    std::vector<unsigned char> buffer_;
    uint32_t tileDataStart_ = 0;
};

bool IffReadHeader(IffHeader& header, FILE* file);
bool IffWriteHeader(const IffHeader& header, FILE* file);

// Decodes exactly `count` bytes into `out`; returns the input bytes used, or
// SIZE_MAX when a run passes the end of the input or of the output.
size_t IffDecodeRle(const unsigned char* in, size_t inSize, unsigned char* out, size_t count);

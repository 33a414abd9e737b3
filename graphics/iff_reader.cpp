/*
 * Decodes tiled IFF images, a CIMG group holding a TBHD header and RGBA tiles, into one pixel
 * buffer, and hands the pixels out as tiles or as packed 32-bit words. IffInput::open parses the
 * header through IffReadHeader and fills an ImageDescription; readImage then seeks to the recorded
 * tile start, decodes the tiles and flips the rows. readTile copies from that buffer and triggers
 * the decoding if it is still empty. KgReadIffImage runs the whole path with a local IffInput.
 * Size arithmetic saturates at kNoSize rather than wrapping, and the checks made before buffers
 * are sized rely on that.
 */
#include "graphics/iff_reader.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace {

// Doubles as the "too large" result of the size arithmetic and as the failure result of
// IffDecodeRle.
constexpr size_t kNoSize = std::numeric_limits<size_t>::max();
// AUTH and DATE texts longer than this are skipped.
constexpr uint32_t kMaxTextChunk = 1 << 16;

// Saturating product. An operand of kNoSize stays kNoSize through further factors unless one of
// them is 0, so chained calls need only one check at the end.
size_t multiply(size_t a, size_t b)
{
    if (a != 0 && b > kNoSize / a)
        return kNoSize;
    return a * b;
}

// Rounds up to a multiple of 4, the alignment of chunks: 5 gives 8 and 8 stays 8. The sum is done
// in 64 bits because a size of 0xFFFFFFFF would wrap to 0 in 32.
uint64_t padded(uint32_t size) { return (uint64_t(size) + 3) & ~uint64_t(3); }

// Big-endian reads from a stream whose total size is known, so that no chunk
// size can make us allocate more than the file holds.
class Reader {
public:
    // Measures the stream by seeking to its end and back to where it stood. If a step fails, size_
    // stays 0, so remaining() reports 0 and any skip or data of a nonzero length is refused.
    explicit Reader(FILE* file)
        : file_(file)
    {
        long here = ftell(file);
        if (here >= 0 && fseek(file, 0, SEEK_END) == 0) {
            long end = ftell(file);
            if (end >= 0 && fseek(file, here, SEEK_SET) == 0)
                size_ = uint64_t(end);
        }
    }
    uint64_t remaining() const
    {
        long here = ftell(file_);
        return here < 0 || uint64_t(here) > size_ ? 0 : size_ - uint64_t(here);
    }
    bool bytes(void* out, size_t n) { return n == 0 || fread(out, 1, n, file_) == n; }
    bool u32(uint32_t& v)
    {
        // Assembled byte by byte, so the result doesn't depend on the byte order of the host.
        unsigned char b[4];
        if (!bytes(b, 4))
            return false;
        v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    }
    bool u16(uint16_t& v)
    {
        unsigned char b[2];
        if (!bytes(b, 2))
            return false;
        v = uint16_t(b[0] << 8 | b[1]);
        return true;
    }
    // The array needs five chars: four from the file and the terminator set here.
    bool tag(char t[5])
    {
        t[4] = 0;
        return bytes(t, 4);
    }
    bool chunk(char t[5], uint32_t& size) { return tag(t) && u32(size); }
    bool skip(uint64_t n)
    {
        // fseek can succeed past the end of a file, so the bound has to be checked here for a
        // truncated chunk to be noticed.
        if (n > remaining())
            return false;
        return fseek(file_, long(n), SEEK_CUR) == 0;
    }
    // The data of a chunk of `size` bytes, the padding skipped.
    bool data(uint32_t size, std::vector<unsigned char>& out)
    {
        // Must come before the resize, since size comes straight from the file.
        if (size > remaining())
            return false;
        out.resize(size);
        if (!bytes(out.data(), size))
            return false;
        // The last chunk may end the file without its padding, so only the bytes that are there
        // are skipped.
        uint64_t pad = padded(size) - size;
        return skip(std::min(pad, remaining()));
    }
    long position() const { return ftell(file_); }

private:
    FILE* file_;
    uint64_t size_ = 0;
};

bool is(const char* tag, const char* name) { return memcmp(tag, name, 4) == 0; }

struct TileCorners {
    uint16_t x1, y1, x2, y2;
};

// Corners are inclusive. Success guarantees x1 <= x2 < width and y1 <= y2 < height, which
// readImage needs to keep its writes inside the pixel buffer.
bool readCorners(Reader& in, const IffHeader& h, TileCorners& c)
{
    if (!in.u16(c.x1) || !in.u16(c.y1) || !in.u16(c.x2) || !in.u16(c.y2))
        return false;
    return c.x2 >= c.x1 && c.y2 >= c.y1 && c.x2 < h.width && c.y2 < h.height;
}

std::string chunkText(Reader& in, uint32_t size)
{
    if (size > kMaxTextChunk) {
        // Even an unwanted text must be stepped over, or the caller would read its contents as the
        // next chunk header.
        in.skip(std::min(padded(size), in.remaining()));
        return std::string();
    }
    // The text is the chunk's data with its padding, up to the first NUL.
    std::vector<unsigned char> data;
    in.data(uint32_t(std::min(padded(size), in.remaining())), data);
    std::string text(data.begin(), data.end());
    // Without a NUL, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

} // namespace

// Looks up the bytes per element by baseType; values past the end of the table count as 0 bytes.
size_t PixelType::baseSize() const
{
    static const uint8_t sizes[] = {0, 0, 1, 1, 2, 2, 4, 4, 8, 8, 2, 4, 8, 8, 8};
    return baseType < sizeof sizes ? sizes[baseType] : 0;
}

// Bytes of one whole value: base size times aggregate times array length, where a length of 0 or
// less counts as a single element.
size_t PixelType::size() const
{
    return multiply(multiply(baseSize(), aggregate), arrayLength > 0 ? size_t(arrayLength) : 1);
}

// Compares field by field. Equality is derived from this order, so a field left out here is
// ignored by operator== as well.
bool operator<(const PixelType& a, const PixelType& b)
{
    if (a.baseType != b.baseType)
        return a.baseType < b.baseType;
    if (a.aggregate != b.aggregate)
        return a.aggregate < b.aggregate;
    if (a.arrayLength != b.arrayLength)
        return a.arrayLength < b.arrayLength;
    return a.semantics < b.semantics;
}

bool operator==(const PixelType& a, const PixelType& b) { return !(a < b) && !(b < a); }

// Names the channels by their count: six channels become R, G, B, A, channel4, channel5. The full
// size starts out equal to the image size.
ImageDescription::ImageDescription(int w, int h, int c, PixelType type)
    : width(w)
    , height(h)
    , fullWidth(w)
    , fullHeight(h)
    , channels(c)
    , format(type)
{
    static const char* const names[] = {"R", "G", "B", "A"};
    if (c == 1) {
        channelNames = {"A"};
    } else if (c == 2) {
        channelNames = {"I", "A"};
        alphaChannel = 1;
    } else if (c == 3) {
        channelNames = {"R", "G", "B"};
    } else if (c >= 4) {
        channelNames.assign(names, names + 4);
        alphaChannel = 3;
        for (int i = 4; i < c; ++i)
            channelNames.push_back("channel" + std::to_string(i));
    }
}

// With native set and per-channel formats present, adds up those formats; otherwise all channels
// share one format, so three 16-bit channels take 6 bytes. Yields kNoSize when the total doesn't
// fit.
size_t ImageDescription::pixelBytes(bool native) const
{
    if (channels <= 0)
        return 0;
    if (native && !channelFormats.empty()) {
        size_t sum = 0;
        for (const PixelType& t : channelFormats) {
            size_t s = t.size();
            // Tested before adding, because a wrapped sum would look like a small valid size.
            if (s == kNoSize || sum > kNoSize - s)
                return kNoSize;
            sum += s;
        }
        return sum;
    }
    return multiply(size_t(channels), format.size());
}

size_t ImageDescription::pixelCount() const
{
    // A negative int converted to size_t would turn into a huge count, so it is treated as an
    // empty image.
    if (width < 0 || height < 0 || depth < 0)
        return 0;
    return multiply(multiply(size_t(width), size_t(height)), size_t(depth));
}

size_t ImageDescription::imageBytes(bool native) const { return multiply(pixelBytes(native), pixelCount()); }

// Replaces an attribute whose name matches regardless of case, or appends a new one. For kString,
// value must point to NUL-terminated text; for other types it must point to at least type.size()
// bytes.
void ImageDescription::setAttribute(const std::string& name, PixelType type, const void* value)
{
    ImageAttribute* a = nullptr;
    for (ImageAttribute& each : attributes)
        if (strcasecmp(each.name.c_str(), name.c_str()) == 0) {
            a = &each;
            break;
        }
    if (!a) {
        attributes.emplace_back();
        a = &attributes.back();
        a->name = name;
    }
    a->type = type;
    a->valueCount = 1;
    // Both stores are emptied because a replaced attribute may change from text to bytes or back.
    a->bytes.clear();
    a->text.clear();
    if (type.baseType == PixelType::kString) {
        a->text = static_cast<const char*>(value);
    } else {
        const unsigned char* p = static_cast<const unsigned char*>(value);
        a->bytes.assign(p, p + type.size());
    }
}

// A default-constructed type acts as a wildcard that matches any type. The result points into
// attributes, and is null when nothing matches.
const ImageAttribute* ImageDescription::findAttribute(const std::string& name, PixelType type, bool caseSensitive) const
{
    bool anyType = type == PixelType();
    for (const ImageAttribute& a : attributes) {
        bool sameName = caseSensitive ? a.name == name : strcasecmp(a.name.c_str(), name.c_str()) == 0;
        if (sameName && (anyType || a.type == type))
            return &a;
    }
    return nullptr;
}

// Walks the chunks in three stages: find the CIMG group, find its TBHD, then collect texts until
// the first RGBA tile of a TBMP group. Fields are filled along the way, so after a false return h
// may be partly written.
bool IffReadHeader(IffHeader& h, FILE* file)
{
    Reader in(file);
    char tag[5];
    uint32_t size;
    for (;;) {
        if (!in.chunk(tag, size))
            return false;
        if (is(tag, "FOR4")) {
            char type[5];
            if (!in.tag(type))
                return false;
            if (is(type, "CIMG"))
                break;
            // The group's size includes the type tag just read, hence the 4 taken off. A size of 0
            // would make the subtraction wrap.
            if (size < 4 || !in.skip(padded(size) - 4))
                return false;
        } else if (!in.skip(padded(size))) {
            return false;
        }
    }
    for (;;) {
        if (!in.chunk(tag, size))
            return false;
        if (is(tag, "TBHD"))
            break;
        if (!in.skip(padded(size)))
            return false;
    }
    // The fields below take 4+4+2+2+4+2+2+4 = 24 bytes; the longer form adds two 4-byte offsets.
    if (size != 24 && size != 32)
        return false;
    uint16_t aspectNum, aspectDen, bytes;
    uint32_t flags;
    if (!in.u32(h.width) || !in.u32(h.height) || !in.u16(aspectNum) || !in.u16(aspectDen) || !in.u32(flags)
        || !in.u16(bytes) || !in.u16(h.tileCount) || !in.u32(h.compression))
        return false;
    h.x = h.y = 0;
    if (size == 32) {
        uint32_t x, y;
        if (!in.u32(x) || !in.u32(y))
            return false;
        h.x = int(x);
        h.y = int(y);
    }
    if (h.tileCount == 0 || h.compression > 1)
        return false;
    if (h.width == 0 || h.height == 0 || multiply(h.width, h.height) > kIffMaxPixels)
        return false;
    // Bit 0 stands for three colour channels and bit 1 for one more, so flags 3 gives 4 channels
    // and flags 2 gives 1. Bit 2 counts only when both are clear.
    if (flags & 3) {
        h.channels = (flags & 1 ? 3 : 0) + (flags & 2 ? 1 : 0);
        h.bits = bytes != 0 ? 16 : 8;
    } else if (flags & 4) {
        h.channels = 1;
        // readImage refuses this depth; it decodes 8 and 16 bits only.
        h.bits = 32;
    } else {
        return false; // no channel at all
    }
    for (;;) {
        if (!in.chunk(tag, size))
            return false;
        if (is(tag, "AUTH")) {
            h.author = chunkText(in, size);
        } else if (is(tag, "DATE")) {
            h.date = chunkText(in, size);
        } else if (is(tag, "FOR4")) {
            char type[5];
            if (!in.tag(type))
                return false;
            if (!is(type, "TBMP")) {
                if (size < 4 || !in.skip(padded(size) - 4))
                    return false;
                continue;
            }
            // Points just past the TBMP tag, at the first chunk inside the group, where readImage
            // starts again.
            h.tileDataStart = uint32_t(in.position());
            for (int i = 0; i < h.tileCount; ++i) {
                if (!in.chunk(tag, size))
                    return false;
                if (is(tag, "RGBA")) {
                    TileCorners c;
                    if (size < 8 || !readCorners(in, h, c))
                        return false;
                    // Only the first tile sets the nominal tile size. A tile 65536 pixels wide
                    // wraps to 0 here, which open rejects.
                    h.tileWidth = uint16_t(c.x2 - c.x1 + 1);
                    h.tileHeight = uint16_t(c.y2 - c.y1 + 1);
                    return true;
                }
                if (!in.skip(padded(size)))
                    return false;
            }
        } else if (!in.skip(padded(size))) {
            return false;
        }
    }
}

// Writes the header with the 32-byte TBHD and stops at the first failed write. Both group sizes go
// out as 0; IffReadHeader doesn't use the sizes of the groups it enters. On success the stream
// stands where the tile chunks begin.
bool IffWriteHeader(const IffHeader& h, FILE* file)
{
    auto u32 = [file](uint32_t v) {
        unsigned char b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return fwrite(b, 1, 4, file) == 4;
    };
    auto u16 = [file](uint16_t v) {
        unsigned char b[2] = {uint8_t(v >> 8), uint8_t(v)};
        return fwrite(b, 1, 2, file) == 2;
    };
    auto tag = [file](const char* t) { return fwrite(t, 1, 4, file) == 4; };
    return tag("FOR4") && u32(0) && tag("CIMG") && tag("TBHD") && u32(32) && u32(h.width) && u32(h.height) && u16(1)
        && u16(1) && u32(h.channels == 3 ? 1 : 3) && u16(h.bits == 8 ? 0 : 1) && u16(h.tileCount) && u32(h.compression)
        && u32(uint32_t(h.x)) && u32(uint32_t(h.y)) && tag("FOR4") && u32(0) && tag("TBMP");
}

// Expands runs until exactly count bytes are written and returns the input bytes used, so that the
// caller can find the next plane. Input that ends early, or a run reaching past count, gives
// kNoSize.
size_t IffDecodeRle(const unsigned char* in, size_t inSize, unsigned char* out, size_t count)
{
    size_t used = 0, done = 0;
    while (done < count) {
        if (used >= inSize)
            return kNoSize;
        unsigned char control = in[used++];
        // The low seven bits hold the length minus one, the high bit marks a repeat: 0x83 0x05
        // writes four bytes of 5, while 0x02 copies the next three bytes as they are.
        size_t n = (control & 0x7F) + 1;
        if (n > count - done)
            return kNoSize;
        if (control & 0x80) {
            if (used >= inSize)
                return kNoSize;
            memset(out + done, in[used++], n);
        } else {
            if (n > inSize - used)
                return kNoSize;
            memcpy(out + done, in + used, n);
            used += n;
        }
        done += n;
    }
    return used;
}

IffInput::~IffInput() { close(); }

// Can be called repeatedly. Emptying the buffer matters for reuse, because readTile takes a
// non-empty buffer as an image already decoded.
bool IffInput::close()
{
    if (file_)
        fclose(file_);
    file_ = nullptr;
    name_.clear();
    buffer_.clear();
    buffer_.shrink_to_fit();
    return true;
}

void IffInput::error(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

// Closes the previous file first. The caller's description is written only on success, and on
// failure no file stays open.
bool IffInput::open(const std::string& name, ImageDescription& description)
{
    close();
    name_ = name;
    file_ = fopen(name.c_str(), "rb");
    if (!file_) {
        error("Could not open file \"%s\"", name.c_str());
        return false;
    }
    header_ = IffHeader();
    if (!IffReadHeader(header_, file_)) {
        error("\"%s\": could not read iff header", name.c_str());
        close();
        return false;
    }
    ImageDescription d(int(header_.width), int(header_.height), header_.channels,
        PixelType(header_.bits == 8 ? PixelType::kUInt8 : PixelType::kUInt16));
    d.x = header_.x;
    d.y = header_.y;
    d.tileWidth = header_.tileWidth;
    d.tileHeight = header_.tileHeight;
    d.tileDepth = 1;
    if (d.tileWidth == 0 || d.tileHeight == 0) {
        error("\"%s\": wrong tile size", name.c_str());
        close();
        return false;
    }
    if (header_.compression == 1)
        d.setAttribute("compression", PixelType(PixelType::kString), "rle");
    if (!header_.author.empty())
        d.setAttribute("Artist", PixelType(PixelType::kString), header_.author.c_str());
    if (!header_.date.empty())
        d.setAttribute("DateTime", PixelType(PixelType::kString), header_.date.c_str());
    tileDataStart_ = header_.tileDataStart;
    description_ = d;
    description = d;
    return true;
}

// Decodes all tiles into buffer_, with channels interleaved and 16-bit samples in host byte order.
// Needs a successful open, and seeks by itself, so the current stream position doesn't matter.
bool IffInput::readImage()
{
    if (!file_)
        return false;
    const ImageDescription& d = description_;
    if (header_.bits != 8 && header_.bits != 16) {
        error("\"%s\": unsupported number of bits per pixel for tile", name_.c_str());
        return false;
    }
    // Run-length data gives at most 128 bytes for 2: a file far too short to
    // fill a large image is refused before the image sizes the buffer.
    struct stat st;
    if (fstat(fileno(file_), &st) != 0)
        return false;
    if (d.imageBytes() > std::max(size_t(st.st_size) * 64, size_t(1) << 20))
        return false;
    if (fseek(file_, long(tileDataStart_), SEEK_SET) != 0)
        return false;
    Reader in(file_);
    const size_t n = size_t(d.channels), s = header_.bits / 8;
    const size_t pixelBytes = n * s, width = size_t(d.width), height = size_t(d.height);
    // Zero-filled, so pixels that no tile covers read as 0.
    buffer_.assign(d.imageBytes(), 0);
    std::vector<unsigned char> data, plane;
    // Only RGBA chunks advance the count; others are skipped. If the file runs out before
    // tileCount tiles are found, reading the next chunk header fails and ends the loop.
    for (int tiles = 0; tiles < header_.tileCount;) {
        char tag[5];
        uint32_t size;
        if (!in.chunk(tag, size))
            return false;
        if (!is(tag, "RGBA")) {
            if (!in.skip(std::min(padded(size), in.remaining())))
                return false;
            continue;
        }
        TileCorners c;
        if (size < 8 || !readCorners(in, header_, c))
            return false;
        const size_t tw = size_t(c.x2 - c.x1 + 1), th = size_t(c.y2 - c.y1 + 1), area = tw * th;
        // The tile's size decides, not the header's compression field: 8 bytes of corners plus the
        // raw pixels is the uncompressed length. A 64x64 tile of four 8-bit channels is raw from
        // 16392 bytes up.
        const bool compressed = size < area * pixelBytes + 8;
        // The 8 corner bytes are already consumed. Being a multiple of 4, they don't change the
        // padding: sizes 13 and 5 both need 3 bytes.
        if (!in.data(size - 8, data))
            return false;
        // Maps pixel t of the tile, counted row by row, to the address of one channel's sample in
        // the full image.
        auto store = [&](size_t t, size_t channel) {
            size_t row = c.y1 + t / tw, col = c.x1 + t % tw;
            return &buffer_[(row * width + col) * pixelBytes + channel * s];
        };
        if (compressed) {
            // Byte planes: channel n - 1 first, down to 0; for 16 bits the high
            // bytes of all channels, then the low bytes.
            plane.resize(area);
            size_t used = 0;
            for (size_t p = 0; p < n * s; ++p) {
                size_t got = IffDecodeRle(data.data() + used, data.size() - used, plane.data(), area);
                if (got == kNoSize)
                    return false;
                used += got;
                // With four 16-bit channels, planes 0 to 3 are the high bytes of channels 3 to 0
                // and planes 4 to 7 their low bytes in the same order.
                size_t channel = n - 1 - p % n;
                bool high = s == 2 && p < n;
                for (size_t t = 0; t < area; ++t) {
                    unsigned char* dst = store(t, channel);
                    if (s == 1) {
                        *dst = plane[t];
                    } else {
                        uint16_t v;
                        memcpy(&v, dst, 2);
                        // Each pass replaces one half of the sample and keeps the other: high
                        // 0x12, then low 0x34, gives 0x1234.
                        v = high ? uint16_t((v & 0x00FF) | plane[t] << 8) : uint16_t((v & 0xFF00) | plane[t]);
                        memcpy(dst, &v, 2);
                    }
                }
            }
        } else {
            // A raw tile holds at least area * pixelBytes bytes by the test above, so src stays
            // inside data. Samples are interleaved, last channel first.
            const unsigned char* src = data.data();
            for (size_t t = 0; t < area; ++t)
                for (size_t k = 0; k < n; ++k, src += s) {
                    unsigned char* dst = store(t, n - 1 - k);
                    if (s == 1) {
                        *dst = *src;
                    } else {
                        uint16_t v = uint16_t(src[0] << 8 | src[1]);
                        memcpy(dst, &v, 2);
                    }
                }
        }
        ++tiles;
    }
    // Turns the image upside down in place, so the file's last row becomes row 0 of the buffer.
    // With an odd height the middle row stays put.
    const size_t stride = width * pixelBytes;
    for (size_t r = 0; r < height / 2; ++r)
        std::swap_ranges(buffer_.begin() + r * stride, buffer_.begin() + (r + 1) * stride,
            buffer_.begin() + (height - 1 - r) * stride);
    return true;
}

// Copies the tile whose corner is pixel (x, y), given in pixels rather than tile numbers. The
// buffer needs room for a full tile.
bool IffInput::readTile(int x, int y, int /*z*/, void* buffer)
{
    const ImageDescription& d = description_;
    if (x < 0 || y < 0 || x >= d.width || y >= d.height)
        return false;
    if (buffer_.empty() && !readImage())
        return false;
    const size_t pixelBytes = d.pixelBytes();
    // Tiles at the right and bottom edges are clipped, but output rows stay tileWidth pixels
    // apart. With width 100 and tiles of 64, x = 64 copies 36 pixels per row and leaves the other
    // 28 untouched.
    const int x2 = std::min(x + d.tileWidth, d.width), y2 = std::min(y + d.tileHeight, d.height);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    for (int row = y; row < y2; ++row)
        memcpy(out + size_t(row - y) * size_t(d.tileWidth) * pixelBytes,
            &buffer_[(size_t(row) * size_t(d.width) + size_t(x)) * pixelBytes], size_t(x2 - x) * pixelBytes);
    return true;
}

// Returns the words obtained from the allocator, which is asked for width * height of them, or
// null on failure. width and height are set only on success. The local IffInput closes the file on
// each return path.
uint32_t* KgReadIffImage(const char* path, int& width, int& height, KgPixelAllocator allocator, void* userData)
{
    IffInput input;
    ImageDescription d;
    if (!input.open(path, d))
        return nullptr;
    if (d.channels != 3 && d.channels != 4) {
        input.error("\"%s\": unsupported number of channels", path);
        return nullptr;
    }
    if (!input.readImage())
        return nullptr;
    uint32_t* words = allocator(d.width * d.height, userData);
    if (!words)
        return nullptr;
    const size_t w = size_t(d.width), h = size_t(d.height), n = size_t(d.channels);
    const unsigned char* buffer = input.buffer().data();
    const bool wide = input.header().bits == 16;
    for (size_t row = 0; row < h; ++row) {
        // Undoes the flip made by readImage, so the words are in the file's row order.
        uint32_t* out = words + (h - 1 - row) * w;
        for (size_t col = 0; col < w; ++col) {
            // Alpha starts at 255, so three-channel images come out opaque.
            uint32_t c[4] = {0, 0, 0, 255};
            for (size_t k = 0; k < n; ++k) {
                size_t at = (row * w + col) * n + k;
                if (wide) {
                    uint16_t v;
                    memcpy(&v, buffer + 2 * at, 2);
                    // Keeps the high byte of a 16-bit sample: 0x12FF becomes 0x12.
                    c[k] = v >> 8;
                } else {
                    c[k] = buffer[at];
                }
            }
            // Channel 0 lands in the top byte and alpha in the lowest: 0x11, 0x22, 0x33 without
            // alpha gives 0x112233FF.
            out[col] = c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3];
        }
    }
    width = d.width;
    height = d.height;
    return words;
}

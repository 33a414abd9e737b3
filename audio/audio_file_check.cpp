#include "audio/audio_file_check.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char kHeaderCut[] = "Error reading file.";
const char kSamplesCut[] = "The file ends inside its audio samples.";
const char kWraps[] = "Audio chunk larger than any file.";
const char kNegative[] = "Audio chunk of negative size.";
const char kShort[] = "Audio chunk shorter than its fields.";
const char kFormatTwice[] = "The file holds more than one format chunk.";
const char kSamplesTwice[] = "The file holds more than one chunk of audio samples.";
const char kNoFormat[] = "The file does not say how its samples are stored.";
const char kNoSamples[] = "The file holds no audio samples.";

// Each step of the library's conversions holds 1024 frames of up to 8 bytes
// a sample, sized by the channel count alone: 65535 channels made a
// 100-byte file allocate hundreds of megabytes. Real files have far fewer.
constexpr uint64_t kMostChannels = 1024;

std::string tooManyChannels(uint64_t channels)
{
    return "The file has " + std::to_string(channels) + " channels; at most 1024 are read.";
}

class Image {
public:
    explicit Image(std::vector<char>& bytes)
        : p_(reinterpret_cast<unsigned char*>(bytes.data()))
        , size_(bytes.size())
    {
    }
    uint64_t size() const { return size_; }
    unsigned char* at(uint64_t offset) const { return p_ + offset; }
    bool holds(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
    // The text of a literal, embedded zeros included.
    template <size_t N> bool is(uint64_t offset, const char (&text)[N]) const
    {
        return holds(offset, N - 1) && std::memcmp(p_ + offset, text, N - 1) == 0;
    }
    // An unsigned number of n bytes that the image holds.
    uint64_t number(uint64_t offset, int n, bool big) const
    {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i)
            value |= uint64_t(p_[offset + uint64_t(big ? n - 1 - i : i)]) << (8 * i);
        return value;
    }
    void put(uint64_t offset, int n, bool big, uint64_t value) const
    {
        for (int i = 0; i < n; ++i)
            p_[offset + uint64_t(big ? n - 1 - i : i)] = uint8_t(value >> (8 * i));
    }

private:
    unsigned char* p_;
    uint64_t size_;
};

// A container of chunks with 32-bit sizes: RIFF or IFF.
enum class Form { Wave, Aiff, Aifc, Svx };

struct ChunkForm {
    bool big;
    const char* format; // says how the samples are stored
    const char* samples;
    int channelsAt; // of the 16-bit channel count in the format chunk; -1: mono
    // What the library reads of the samples chunk before the samples.
    uint64_t samplesFields;
};

ChunkForm chunkForm(Form form)
{
    switch (form) {
    case Form::Wave: return {false, "fmt ", "data", 2, 0};
    case Form::Aiff:
    case Form::Aifc: return {true, "COMM", "SSND", 0, 8};
    case Form::Svx: break;
    }
    return {true, "VHDR", "BODY", -1, 0};
}

// How many bytes of its format chunk the library reads, whatever size the
// chunk states: what lies past a short one is taken for its fields, past
// the end of the file their values are whatever the library's memory held.
uint64_t formatFields(Form form, const Image& image, uint64_t body, uint64_t length)
{
    switch (form) {
    case Form::Wave: {
        if (length < 2)
            return 14;
        uint64_t tag = image.number(body, 2, false);
        if (tag == 2 && length >= 22) // MS ADPCM, with its coefficients
            return 22 + 4 * std::min<uint64_t>(image.number(body + 20, 2, false), 255);
        // PCM and floating point read their width; A-law and mu-law, no more.
        return tag == 1 || tag == 3 ? 16 : tag == 2 ? 22 : tag == 0x11 ? 20 : tag == 0xfffe ? 40 : 14;
    }
    case Form::Aiff: return 18;
    // The compression type and its name, a Pascal string.
    case Form::Aifc: return 22 + 1 + (length > 22 ? *image.at(body + 22) : 0);
    case Form::Svx: break;
    }
    return 20;
}

// The library allocates what the counts and sub-chunk sizes inside these
// WAVE chunks say, unbounded by the chunk: a 200-byte file could ask for
// gigabytes, and a list shorter than its type walks on for ever. Whether
// the chunk at `at` holds what it declares.
bool waveChunkHoldsItsContents(const Image& image, uint64_t at, uint64_t length)
{
    const uint64_t body = at + 8;
    // The library takes the 4 bytes after a shorter fact chunk for its count.
    if (image.is(at, "fact"))
        return length >= 4;
    if (image.is(at, "cue ") || image.is(at, "plst")) {
        uint64_t entry = image.is(at, "cue ") ? 24 : 12;
        return length >= 4 && image.number(body, 4, false) <= (length - 4) / entry;
    }
    if (!image.is(at, "LIST") && !image.is(at, "list"))
        return true;
    if (length < 4)
        return false;
    bool labels = image.is(body, "adtl");
    if (!labels && !image.is(body, "INFO"))
        return true;
    for (uint64_t in = 4; in < length;) {
        if (length - in < 8)
            return false;
        uint64_t size = image.number(body + in + 4, 4, false);
        if (size > length - in - 8)
            return false;
        // A label's text follows the 4-byte id of its cue point.
        if (labels && size < 4 && (image.is(body + in, "labl") || image.is(body + in, "note")))
            return false;
        in += 8 + size + (size & 1);
    }
    return true;
}

// MS ADPCM: the library divides by the samples a block holds, decodes each
// block's samples whether the block holds them or not, and takes each
// channel's predictor, the first bytes of a block, for an index into the
// coefficients without looking at their count. A block's header holds the
// first 2 samples of each channel, each further sample takes 4 bits.
std::string checkAdpcm(
    const Image& image, uint64_t format, uint64_t samples, uint64_t length, uint64_t channels, uint64_t perBlock)
{
    uint64_t blockAlign = image.number(format + 12, 2, false), coefficients = image.number(format + 20, 2, false);
    if (perBlock < 2)
        return "The file's MS ADPCM blocks hold fewer than 2 samples.";
    if (blockAlign < 7 * channels + ((perBlock - 2) * channels + 1) / 2)
        return "The file's MS ADPCM blocks are shorter than their samples.";
    // A block cut short is not decoded.
    for (uint64_t block = samples; length - (block - samples) >= blockAlign; block += blockAlign)
        for (uint64_t channel = 0; channel < channels; ++channel)
            if (*image.at(block + channel) >= coefficients)
                return "An MS ADPCM block names a predictor that the file does not hold.";
    return "";
}

// What the library decodes of the samples of a WAVE file.
std::string checkWaveSamples(const Image& image, uint64_t format, uint64_t samples, uint64_t length)
{
    uint64_t tag = image.number(format, 2, false);
    if (tag != 2 && tag != 0x11)
        return "";
    uint64_t channels = image.number(format + 2, 2, false), perBlock = image.number(format + 18, 2, false);
    // The library refuses other channel counts itself.
    if (channels < 1 || channels > 2)
        return "";
    // It reads a block at a time into a buffer of 1024 frames of 16-bit
    // samples, or of a block's frames where a block holds more: a longer
    // block was written past the buffer's end.
    if (image.number(format + 12, 2, false) > 2 * channels * std::max<uint64_t>(1024, perBlock))
        return "The file's ADPCM blocks are longer than the buffer the library reads them into.";
    if (tag == 0x11)
        return "";
    // Its MS ADPCM decoder writes a sample for each 4 bits of a byte, so
    // one more than an odd number of them a mono block holds: past the
    // buffer where that is a block's.
    if (channels == 1 && perBlock > 1024 && perBlock % 2)
        return "The file's mono MS ADPCM blocks hold an odd number of samples above 1024, which the library decodes "
               "past its buffer.";
    return checkAdpcm(image, format, samples, length, channels, perBlock);
}

// How the library counts the frames of samples: in units of `bytes` bytes
// (none where it does not read the encoding), each of `frames` frames.
struct Unit {
    uint64_t bytes, frames;
};

bool isG711(uint64_t coding) { return coding == 6 || coding == 7 || coding == 0x101 || coding == 0x102; }

// WAVE samples come in frames, or in whole blocks of ADPCM ones.
Unit waveUnit(const Image& image, uint64_t format)
{
    uint64_t tag = image.number(format, 2, false), channels = image.number(format + 2, 2, false);
    if (tag == 2 || tag == 0x11) {
        // The library refuses other channel counts itself.
        bool read = channels >= 1 && channels <= 2;
        return {read ? image.number(format + 12, 2, false) : 0, image.number(format + 18, 2, false)};
    }
    // An extensible format chunk names its coding by the tag that begins
    // its subformat. Floating-point samples are of 4 bytes, whatever width
    // the chunk states, unless it states 64 bits.
    uint64_t coding = tag == 0xfffe ? image.number(format + 24, 2, false) : tag;
    uint64_t bits = coding == 1 || coding == 3 ? image.number(format + 14, 2, false) : 0;
    uint64_t bytes = coding == 1 ? (bits + 7) / 8 : coding == 3 ? (bits == 64 ? 8 : 4) : isG711(coding) ? 1 : 0;
    return {bytes * channels, 1};
}

// AIFF and AIFF-C samples: of 'ima4', packets of 64 frames.
Unit iffUnit(const Image& image, Form kind, uint64_t format)
{
    const uint64_t channels = image.number(format, 2, true), width = (image.number(format + 6, 2, true) + 7) / 8;
    if (kind == Form::Aiff)
        return {width * channels, 1};
    struct Type {
        const char* name;
        Unit unit;
    } types[] = {{"NONE", {width, 1}}, {"twos", {width, 1}}, {"sowt", {width, 1}}, {"in24", {3, 1}}, {"in32", {4, 1}},
        {"fl32", {4, 1}}, {"FL32", {4, 1}}, {"fl64", {8, 1}}, {"FL64", {8, 1}}, {"ulaw", {1, 1}}, {"ULAW", {1, 1}},
        {"alaw", {1, 1}}, {"ALAW", {1, 1}}, {"ima4", {34, 64}}};
    for (const Type& type : types)
        if (std::memcmp(image.at(format + 18), type.name, 4) == 0)
            return {type.unit.bytes * channels, type.unit.frames};
    return {0, 1};
}

// Of samples whose count states `stated` frames where they hold `held`,
// the frames to read: those they hold, as sox and ffmpeg read them; but for
// a count of frames in blocks of several (ADPCM), whose last block may hold
// padding after the count.
uint64_t framesToRead(uint64_t stated, uint64_t held, const Unit& unit)
{
    return unit.frames > 1 && stated <= held ? stated : held;
}

// The library decodes as many frames as a WAVE file's fact chunk or an
// AIFF file's format chunk states: past the samples chunk too, from
// whatever its memory held, or fewer than it holds. The count at
// `countAt`, of frames or (`ofUnits`) of units, is set to the frames to
// read of `length` bytes of samples, with a warning unless (`warn`) their
// size is not known either.
void holdToSamples(const Image& image, uint64_t countAt, bool big, const Unit& unit, bool ofUnits, uint64_t length,
    bool warn, KgAudioFileCheck& check)
{
    if (!unit.bytes)
        return;
    const uint64_t perCount = ofUnits ? unit.frames : 1;
    uint64_t stated = image.number(countAt, 4, big), held = length / unit.bytes * unit.frames / perCount;
    uint64_t read = ofUnits ? held : framesToRead(stated, held, unit);
    if (read == stated)
        return;
    image.put(countAt, 4, big, read);
    if (warn) {
        check.statedFrames = stated * perCount;
        check.heldFrames = read * perCount;
    }
}

// The library allocates a marker, and its name, for each that an AIFF
// marker chunk counts, each of at least 8 bytes: an id, a position and a
// name of 0 to 255 characters padded to even.
bool markersFit(const Image& image, uint64_t body, uint64_t length)
{
    return length >= 2 && image.number(body, 2, true) <= (length - 2) / 8;
}

// The library reads the 8-bit linear samples of Sun and NeXT files as they
// are stored. Samples of a layout that it misreads are given that header in
// place of the first 24 bytes of their file; they stay where they are.
void relabelAsNext(const Image& image, uint64_t offset, uint64_t length, uint64_t rate, uint64_t channels)
{
    std::memcpy(image.at(0), ".snd", 4);
    image.put(4, 4, true, offset);
    image.put(8, 4, true, length);
    image.put(12, 4, true, 2);
    image.put(16, 4, true, rate);
    image.put(20, 4, true, channels);
}

// sox stores the channels of a stereo or quad 8SVX file one after the other
// in its BODY, and says which there are in a CHAN chunk, of which the
// library knows nothing: it read them as one channel of so many times the
// frames. They are interleaved, as many as sox counts (a bit for each of
// four speakers). Compressed samples are the library's to refuse.
void interleaveSvx(const Image& image, uint64_t voice, uint64_t body, uint64_t length, uint64_t speakers)
{
    uint64_t channels = uint64_t(__builtin_popcountll(speakers & 0xf));
    if (channels < 2 || *image.at(voice + 15) != 0)
        return;
    uint64_t frames = length / channels;
    std::vector<unsigned char> planes(image.at(body), image.at(body + frames * channels));
    for (uint64_t channel = 0; channel < channels; ++channel)
        for (uint64_t frame = 0; frame < frames; ++frame)
            *image.at(body + frame * channels + channel) = planes[size_t(channel * frames + frame)];
    relabelAsNext(image, body, frames * channels, image.number(voice + 12, 2, true), channels);
}

// A chunk's offset and its bytes in all.
struct Span {
    uint64_t at, length;
};

// Lays `bytes` out in the library's plain shape: its first `header` bytes,
// the chunks `kept` in their order, each padded to even where `pad`, then
// the samples chunk, which ends the image. The samples are moved, not
// copied: they may be most of the file. The new offsets of the chunks kept,
// and that of the samples chunk in `samples`.
std::vector<uint64_t> layOut(
    std::vector<char>& bytes, uint64_t header, const std::vector<Span>& kept, bool pad, Span& samples)
{
    std::vector<char> before;
    std::vector<uint64_t> to;
    for (const Span& chunk : kept) {
        to.push_back(header + before.size());
        before.insert(before.end(), bytes.begin() + long(chunk.at), bytes.begin() + long(chunk.at + chunk.length));
        if (pad && before.size() % 2)
            before.push_back('\0');
    }
    uint64_t end = header + before.size();
    // A last chunk of an odd size may lack its pad.
    if (end + samples.length > bytes.size())
        bytes.resize(size_t(end + samples.length));
    std::memmove(bytes.data() + end, bytes.data() + samples.at, size_t(samples.length));
    std::copy(before.begin(), before.end(), bytes.begin() + long(header));
    samples.at = end;
    bytes.resize(size_t(end + samples.length));
    return to;
}

// What a writer that cannot seek back to its header (to a pipe) states for
// samples of a size not known: sox 0x7ffff000 bytes of WAVE samples and
// 0x7f000008 of AIFF ones with their offsets, ffmpeg 0xffffffff.
bool isUnknownSize(uint64_t length) { return length == 0x7ffff000u || length == 0x7f000008u || length == 0xffffffffu; }

// The library walks chunks with 32-bit offsets and ignores failed seeks: a
// container size beyond the bytes at hand has it step through the void,
// and a chunk that runs past the end of a memory image can keep it
// re-reading that chunk for ever. It decodes as many frames as a count
// states, from wherever the samples begin: also the chunks after them.
// So it is handed the file in one plain shape: the chunks it may read, each
// whole, then the samples chunk, which nothing follows, in a container of
// their size; and the frame count what the samples hold. A chunk cut short
// after the samples, in its header or its body, is left out with a
// warning, and so are the bytes of no chunk; samples of a size not known
// run to the end of the file, in whole frames. A file cut before or
// inside its samples is refused, as is one without a format chunk, which
// the library opens on whatever its memory held; a chunk size that wraps
// the offsets round would have the library walk the same chunks for ever.
// A format chunk that differs from the first leaves the sound ambiguous;
// the same one again is left out, as the library loses what it built for
// the first. A second samples chunk is refused: the library decodes the
// last, sox the first, so that no reading of the file is the right one.
// A WAVE chunk that holds less than it declares is left out with a
// warning, and so is an AIFF marker chunk that counts more markers than it
// holds and a second marker or instrument chunk, whose parse drops what the
// first built.
void checkChunks(std::vector<char>& bytes, Form kind, KgAudioFileCheck& check)
{
    const ChunkForm form = chunkForm(kind);
    if (bytes.size() > 0xffffffffu)
        return;
    const Image image(bytes);
    unsigned char* p = image.at(0);
    auto size = [&](uint64_t at) { return image.number(at, 4, form.big); };
    const uint64_t total = image.size(), claimed = 8 + size(4);
    uint64_t formatAt = 0, samplesAt = 0, samplesLength = 0, factAt = 0, speakersAt = 0;
    bool sizeKnown = true;
    // The chunks handed on before the samples, in file order.
    std::vector<uint64_t> kept;
    std::vector<std::string> onceSeen;
    uint64_t at = 12;
    while (at < std::min(claimed, total)) {
        if (at + 8 > total) {
            // A few stray bytes inside a container that ends with the file
            // are no chunk at all.
            if (claimed <= total && total - at < 4)
                break;
            if (!samplesAt) {
                check.error = kHeaderCut;
                return;
            }
            check.cutId.assign(reinterpret_cast<char*>(p + at), size_t(std::min<uint64_t>(total - at, 4)));
            break;
        }
        std::string id(reinterpret_cast<char*>(p + at), 4);
        uint64_t length = size(at + 4);
        if (id == form.samples && at + 8 + length > total && isUnknownSize(length)) {
            sizeKnown = false;
            length = total - at - 8;
        }
        uint64_t next = at + 8 + length + (length & 1);
        if (next > 0xffffffffu) {
            check.error = kWraps;
            return;
        }
        if (at + 8 + length > total) {
            if (id == form.samples) {
                check.error = kSamplesCut;
                return;
            }
            check.cutId = id;
            break;
        }
        if (id == form.samples && samplesAt) {
            check.error = kSamplesTwice;
            return;
        }
        if (id == form.samples) {
            samplesAt = at;
            samplesLength = length;
        }
        if (kind == Form::Svx && id == "CHAN" && !speakersAt)
            speakersAt = at;
        // Without its channels an 8SVX file reads as another sound: one
        // channel of so many times the frames.
        if ((id == form.samples && length < form.samplesFields) || (id == "CHAN" && at == speakersAt && length < 4)) {
            check.error = kShort;
            return;
        }
        bool copy = id == form.format && formatAt;
        if (copy && (length != size(formatAt + 4) || std::memcmp(p + formatAt, p + at, size_t(8 + length)) != 0)) {
            check.error = kFormatTwice;
            return;
        }
        if (id == form.format && !formatAt) {
            formatAt = at;
            if (length < formatFields(kind, image, at + 8, length)) {
                check.error = kShort;
                return;
            }
            uint64_t channels
                = form.channelsAt >= 0 ? image.number(at + 8 + uint64_t(form.channelsAt), 2, form.big) : 1;
            if (channels > kMostChannels) {
                check.error = tooManyChannels(channels);
                return;
            }
        }
        bool once = form.big ? id == "MARK" || id == "INST" : id == "cue ";
        bool repeated = once && std::find(onceSeen.begin(), onceSeen.end(), id) != onceSeen.end();
        if (once)
            onceSeen.push_back(id);
        bool holds = kind == Form::Wave ? waveChunkHoldsItsContents(image, at, length)
                                        : id != "MARK" || markersFit(image, at + 8, length);
        if (repeated || !holds)
            check.skipped.push_back({id, repeated});
        // The library takes the last.
        else if (kind == Form::Wave && id == "fact")
            factAt = at;
        if (!repeated && holds && !copy && id != form.samples)
            kept.push_back(at);
        at = next;
    }
    bool cut = !check.cutId.empty() || claimed > total;
    if (!formatAt)
        check.error = kNoFormat;
    else if (!samplesAt && cut)
        check.error = kSamplesCut;
    if (!check.error.empty())
        return;
    const Unit unit = kind == Form::Wave ? waveUnit(image, formatAt + 8)
        : kind == Form::Svx              ? Unit {1, 1}
                                         : iffUnit(image, kind, formatAt + 8);
    // What lies before the samples of AIFF and AIFF-C.
    uint64_t fields = samplesAt && form.samplesFields ? std::min(8 + size(samplesAt + 8), samplesLength) : 0;
    if (!sizeKnown && unit.bytes)
        samplesLength = fields + (samplesLength - fields) / unit.bytes * unit.bytes;

    std::vector<Span> chunks;
    for (uint64_t chunk : kept)
        chunks.push_back({chunk, 8 + size(chunk + 4)});
    Span samples {samplesAt, samplesAt ? 8 + samplesLength : 0};
    std::vector<uint64_t> to = layOut(bytes, 12, chunks, true, samples);
    for (uint64_t* chunk : {&formatAt, &factAt, &speakersAt}) {
        auto found = std::find(kept.begin(), kept.end(), *chunk);
        *chunk = found == kept.end() ? 0 : to[size_t(found - kept.begin())];
    }
    samplesAt = samplesAt ? samples.at : 0;
    const Image shape(bytes);
    if (samplesAt)
        shape.put(samplesAt + 4, 4, form.big, samplesLength);
    shape.put(4, 4, form.big, shape.size() - 8);
    if (kind == Form::Wave && samplesAt) {
        check.error = checkWaveSamples(shape, formatAt + 8, samplesAt + 8, samplesLength);
        // ffmpeg states a frame in the fact chunk of a file without samples,
        // which the library then fails to read.
        check.statesNoFrames = samplesLength == 0;
        if (factAt && samplesLength)
            holdToSamples(shape, factAt + 8, false, unit, false, samplesLength, sizeKnown, check);
    } else if (kind == Form::Aiff || kind == Form::Aifc) {
        // Of a file without samples too, which the library read from its own
        // header.
        holdToSamples(shape, formatAt + 10, true, unit, true, samplesLength - fields, sizeKnown, check);
    } else if (speakersAt && samplesAt)
        interleaveSvx(shape, formatAt + 8, samplesAt + 8, samplesLength, shape.number(speakersAt + 8, 4, true));
}

// Core Audio samples come in frames, or in 'ima4' packets of 64 frames.
Unit cafUnit(const Image& image, uint64_t desc)
{
    uint64_t flags = image.number(desc + 12, 4, true), channels = image.number(desc + 24, 4, true);
    uint64_t bits = image.number(desc + 28, 4, true);
    if (image.is(desc + 8, "lpcm"))
        return {(flags & 1 ? bits / 8 : (bits + 7) / 8) * channels, 1};
    if (image.is(desc + 8, "alaw") || image.is(desc + 8, "ulaw"))
        return {channels, 1};
    return {image.is(desc + 8, "ima4") ? 34 * channels : 0, 64};
}

// Core Audio: 64-bit chunk sizes, no container size. The library allocates
// what the cookie and packet table chunks state, steps back for a negative
// size, and loses the codec parameters it built when a second description
// or a cookie replaces them. It reads only the chunks named here. It counts
// the frames of the samples chunk, or those that a packet table after it
// states, and decodes as many: of a table that states more, the chunks
// after the samples as sound. So it is handed the file in one plain shape,
// as a WAVE file: the chunks it may read, each whole, then the samples
// chunk, which it counts. The frames read are those the samples hold, with
// a warning where a table after them states others; of 'ima4' packets, a
// table's count that leaves the padding of the last packet unread holds.
void checkCaf(std::vector<char>& bytes, KgAudioFileCheck& check)
{
    const Image image(bytes);
    uint64_t descAt = 0, descLength = 0, dataAt = 0, dataLength = 0, tableAt = 0;
    // The chunks handed on before the samples, in file order.
    std::vector<uint64_t> kept;
    for (uint64_t at = 8; at < image.size();) {
        // After the samples, a chunk whose header is cut short is left out,
        // and so are the few bytes of no chunk at all: sox pads the chunk
        // before it to an even size.
        if (!image.holds(at, 12) && dataAt) {
            if (image.holds(at, 4))
                check.cutId.assign(reinterpret_cast<char*>(image.at(at)), 4);
            break;
        }
        if (!image.holds(at, 12)) {
            check.error = kHeaderCut;
            return;
        }
        std::string id(reinterpret_cast<char*>(image.at(at)), 4);
        uint64_t body = at + 12;
        int64_t length = int64_t(image.number(at + 4, 8, true));
        if (id == "data" && length == -1)
            length = int64_t(image.size() - body);
        if (length < 0) {
            check.error = kNegative;
            return;
        }
        if (uint64_t(length) > image.size() - body) {
            if (id == "data" || id == "desc") {
                check.error = id == "data" ? kSamplesCut : kHeaderCut;
                return;
            }
            check.cutId = id;
            break;
        }
        // The description comes first; without it the format stays unset.
        if (at == 8 && id != "desc") {
            check.error = kNoFormat;
            return;
        }
        // Only Apple Lossless needs the codec's cookie.
        bool keep = id != "data" && id != "kuki";
        if (id == "desc" && descAt) {
            if (uint64_t(length) != descLength
                || std::memcmp(image.at(descAt), image.at(at), size_t(12 + descLength)) != 0) {
                check.error = kFormatTwice;
                return;
            }
            keep = false;
        } else if (id == "desc") {
            if (length < 32) {
                check.error = kShort;
                return;
            }
            uint64_t channels = image.number(body + 24, 4, true);
            if (channels > kMostChannels) {
                check.error = tooManyChannels(channels);
                return;
            }
            // Its decoder reads past the end of a damaged packet.
            if (image.is(body + 8, "alac")) {
                check.error = "The file holds Apple Lossless samples, which are not read.";
                return;
            }
            descAt = at;
            descLength = uint64_t(length);
        }
        // The library reads the fields of a shorter table from what follows
        // it. Of packets it counts the frames a table after the samples
        // states, and replaces those of one before them by theirs.
        if (id == "pakt" && length < 24) {
            check.skipped.push_back({id, false});
            keep = false;
        } else if (id == "pakt" && dataAt && image.number(body, 8, true))
            tableAt = at;
        if (id == "data" && length < 4) {
            check.error = kShort;
            return;
        }
        if (id == "data") {
            dataAt = at;
            dataLength = uint64_t(length);
        }
        if (keep)
            kept.push_back(at);
        at = body + uint64_t(length);
    }
    // The library takes a file without samples for an empty sound.
    if (!descAt)
        check.error = kNoFormat;
    else if (!dataAt)
        check.error = kNoSamples;
    if (!check.error.empty())
        return;
    const Unit unit = cafUnit(image, descAt + 12);
    if (tableAt && unit.bytes) {
        uint64_t stated = image.number(tableAt + 20, 8, true), held = (dataLength - 4) / unit.bytes * unit.frames;
        uint64_t read = framesToRead(stated, held, unit);
        if (read != stated) {
            check.statedFrames = stated;
            check.heldFrames = read;
        }
        if (read < held)
            check.tableFrames = (long long)read;
    }
    std::vector<Span> chunks;
    for (uint64_t chunk : kept)
        chunks.push_back({chunk, 12 + image.number(chunk + 4, 8, true)});
    Span samples {dataAt, 12 + dataLength};
    layOut(bytes, 8, chunks, false, samples);
    Image(bytes).put(samples.at + 4, 8, true, dataLength);
}

// Sun and NeXT: a fixed header with the offset of the samples; the library
// takes the samples that are there.
void checkNext(const Image& image, KgAudioFileCheck& check)
{
    if (!image.holds(0, 24)) {
        check.error = kHeaderCut;
        return;
    }
    uint64_t channels = image.number(20, 4, true);
    if (channels > kMostChannels)
        check.error = tooManyChannels(channels);
    else if (image.number(4, 4, true) > image.size())
        check.error = kSamplesCut;
}

// Audio Visual Research: a 128-byte header with the frame count.
void checkAvr(const Image& image, KgAudioFileCheck& check)
{
    if (!image.holds(0, 128)) {
        check.error = kHeaderCut;
        return;
    }
    uint64_t mono = image.number(12, 2, true), bits = image.number(14, 2, true);
    uint64_t frames = image.number(26, 4, true);
    // The library refuses other layouts itself.
    if ((mono != 0 && mono != 0xffff) || (bits != 8 && bits != 16))
        return;
    if (frames * (mono ? 2 : 1) * (bits / 8) > image.size() - 128)
        check.error = kSamplesCut;
}

// Sample Vision: a 116-byte header with the frame count, the 16-bit
// samples, then 215 bytes of loops, markers and the rate.
void checkSampleVision(const Image& image, KgAudioFileCheck& check)
{
    if (!image.holds(0, 116)) {
        check.error = kHeaderCut;
        return;
    }
    uint64_t samples = 2 * image.number(112, 4, false);
    if (samples > image.size() - 116)
        check.error = kSamplesCut;
    else if (image.size() - 116 - samples < 215)
        check.error = kHeaderCut;
}

// Creative Voice: blocks with 24-bit sizes. The library reads each block's
// fields whether the file holds them or not, and without a sound block it
// leaves the sample format unset. It reads the samples of a block of 8-bit
// ones up to the last byte of the file, which it takes for the end block,
// and of a block of others no more than the block: so the continuation
// blocks that go on with its samples (ffmpeg writes one for every packet)
// were read as samples, block headers and all, or not at all. Their samples
// are moved up to follow the first block's, which is made to hold them all.
// Sound in blocks of other kinds after it is not read, and a continuation
// block cut short, or the end block missing after one, is a file cut
// inside its samples. Other bytes that are not a block that the file holds
// whole end the walk.
void checkVoc(std::vector<char>& bytes, KgAudioFileCheck& check)
{
    Image image(bytes);
    if (!image.holds(0, 26)) {
        check.error = kHeaderCut;
        return;
    }
    uint64_t sound = 0, at = 26;
    // A block header cut short ends the library's walk.
    while (!sound && image.holds(at, 4)) {
        int type = *image.at(at);
        uint64_t size = image.number(at + 1, 3, false), fields = at + 4;
        uint64_t needed = type == 1 ? 2 : type == 8 ? 4 : type == 9 ? 12 : 0;
        if (!image.holds(fields, needed)) {
            check.error = kHeaderCut;
            return;
        }
        // The library reads a block's fields whatever size it states, and
        // then the samples of one shorter than its fields from whatever its
        // memory held.
        if (size < needed) {
            check.error = kShort;
            return;
        }
        // An end block, or another, follows the sound.
        if ((type == 1 || type == 9) && !image.holds(fields, size + 1)) {
            check.error = kSamplesCut;
            return;
        }
        // Its mode says mono (0) or stereo (1); the library and sox take any
        // other for stereo, ffmpeg writes the channel count less one.
        if (type == 8 && *image.at(fields + 3) > 1) {
            check.error = "The file's Creative Voice samples are of more than 2 channels, which are not read.";
            return;
        }
        if (type == 1 || type == 9)
            sound = at;
        at = fields + size;
    }
    if (!sound) {
        check.error = kNoFormat;
        return;
    }
    uint64_t end = at; // of the samples gathered so far
    bool continued = false;
    // sox states its 16-bit sound block 8 bytes short: the last 8 bytes of
    // its samples and the end block follow it.
    bool soxShort = *image.at(sound) == 9 && image.size() - at == 9 && *image.at(at + 8) == 0;
    while (!soxShort && image.holds(at, 1) && *image.at(at) != 0) {
        int type = *image.at(at);
        uint64_t size = image.holds(at, 4) ? image.number(at + 1, 3, false) : 0;
        if (!image.holds(at, 4) || !image.holds(at + 4, size)) {
            if (type == 2) {
                check.error = kSamplesCut;
                return;
            }
            // What the file holds after its sound is no block.
            break;
        }
        if (type == 1 || type == 3 || (type >= 6 && type <= 9)) {
            check.error = "The file's Creative Voice sound goes on in blocks of another kind, which are not read.";
            return;
        }
        // Markers, texts and blocks that sox does not know either hold no
        // samples.
        if (type == 2) {
            std::memmove(image.at(end), image.at(at + 4), size_t(size));
            end += size;
            continued = true;
        }
        at += 4 + size;
    }
    // Continued samples end with the end block; without it the file was cut
    // after a whole block.
    if (continued && !(image.holds(at, 1) && *image.at(at) == 0)) {
        check.error = kSamplesCut;
        return;
    }
    // What follows a block of 8-bit samples is cut off, but for the end
    // block: the library would take it for samples.
    bool eight = *image.at(sound) == 1;
    if (!continued && !(eight && image.size() > end + 1))
        return;
    uint64_t size = end - (sound + 4);
    if (size > 0xffffff) {
        // Of 8-bit samples the library reads on to the end block whatever
        // the size says.
        if (!eight) {
            check.error = "The file's Creative Voice sound fills more than 16 MB, which is not read.";
            return;
        }
        size = 0xffffff;
    }
    image.put(sound + 1, 3, false, size);
    *image.at(end) = 0;
    bytes.resize(size_t(end + 1));
}

// A NIST SPHERE header field as the library scans it.
struct NistField {
    const char* key;
    bool text;
    bool found = false;
    int number = 0;
    std::string value;
};

// False when the field is there but its value does not scan, where the
// library takes whatever its stack held (a channel count of hundreds of
// millions, found by fuzzing).
bool nistFieldScans(const char* header, NistField& field)
{
    std::string key = std::string("\n") + field.key + (field.text ? " -s" : " -i");
    const char* at = std::strstr(header, key.c_str());
    char value[80];
    field.found = at != nullptr;
    if (!at)
        return true;
    if (!field.text)
        return std::sscanf(at, (key + " %d").c_str(), &field.number) == 1;
    if (std::sscanf(at, (key + "%d %79s").c_str(), &field.number, value) != 2)
        return false;
    field.value = value;
    return true;
}

// NIST SPHERE: a 1024-byte text header. The library decodes every 1-byte
// sample as G.711, also those that the header says are linear (sox's 8-bit
// files), which are given a header that it reads right.
void checkNist(const Image& image, KgAudioFileCheck& check)
{
    if (!image.holds(0, 1024)) {
        check.error = kHeaderCut;
        return;
    }
    std::string header(reinterpret_cast<const char*>(image.at(0)), 1024);
    NistField fields[] = {{"channel_count", false, false, 0, ""}, {"sample_n_bytes", false, false, 0, ""},
        {"sample_sig_bits", false, false, 0, ""}, {"sample_rate", false, false, 0, ""},
        {"sample_count", false, false, 0, ""}, {"sample_coding", true, false, 0, ""},
        {"sample_byte_format", true, false, 0, ""}};
    for (NistField& field : fields) {
        if (!nistFieldScans(header.c_str(), field)) {
            check.error = std::string("The header field ") + field.key + " has no value.";
            return;
        }
    }
    const NistField &channels = fields[0], &bytes = fields[1], &rate = fields[3], &count = fields[4];
    const NistField &coding = fields[5], &order = fields[6];
    // Without it the library leaves the byte order unset, also of 1-byte
    // samples, whose coding it then judges by that.
    if (!order.found) {
        check.error = kNoFormat;
        return;
    }
    if (channels.number > 0 && uint64_t(channels.number) > kMostChannels) {
        check.error = tooManyChannels(uint64_t(channels.number));
        return;
    }
    // Samples are linear unless the header says otherwise.
    if (!bytes.found || bytes.number != 1 || (coding.found && coding.value != "pcm"))
        return;
    if (!channels.found || !rate.found || !count.found || channels.number < 1 || rate.number < 1 || count.number < 0) {
        check.error = kNoFormat;
        return;
    }
    uint64_t length = uint64_t(count.number) * uint64_t(channels.number);
    if (length > image.size() - 1024)
        check.error = kSamplesCut;
    else
        relabelAsNext(image, 1024, length, uint64_t(rate.number), uint64_t(channels.number));
}

// FLAC, decoded here first as the library's decoder will decode it.
struct FlacStream {
    const Image& image;
    uint64_t position;
    uint64_t channels;
    bool foreignFrame = false; // of another channel count than the stream's
    // Of the frames written since `written` was last set to 0: how many,
    // the first sample of the first, the samples and first sample of the
    // last; and the errors libFLAC reported meanwhile.
    uint64_t written = 0, firstSample = 0, lastFrame = 0, lastSample = 0, errors = 0;
};

FlacStream& flacStream(void* data) { return *static_cast<FlacStream*>(data); }

// The callbacks answer as the library's answer over its copy of the bytes.
FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    FlacStream& stream = flacStream(data);
    *bytes = size_t(std::min<uint64_t>(*bytes, stream.image.size() - stream.position));
    if (!*bytes)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    std::memcpy(buffer, stream.image.at(stream.position), *bytes);
    stream.position += *bytes;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus flacSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
{
    FlacStream& stream = flacStream(data);
    if (offset > stream.image.size())
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    stream.position = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    *offset = flacStream(data).position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
{
    *length = flacStream(data).image.size();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacEnd(const FLAC__StreamDecoder*, void* data)
{
    FlacStream& stream = flacStream(data);
    return stream.position == stream.image.size();
}

FLAC__StreamDecoderWriteStatus flacWrite(
    const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
{
    FlacStream& stream = flacStream(data);
    stream.foreignFrame = frame->header.channels != stream.channels;
    if (stream.foreignFrame)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // libFLAC numbers every frame by its first sample.
    stream.lastSample = frame->header.number.sample_number;
    if (!stream.written++)
        stream.firstSample = stream.lastSample;
    stream.lastFrame = frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) { }

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) { ++flacStream(data).errors; }

FLAC__StreamDecoder* newFlacDecoder(FlacStream& stream)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder
        && FLAC__stream_decoder_init_stream(
               decoder, flacRead, flacSeek, flacTell, flacLength, flacEnd, flacWrite, flacMetadata, flacError, &stream)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(decoder);
        decoder = nullptr;
    }
    return decoder;
}

// The first sample of the stream's first frame. A stream copied out of a
// longer one keeps its frames' numbers: libFLAC fails to seek to sample 0
// of a stream that starts later, and so does the library's read.
uint64_t flacStart(const Image& image, uint64_t at, uint64_t channels)
{
    FlacStream stream {image, at, channels};
    FLAC__StreamDecoder* decoder = newFlacDecoder(stream);
    if (!decoder)
        return 0;
    if (FLAC__stream_decoder_process_until_end_of_metadata(decoder))
        FLAC__stream_decoder_process_single(decoder);
    FLAC__stream_decoder_delete(decoder);
    return stream.written ? stream.firstSample : 0;
}

// The decoded samples of a FLAC file may fill this many times its size, or
// this many bytes: a constant block of any length takes a few bytes, and
// ffmpeg's 10 s of silence fill over 90 times theirs.
constexpr uint64_t kFlacExpansion = 64;
constexpr uint64_t kFlacFloor = 8 << 20;

std::string flacDamaged(uint64_t start)
{
    return "The FLAC stream starts at sample " + std::to_string(start) + ", not at 0, and is damaged.";
}

// The check FLAC puts after a frame's header (8 bits, x^8 + x^2 + x + 1)
// and after the frame (16 bits, x^16 + x^15 + x^2 + 1).
uint64_t flacCrc(const unsigned char* p, uint64_t n, int bits, uint64_t polynomial)
{
    const uint64_t top = uint64_t(1) << (bits - 1), mask = (top << 1) - 1;
    uint64_t crc = 0;
    for (uint64_t i = 0; i < n; ++i) {
        crc ^= uint64_t(p[i]) << (bits - 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & top ? crc << 1 ^ polynomial : crc << 1) & mask;
    }
    return crc;
}

// A frame's number, of 1 to 7 bytes in the manner of UTF-8, at `at` and
// before `end`: its length, 0 where the bytes are no such number.
int flacNumber(const Image& image, uint64_t at, uint64_t end, uint64_t& number)
{
    if (at >= end)
        return 0;
    // The leading ones of the first byte count the bytes.
    unsigned lead = *image.at(at);
    int length = lead < 0x80 ? 1 : lead < 0xc0 || lead == 0xff ? 0 : __builtin_clz(~lead << 24);
    if (!length || end - at < uint64_t(length))
        return 0;
    number = length == 1 ? lead : lead & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        unsigned next = *image.at(at + uint64_t(i));
        if ((next & 0xc0) != 0x80)
            return 0;
        number = number << 6 | (next & 0x3f);
    }
    return length;
}

int putFlacNumber(unsigned char* p, uint64_t number)
{
    int length = 1;
    while (length < 7 && number >= (length == 1 ? 0x80 : uint64_t(1) << (5 * length + 1)))
        ++length;
    for (int i = length - 1; i > 0; --i, number >>= 6)
        p[i] = uint8_t(0x80 | (number & 0x3f));
    p[0] = uint8_t(length == 1 ? number : (0xff00u >> length & 0xff) | number);
    return length;
}

// The frames of a stream that starts late, ending at `ends`, numbered again
// from 0 in place, their checks made again; bytes after the last are cut
// off. The numbers of a stream of fixed blocks count frames, the others
// samples: either way the first frame's is taken off each. A renumbered
// header is never longer. False where a frame is not where libFLAC found it.
bool renumberFlac(std::vector<char>& bytes, uint64_t at, const std::vector<uint64_t>& ends)
{
    Image image(bytes);
    uint64_t from = at, to = at, first = 0;
    for (uint64_t end : ends) {
        // The sync code and blocking strategy of the first frame.
        if (end <= from || end > image.size() || !image.holds(from, 4) || *image.at(from) != 0xff
            || *image.at(from + 1) != *image.at(at + 1))
            return false;
        uint64_t number = 0;
        int length = flacNumber(image, from + 4, end, number);
        // A block size or rate of its own follows the number.
        unsigned size = *image.at(from + 2) >> 4, rate = *image.at(from + 2) & 0xf;
        uint64_t own = (size == 6 || size == 7 ? size - 5 : 0) + (rate == 12 ? 1 : rate == 13 || rate == 14 ? 2 : 0);
        uint64_t fields = 4 + uint64_t(length) + own;
        first = from == at ? number : first;
        if (!length || end - from < fields + 3 || number < first)
            return false;
        unsigned char header[16];
        std::memcpy(header, image.at(from), 4);
        int renumbered = putFlacNumber(header + 4, number - first);
        uint64_t headerLength = 4 + uint64_t(renumbered) + own;
        std::memcpy(header + 4 + renumbered, image.at(from + 4 + uint64_t(length)), size_t(own));
        header[headerLength] = uint8_t(flacCrc(header, headerLength, 8, 0x07));
        uint64_t subframes = end - from - fields - 3;
        std::memmove(image.at(to + headerLength + 1), image.at(from + fields + 1), size_t(subframes));
        std::memcpy(image.at(to), header, size_t(headerLength + 1));
        uint64_t frame = headerLength + 1 + subframes;
        image.put(to + frame, 2, true, flacCrc(image.at(to), frame, 16, 0x8005));
        to += frame + 2;
        from = end;
    }
    bytes.resize(size_t(to));
    return true;
}

// libFLAC does not hold each frame to the channel count of the stream, and
// the library's decoder copies every channel a frame declares into buffers
// for the stream's: one frame of 8 channels in a mono stream wrote through
// pointers past their end. Only decoding finds the frames, so the stream is
// decoded here the way the library's decoder goes about it (from the end of
// the metadata at `at`, a seek to the first sample, then frame by frame
// until `samples` are there); libFLAC decodes the same bytes the same way.
// The library takes the samples of the last frame that each call wrote:
// libFLAC mends a gap in the frames' numbers with up to 50 frames of
// silence in the call that finds it, after which the library's samples
// lack a frame. A gap is refused, named by the first sample that is
// missing and the first after it. False when the seek to the first sample
// fails, which fails the library's read too. A stream that starts at a
// later sample (`start`) is decoded without the seek, and the end of each
// frame is kept in `ends`: it is renumbered for the library afterwards.
bool decodeFlac(const Image& image, uint64_t at, uint64_t channels, uint64_t samples, uint64_t start,
    std::vector<uint64_t>& ends, uint64_t& taken, KgAudioFileCheck& check)
{
    FlacStream stream {image, at, channels};
    FLAC__StreamDecoder* decoder = newFlacDecoder(stream);
    bool sought = decoder
        && (start ? FLAC__stream_decoder_process_until_end_of_metadata(decoder)
                  : FLAC__stream_decoder_seek_absolute(decoder, 0));
    uint64_t gapFrom = 0, gapTo = 0;
    bool damaged = false;
    taken = stream.lastFrame;
    while (sought && !stream.foreignFrame && !damaged && taken < samples) {
        stream.written = stream.lastFrame = stream.errors = 0;
        bool decoding = FLAC__stream_decoder_process_single(decoder)
            && FLAC__stream_decoder_get_state(decoder) < FLAC__STREAM_DECODER_END_OF_STREAM;
        taken += stream.lastFrame;
        if (stream.written > 1 && !gapTo) {
            gapFrom = stream.firstSample;
            gapTo = stream.lastSample;
        }
        // Bytes skipped before a frame, or a frame that libFLAC found
        // damaged, would not be renumbered right.
        uint64_t end = 0;
        if (start && stream.written) {
            damaged = stream.errors || !FLAC__stream_decoder_get_decode_position(decoder, &end);
            ends.push_back(end);
        }
        if (!decoding)
            break;
    }
    if (decoder)
        FLAC__stream_decoder_delete(decoder);
    if (stream.foreignFrame)
        check.error = "A FLAC frame holds another number of channels than its stream.";
    else if (gapTo)
        check.error = "The FLAC frames jump from sample " + std::to_string(gapFrom) + " to sample "
            + std::to_string(gapTo) + "; the samples between are missing.";
    else if (damaged)
        check.error = flacDamaged(start);
    return sought;
}

// What follows the metadata must be a frame: libFLAC, asked to seek, reads
// a second "fLaC" there as a new stream's metadata and allocates what its
// blocks state. The library's decoder writes only 16- and 24-bit samples
// (of others its buffers keep what they held), and it leaked the decoder
// that reads the metadata when that failed. It reads as many samples as the
// stream information states, and none of a stream that states 0, which
// the format takes for a length not known (an encoder that wrote to a
// pipe): such a stream is decoded to its end here and the samples found
// are stated for the library, as sox and ffmpeg read them all. So is a
// stream that starts late, its frames numbered again from 0. A stream
// without frames is left as it is: the library fails its seek to the first.
void checkFlac(std::vector<char>& bytes, KgAudioFileCheck& check)
{
    Image image(bytes);
    uint64_t at = 4;
    bool seekTable = false;
    for (bool last = false; !last;) {
        if (!image.holds(at, 4) || !image.holds(at + 4, image.number(at + 1, 3, true))) {
            check.error = kHeaderCut;
            return;
        }
        int type = *image.at(at) & 0x7f;
        uint64_t length = image.number(at + 1, 3, true);
        last = *image.at(at) & 0x80;
        // The stream information comes first, and once.
        if ((at == 4) != (type == 0)) {
            check.error = kNoFormat;
            return;
        }
        // The stream information, and an application's id.
        if ((type == 0 && length < 34) || (type == 2 && length < 4) || (type == 3 && seekTable)) {
            check.error = type == 3 ? "The file holds more than one seek table." : kShort;
            return;
        }
        seekTable = seekTable || type == 3;
        at += 4 + length;
    }
    uint64_t channels = ((*image.at(20) >> 1) & 7) + 1, bits = ((*image.at(20) & 1) << 4 | *image.at(21) >> 4) + 1;
    uint64_t samples = (image.number(21, 1, true) & 0xf) << 32 | image.number(22, 4, true);
    if (bits != 16 && bits != 24) {
        check.error = "Only 16- and 24-bit FLAC samples are read.";
        return;
    }
    if (image.holds(at, 1) && !(image.holds(at, 2) && *image.at(at) == 0xff && (*image.at(at + 1) & 0xfe) == 0xf8)) {
        check.error = "The FLAC metadata is not followed by a frame.";
        return;
    }
    check.statesNoFrames = samples == 0 && !image.holds(at, 1);
    if (check.statesNoFrames)
        return;
    // What a stream that starts late states is the length of the stream it
    // was copied from.
    const uint64_t start = flacStart(image, at, channels);
    const std::string tooLarge = "The file's FLAC samples would fill more than 8 MB and 64 times its size.";
    const uint64_t most = std::max(kFlacExpansion * image.size(), kFlacFloor) / (channels * (bits == 16 ? 2 : 4));
    if (samples > most && !start) {
        check.error = tooLarge;
        return;
    }
    uint64_t taken = 0;
    std::vector<uint64_t> ends;
    if (samples && !start) {
        if (decodeFlac(image, at, channels, samples, 0, ends, taken, check) && check.error.empty() && taken < samples)
            check.error = kSamplesCut;
        return;
    }
    // Stated one past the bound, the stream is decoded to its end or past
    // the bound.
    auto state = [&](uint64_t count) {
        *image.at(21) = uint8_t((*image.at(21) & 0xf0) | (count >> 32 & 0xf));
        image.put(22, 4, true, count & 0xffffffffu);
    };
    state(most + 1);
    decodeFlac(image, at, channels, most + 1, start, ends, taken, check);
    state(taken);
    if (taken > most)
        check.error = tooLarge;
    else if (!taken && check.error.empty())
        check.error = kSamplesCut;
    else if (start && check.error.empty()) {
        // The library seeks to sample 0 of the stream numbered again, as of
        // any other: where that does not find the same samples, the stream
        // is not read.
        uint64_t found = 0;
        if (!renumberFlac(bytes, at, ends) || !decodeFlac(Image(bytes), at, channels, taken, 0, ends, found, check)
            || found < taken)
            check.error = check.error.empty() ? flacDamaged(start) : check.error;
    }
}

bool isIrcam(const Image& image)
{
    static const char magics[8][5] = {"\x64\xa3\x01\x00", "\x00\x01\xa3\x64", "\x64\xa3\x02\x00", "\x00\x02\xa3\x64",
        "\x64\xa3\x03\x00", "\x00\x03\xa3\x64", "\x64\xa3\x04\x00", "\x00\x04\xa3\x64"};
    for (const char(&magic)[5] : magics)
        if (image.is(0, magic))
            return true;
    return false;
}

} // namespace

KgAudioFileCheck KgCheckAudioFile(std::vector<char>& bytes)
{
    KgAudioFileCheck check;
    Image image(bytes);
    bool form = image.is(0, "FORM");
    if (image.is(0, "RIFF") && image.is(8, "WAVE"))
        checkChunks(bytes, Form::Wave, check);
    else if (form && image.is(8, "AIFF"))
        checkChunks(bytes, Form::Aiff, check);
    else if (form && image.is(8, "AIFC"))
        checkChunks(bytes, Form::Aifc, check);
    else if (form && image.is(8, "8SVX"))
        checkChunks(bytes, Form::Svx, check);
    else if (image.is(0, "caff\0\1\0\0"))
        checkCaf(bytes, check);
    else if (image.is(0, ".snd"))
        checkNext(image, check);
    else if (image.is(0, "2BIT"))
        checkAvr(image, check);
    else if (image.is(0, "SOUND SAMPLE DATA "))
        checkSampleVision(image, check);
    else if (image.is(0, "Creative Voice File\x1a"))
        checkVoc(bytes, check);
    else if (image.is(0, "NIST_1A\n   1024\n"))
        checkNist(image, check);
    else if (isIrcam(image) && !image.holds(0, 1024))
        check.error = kHeaderCut;
    else if (image.is(0, "fLaC"))
        checkFlac(bytes, check);
    return check;
}

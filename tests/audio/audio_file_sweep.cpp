// audio_file_sweep [--trace] SEED...: variants of each seed, read from
// memory and by file:
//   - every cut, and every change of a 2- or 4-byte field (to 0, 1, the
//     largest positive and negative-one values, or the file's size and near
//     it, in either byte order);
//   - in a file of chunks (WAVE, AIFF, AIFF-C, 8SVX, Core Audio) every chunk
//     moved after the samples chunk; the frame counts of the fact, COMM,
//     VHDR and packet table chunks changed, in place and moved after the
//     samples, and with a copy of the samples after all the chunks (a WAVE
//     file without a fact chunk and a Core Audio one without a packet table
//     are given one stating the seed's frames first); the file ended after
//     every chunk; and, there and in FLAC metadata, every chunk given each
//     size below its own fields, the file ending right after it or the
//     chunks that followed kept after it.
// Built with the sanitizers it finds what they find; under valgrind,
// memcheck sees the uses of uninitialised values in the audio library,
// which the samples read are made to show. A variant must read the same by
// file as from memory; one that moves a chunk or changes a count must read
// the seed's samples or be refused, and none reads more frames than its
// samples chunk holds. Prints what a variant read wrong, and a line a seed;
// fails when a variant read wrong. scripts/sweep-audio and ctest run it
// over a seed of every format and encoding.
#include "audio/audio_samples.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_set>
#include <valgrind/valgrind.h>
#include <vector>

#include "toolkit/message_list.h"

namespace {

struct Counts {
    long variants = 0, read = 0, readFromFile = 0, differ = 0, silent = 0, wrong = 0;
};

// What a file read gave: nothing when it was refused.
struct Reading {
    bool read = false;
    int rate = 0, channels = 0, bytesPerSample = 0;
    long frames = 0;
    std::vector<char> bytes;

    bool sameSound(const Reading& other) const
    {
        return read == other.read && rate == other.rate && channels == other.channels
            && bytesPerSample == other.bytesPerSample && bytes == other.bytes;
    }
};

// A branch on every sample, so that memcheck reports one that the library
// made of uninitialised memory here, after the variant that made it.
bool silent(const std::vector<char>& bytes)
{
    uint32_t hash = 2166136261u;
    for (char byte : bytes)
        hash = (hash ^ uint8_t(byte)) * 16777619u;
    return hash == 2166136261u;
}

Reading take(const KtAudioSamples& samples, bool read)
{
    Reading reading;
    reading.read = read;
    if (!read)
        return reading;
    reading.rate = samples.getRate();
    reading.channels = samples.getChannels();
    reading.bytesPerSample = samples.getBytesPerSample();
    reading.frames = samples.getFrameCount();
    reading.bytes.resize(samples.getByteSize());
    samples.copyFrames(reading.bytes.data(), samples.getFrameCount(), 0);
    return reading;
}

Reading readMemory(const std::string& image)
{
    KtAudioSamples samples;
    bool read = samples.readMemory(image.data(), image.data() + image.size());
    gMessageList.clear();
    return take(samples, read);
}

// What a variant must read, beyond the same by file as from memory: when
// judged, nothing (it is refused) or the seed's rate, channels and sample
// size and from `least` to `most` frames, the first of which are the
// seed's own.
struct Expected {
    bool judged = false;
    long least = 0, most = 0;
};

std::string describe(const Reading& reading)
{
    if (!reading.read)
        return "nothing";
    return std::to_string(reading.frames) + " frames of " + std::to_string(reading.channels) + " channels of "
        + std::to_string(reading.bytesPerSample) + " bytes at " + std::to_string(reading.rate) + " Hz";
}

// Why the reading is not what was expected of the seed's samples; empty
// when it is.
std::string misreading(const Reading& reading, const Reading& seed, const Expected& expected)
{
    // A seed that is refused leaves nothing to judge by.
    if (!expected.judged || !seed.read || !reading.read || (!reading.frames && !expected.least))
        return "";
    if (reading.rate != seed.rate || reading.channels != seed.channels || reading.bytesPerSample != seed.bytesPerSample)
        return "reads " + describe(reading) + " where the seed holds " + describe(seed);
    if (reading.frames < expected.least || reading.frames > expected.most)
        return "reads " + std::to_string(reading.frames) + " frames where "
            + (expected.least == expected.most
                    ? std::to_string(expected.least)
                    : std::to_string(expected.least) + " to " + std::to_string(expected.most))
            + " are right";
    size_t common = std::min(reading.bytes.size(), seed.bytes.size());
    if (!std::equal(reading.bytes.begin(), reading.bytes.begin() + long(common), seed.bytes.begin()))
        return "reads other samples than the seed's";
    return "";
}

// The sweep of one seed.
class Sweep {
public:
    Sweep(const std::string& name, const std::string& seed, int file, bool trace)
        : name_(name)
        , file_(file)
        , trace_(trace)
        , errors_(VALGRIND_COUNT_ERRORS)
        , seen_ {hash_(seed)}
    {
    }

    void variant(const std::string& image, const std::string& what, const Expected& expected, const Reading& seed);
    Counts counts;

private:
    // Each variant named on standard error before it is read; what a variant
    // read wrong, the first hundred of a seed.
    void report(const std::string& what, const std::string& why);

    std::string name_;
    int file_; // that a variant is read from by file
    bool trace_;
    long reported_ = 0;
    unsigned errors_;
    // Variants that come out the same are read once (by their hashes: a
    // seed of 4 KB has 100,000).
    std::hash<std::string> hash_;
    std::unordered_set<size_t> seen_;
};

void Sweep::report(const std::string& what, const std::string& why)
{
    ++counts.wrong;
    if (++reported_ <= 100)
        std::printf("%s: %s: %s.\n", name_.c_str(), what.c_str(), why.c_str());
}

void Sweep::variant(const std::string& image, const std::string& what, const Expected& expected, const Reading& seed)
{
    if (!seen_.insert(hash_(image)).second)
        return;
    if (trace_)
        std::fprintf(stderr, "%s\n", what.c_str());
    ++counts.variants;
    Reading fromMemory = readMemory(image);
    if (ftruncate(file_, 0) != 0 || pwrite(file_, image.data(), image.size(), 0) != ssize_t(image.size())) {
        std::fprintf(stderr, "Cannot write a variant: %s.\n", std::strerror(errno));
        std::exit(2);
    }
    KtAudioSamples samples;
    bool read = samples.readFile(("/proc/self/fd/" + std::to_string(file_)).c_str());
    gMessageList.clear();
    Reading fromFile = take(samples, read);
    counts.read += fromMemory.read;
    counts.readFromFile += fromFile.read;
    counts.silent += fromMemory.read && silent(fromMemory.bytes);
    std::string why = fromFile.sameSound(fromMemory) ? misreading(fromMemory, seed, expected)
        : describe(fromFile) == describe(fromMemory)
        ? "reads other samples by file than from memory"
        : "reads " + describe(fromFile) + " by file, " + describe(fromMemory) + " from memory";
    counts.differ += !fromFile.sameSound(fromMemory);
    if (!why.empty())
        report(what, why);
    // Under valgrind: the variant after which memcheck reported.
    if (unsigned errors = VALGRIND_COUNT_ERRORS; errors != errors_) {
        errors_ = errors;
        report(what, "memcheck reports an error as it is read");
    }
}

std::string field(uint64_t value, int bytes, bool big)
{
    std::string text(size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        text[size_t(big ? bytes - 1 - i : i)] = char(value >> (8 * i));
    return text;
}

uint64_t number(const std::string& text, size_t at, int bytes, bool big)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes && at + size_t(i) < text.size(); ++i)
        value |= uint64_t(uint8_t(text[at + size_t(big ? bytes - 1 - i : i)])) << (8 * i);
    return value;
}

// The chunks of a file of chunks, and of the metadata of a FLAC file.
enum class Kind { Riff, Iff, Caf, Flac };

struct Chunk {
    std::string id, body;
};

struct Layout {
    Kind kind;
    std::string head; // before the first chunk
    std::vector<Chunk> chunks;
    std::string tail; // after the last whole one: of FLAC, the frames
    std::string name;

    bool big() const { return kind != Kind::Riff; }
    size_t header() const { return kind == Kind::Caf ? 12 : kind == Kind::Flac ? 4 : 8; }
    // The index of the samples chunk; chunks.size() when there is none.
    size_t samples() const
    {
        for (size_t i = 0; i < chunks.size(); ++i)
            if (chunks[i].id == "data" || chunks[i].id == "SSND" || chunks[i].id == "BODY")
                return i;
        return chunks.size();
    }
    const Chunk* find(const char* id) const
    {
        for (const Chunk& chunk : chunks)
            if (chunk.id == id)
                return &chunk;
        return nullptr;
    }
};

// A chunk whose size is `length`, its body cut to it.
std::string chunkImage(const Layout& layout, const Chunk& chunk, uint64_t length)
{
    std::string body = chunk.body.substr(0, size_t(length));
    switch (layout.kind) {
    case Kind::Riff:
    case Kind::Iff: {
        std::string image = chunk.id + field(length, 4, layout.big()) + body;
        return length & 1 ? image + '\0' : image;
    }
    case Kind::Caf: return chunk.id + field(length, 8, true) + body;
    case Kind::Flac: break;
    }
    return chunk.id + field(length, 3, true) + body;
}

std::string chunkImage(const Layout& layout, const Chunk& chunk)
{
    return chunkImage(layout, chunk, chunk.body.size());
}

// The container's size made that of what it holds.
std::string finished(const Layout& layout, std::string image)
{
    if (layout.kind == Kind::Riff || layout.kind == Kind::Iff)
        image.replace(4, 4, field(image.size() - 8, 4, layout.big()));
    return image;
}

std::string image(const Layout& layout)
{
    std::string image = layout.head;
    for (const Chunk& chunk : layout.chunks)
        image += chunkImage(layout, chunk);
    return finished(layout, image + layout.tail);
}

bool parse(const std::string& seed, Layout& layout)
{
    std::string form = seed.substr(0, 4);
    if (seed.size() < 12)
        return false;
    if ((form == "RIFF" && seed.compare(8, 4, "WAVE") == 0)
        || (form == "FORM"
            && (seed.compare(8, 4, "AIFF") == 0 || seed.compare(8, 4, "AIFC") == 0 || seed.compare(8, 4, "8SVX") == 0)))
        layout = {form == "RIFF" ? Kind::Riff : Kind::Iff, seed.substr(0, 12), {}, "", "the seed"};
    else if (form == "caff")
        layout = {Kind::Caf, seed.substr(0, 8), {}, "", "the seed"};
    else if (form == "fLaC")
        layout = {Kind::Flac, form, {}, "", "the seed"};
    else
        return false;
    const size_t header = layout.header();
    size_t at = layout.head.size();
    for (bool last = false; !last && at + header <= seed.size();) {
        uint64_t length = layout.kind == Kind::Flac ? number(seed, at + 1, 3, true)
                                                    : number(seed, at + 4, int(header) - 4, layout.big());
        if (length > seed.size() - at - header)
            break;
        // FLAC: a block's type, and whether it is the last of the metadata.
        std::string id = layout.kind == Kind::Flac ? seed.substr(at, 1) : seed.substr(at, 4);
        layout.chunks.push_back({id, seed.substr(at + header, size_t(length))});
        last = layout.kind == Kind::Flac && (uint8_t(id[0]) & 0x80);
        at += header + size_t(length) + (layout.kind == Kind::Riff || layout.kind == Kind::Iff ? length & 1 : 0);
    }
    layout.tail = seed.substr(std::min(at, seed.size()));
    return image(layout) == seed;
}

// How the seed's samples are coded: in blocks (ADPCM) of `perBlock` frames
// whose header fills `blockHeader` bytes, or frames of the same size each
// (perBlock 1); `held` frames fill its samples chunk, the blocks whole.
struct Coding {
    uint64_t perBlock = 1, blockHeader = 0, held = 0;
};

Coding coding(const Layout& layout, const Reading& seed)
{
    Coding coding;
    coding.held = uint64_t(seed.frames);
    const Chunk* format = layout.find(layout.kind == Kind::Riff ? "fmt " : layout.kind == Kind::Caf ? "desc" : "COMM");
    const Chunk* samples = layout.samples() < layout.chunks.size() ? &layout.chunks[layout.samples()] : nullptr;
    if (!format || !samples)
        return coding;
    const std::string& f = format->body;
    uint64_t length = samples->body.size(), blockAlign = 0, channels = 0;
    if (layout.kind == Kind::Riff && (number(f, 0, 2, false) == 2 || number(f, 0, 2, false) == 0x11)) {
        channels = number(f, 2, 2, false);
        blockAlign = number(f, 12, 2, false);
        coding.perBlock = number(f, 18, 2, false);
        coding.blockHeader = (number(f, 0, 2, false) == 2 ? 7 : 4) * channels;
    } else if (layout.kind == Kind::Iff && f.size() >= 22 && f.compare(18, 4, "ima4") == 0) {
        channels = number(f, 0, 2, true);
        blockAlign = 34 * channels;
        coding.perBlock = 64;
        length -= std::min<uint64_t>(length, 8 + number(samples->body, 0, 4, true));
    } else if (layout.kind == Kind::Caf && number(f, 20, 4, true) > 1) {
        blockAlign = number(f, 16, 4, true);
        coding.perBlock = number(f, 20, 4, true);
        length -= std::min<uint64_t>(length, 4);
    }
    if (blockAlign)
        coding.held = length / blockAlign * coding.perBlock;
    return coding;
}

// How many bytes of a chunk are its own fields: those that say how the
// samples are stored, whole; of a samples chunk, what comes before its
// samples, or its first frame (of ADPCM, its first block's header).
uint64_t fields(const Layout& layout, const Chunk& chunk, const Coding& coding, const Reading& seed)
{
    struct Fields {
        const char* id;
        uint64_t length;
    };
    static const Fields riff[] = {{"fact", 4}, {"LIST", 4}, {"cue ", 4}, {"plst", 4}, {"smpl", 36}, {"bext", 602}};
    static const Fields iff[]
        = {{"COMM", 18}, {"SSND", 8}, {"FVER", 4}, {"MARK", 2}, {"COMT", 2}, {"INST", 20}, {"VHDR", 20}, {"CHAN", 4}};
    static const Fields caf[] = {{"desc", 32}, {"data", 4}, {"pakt", 24}, {"chan", 12}, {"info", 4}};
    // Stream information, application, seek table, comments, cue sheet,
    // picture.
    static const uint64_t flac[] = {34, 0, 4, 18, 8, 396, 32};
    const uint64_t whole = chunk.body.size();
    if (layout.kind == Kind::Flac)
        return std::min(whole, (uint8_t(chunk.id[0]) & 0x7f) < 7 ? flac[uint8_t(chunk.id[0]) & 0x7f] : 0);
    // The format chunks of WAVE and AIFF-C, as long as what they say.
    if (chunk.id == "fmt " || chunk.id == "kuki" || (chunk.id == "COMM" && layout.head.compare(8, 4, "AIFC") == 0))
        return whole;
    if ((chunk.id == "data" && layout.kind == Kind::Riff) || chunk.id == "BODY")
        return std::min(whole,
            coding.blockHeader ? coding.blockHeader
                : seed.frames  ? whole / uint64_t(seed.frames)
                               : 0);
    const Fields* begin = layout.kind == Kind::Riff ? riff : layout.kind == Kind::Iff ? iff : caf;
    const Fields* end = begin
        + (layout.kind == Kind::Riff       ? std::size(riff)
                : layout.kind == Kind::Iff ? std::size(iff)
                                           : std::size(caf));
    for (const Fields* known = begin; known != end; ++known)
        if (chunk.id == known->id)
            return std::min(whole, known->length);
    return 0;
}

// The chunk that states the frame count, and where in its body: the fact
// chunk of WAVE, the format chunk of AIFF and AIFF-C, the voice header of
// 8SVX (its one-shot and repeated samples), the packet table of Core Audio
// (its packets and valid frames).
struct Count {
    const char* id;
    size_t at;
    int bytes;
};

const Count kCounts[]
    = {{"fact", 0, 4}, {"COMM", 2, 4}, {"VHDR", 0, 4}, {"VHDR", 4, 4}, {"pakt", 0, 8}, {"pakt", 8, 8}};

// The seed with a chunk that states its frames where it has none, before
// its samples chunk, as sox and ffmpeg write one.
bool addCount(Layout& layout, const Coding& coding, const Reading& seed)
{
    size_t samples = layout.samples();
    if (samples == layout.chunks.size())
        return false;
    const uint64_t frames = uint64_t(seed.frames);
    if (layout.kind == Kind::Riff && !layout.find("fact"))
        layout.chunks.insert(layout.chunks.begin() + long(samples), Chunk {"fact", field(frames, 4, false)});
    else if (layout.kind == Kind::Caf && !layout.find("pakt")) {
        uint64_t packets = (frames + coding.perBlock - 1) / coding.perBlock;
        layout.chunks.insert(layout.chunks.begin() + long(samples),
            Chunk {"pakt",
                field(packets, 8, true) + field(frames, 8, true) + field(0, 4, true)
                    + field(packets * coding.perBlock - frames, 4, true)});
    } else
        return false;
    layout.name = std::string("the seed with a ") + (layout.kind == Kind::Riff ? "fact chunk" : "packet table");
    return true;
}

// The layout with its chunk `from` moved right after the samples chunk.
Layout moved(const Layout& layout, size_t from)
{
    Layout result = layout;
    Chunk chunk = result.chunks[from];
    result.chunks.erase(result.chunks.begin() + long(from));
    result.chunks.insert(result.chunks.begin() + long(result.samples()) + 1, chunk);
    result.name = layout.name + ", its '" + chunk.id + "' chunk moved after the samples";
    return result;
}

// The layout with its samples chunk moved right after the chunk that says
// how they are stored, so that the chunks between them follow the samples;
// false where none are between them.
bool samplesAfterFormat(const Layout& layout, Layout& result)
{
    size_t samples = layout.samples(), format = 0;
    while (format < samples && layout.chunks[format].id != "fmt " && layout.chunks[format].id != "COMM"
        && layout.chunks[format].id != "VHDR" && layout.chunks[format].id != "desc")
        ++format;
    if (format + 1 >= samples)
        return false;
    result = layout;
    Chunk chunk = result.chunks[samples];
    result.chunks.erase(result.chunks.begin() + long(samples));
    result.chunks.insert(result.chunks.begin() + long(format) + 1, chunk);
    result.name = layout.name + ", its '" + chunk.id + "' chunk moved after its '" + result.chunks[format].id + "'";
    return true;
}

// Each frame count of the layout changed: the frames the samples chunk
// holds must be read still, or of ADPCM no more, and as few as stated.
void changeCounts(Sweep& sweep, const Layout& layout, const Coding& coding, const Reading& read)
{
    const Expected counting
        = coding.perBlock > 1 ? Expected {true, 0, long(coding.held)} : Expected {true, read.frames, read.frames};
    for (size_t i = 0; i < layout.chunks.size(); ++i) {
        for (const Count& count : kCounts) {
            const Chunk& chunk = layout.chunks[i];
            if (chunk.id != count.id || chunk.body.size() < count.at + size_t(count.bytes))
                continue;
            const uint64_t f = uint64_t(read.frames), h = coding.held;
            for (uint64_t value :
                {uint64_t(0), uint64_t(1), f / 2, f - 1, f, f + 1, h - 1, h, h + 1, 2 * h, uint64_t(0x7fffffff),
                    uint64_t(0xffffffff), (uint64_t(1) << 32) + h, ~uint64_t(0) >> 1, ~uint64_t(0)}) {
                Layout changed = layout;
                changed.chunks[i].body.replace(count.at, size_t(count.bytes), field(value, count.bytes, layout.big()));
                sweep.variant(image(changed),
                    layout.name + ", its '" + chunk.id + "' count at " + std::to_string(count.at) + " set to "
                        + std::to_string(value),
                    counting, read);
            }
        }
    }
}

// Chunks that readers skip, of each kind of file.
const char* const kFillers[] = {"JUNK", "ANNO", "free", ""};

void sweepChunks(Sweep& sweep, const Layout& layout, const Coding& coding, const Reading& read)
{
    const long frames = read.frames, held = long(coding.held);
    const Expected same {true, frames, frames}, none {true, 0, 0};
    std::vector<Layout> layouts {layout};
    Layout counted = layout;
    if (addCount(counted, coding, read))
        layouts.push_back(counted);
    for (size_t base = 0, bases = layouts.size(); layout.kind != Kind::Flac && base < bases; ++base) {
        for (size_t i = 0; i < layouts[base].samples(); ++i)
            layouts.push_back(moved(layouts[base], i));
        Layout together;
        if (samplesAfterFormat(layouts[base], together))
            layouts.push_back(together);
    }
    for (const Layout& each : layouts) {
        sweep.variant(image(each), each.name, same, read);
        // The counts changed, also with bytes enough to decode past the
        // samples after all: a copy of them in a chunk that nobody reads.
        Layout filled = each;
        if (each.samples() < each.chunks.size()) {
            filled.chunks.push_back({kFillers[int(each.kind)], each.chunks[each.samples()].body});
            filled.name += std::string(", then its samples again in a '") + kFillers[int(each.kind)] + "' chunk";
        }
        sweep.variant(image(filled), filled.name, same, read);
        for (const Layout* counted : {&each, static_cast<const Layout*>(&filled)})
            changeCounts(sweep, *counted, coding, read);
        // Each chunk shorter than its fields, the file ending with it or the
        // chunks after it kept; and each chunk whole, the file ending with it.
        const size_t samples = each.samples();
        for (size_t i = 0; i < each.chunks.size(); ++i) {
            const Chunk& chunk = each.chunks[i];
            const uint64_t whole = chunk.body.size();
            auto dropped = [&](bool (*is)(const Chunk&)) {
                return std::any_of(each.chunks.begin() + long(i) + 1, each.chunks.end(), is);
            };
            auto isCount = [](const Chunk& c) {
                return std::any_of(
                    std::begin(kCounts), std::end(kCounts), [&](const Count& count) { return c.id == count.id; });
            };
            std::vector<std::pair<uint64_t, bool>> shapes {{whole, false}};
            for (uint64_t length = 0; length < fields(each, chunk, coding, read); ++length)
                shapes.insert(shapes.end(), {{length, false}, {length, true}});
            for (auto [length, kept] : shapes) {
                std::string shortened = each.head;
                for (size_t j = 0; j < each.chunks.size(); ++j)
                    if (j < i || (kept && j > i))
                        shortened += chunkImage(each, each.chunks[j]);
                    else if (j == i)
                        shortened += chunkImage(each, chunk, length);
                if (kept)
                    shortened += each.tail;
                // None, or of the samples shortened less than a frame, or the
                // seed's; of ADPCM whole blocks where the count is gone. FLAC
                // metadata comes before the frames.
                const bool countGone = (length < whole && isCount(chunk)) || (!kept && dropped(isCount));
                Expected expected = (i == samples && length < whole) || (!kept && i < samples) ? none
                    : countGone && coding.perBlock > 1 ? Expected {true, frames, held}
                                                       : same;
                if (each.kind == Kind::Flac)
                    expected = kept ? same : none;
                // 8SVX states its channels in a chunk that may follow the
                // samples: without it they are another sound.
                if (!kept && dropped([](const Chunk& after) { return after.id == "CHAN"; }))
                    expected = Expected {};
                const std::string what = each.kind == Kind::Flac ? "metadata block" : chunk.id;
                sweep.variant(finished(each, shortened),
                    each.name + ", its '" + what + "' "
                        + (length == whole ? "whole" : "of " + std::to_string(length) + " bytes") + ", "
                        + (kept ? "the chunks after it kept" : "the file ending there"),
                    expected, read);
            }
        }
    }
}

// The bytes of a Core Audio free chunk, which nothing reads: [begin, end)
// of each.
std::vector<std::pair<size_t, size_t>> unread(const Layout& layout)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t at = layout.head.size();
    for (const Chunk& chunk : layout.chunks) {
        size_t body = at + layout.header();
        at = body + chunk.body.size();
        if (layout.kind == Kind::Caf && chunk.id == "free")
            ranges.push_back({body, at});
    }
    return ranges;
}

Counts sweep(const std::string& name, const std::string& seed, int file, bool trace)
{
    Sweep sweep(name, seed, file, trace);
    const Reading read = readMemory(seed);
    Layout layout;
    const bool chunks = parse(seed, layout);
    const Coding coding = chunks ? ::coding(layout, read) : Coding {1, 0, uint64_t(read.frames)};
    // First, so that a variant made again by a change of a field is judged.
    if (chunks)
        sweepChunks(sweep, layout, coding, read);
    // No field in the bytes that nothing reads is changed, and the file is
    // cut only near their ends.
    const std::vector<std::pair<size_t, size_t>> skipped = chunks ? unread(layout) : decltype(unread(layout)) {};
    auto inside = [&](size_t at, size_t bytes) {
        return std::any_of(skipped.begin(), skipped.end(), [&](const std::pair<size_t, size_t>& range) {
            return at >= range.first + 4 && at + bytes + 4 <= range.second;
        });
    };
    // Cut: no more frames than the samples chunk holds, the seed's.
    const Expected cut {true, 0, long(coding.held)}, unjudged;
    for (size_t length = 0; length < seed.size(); ++length)
        if (!inside(length, 0))
            sweep.variant(seed.substr(0, length), "cut at " + std::to_string(length), cut, read);
    const uint64_t size = seed.size();
    const uint64_t values2[] = {0, 1, 0x7fff, 0xffff};
    const uint64_t values4[] = {0, 1, 0x7fffffff, 0xffffffff, size - 9, size - 8, size - 7, size - 1, size, size + 1};
    for (int bytes : {2, 4}) {
        for (size_t at = 0; at + size_t(bytes) <= seed.size(); ++at) {
            if (inside(at, size_t(bytes)))
                continue;
            for (uint64_t value : bytes == 2 ? std::vector<uint64_t>(values2, values2 + 4)
                                             : std::vector<uint64_t>(values4, values4 + 10)) {
                for (bool big : {false, true}) {
                    std::string image = seed;
                    image.replace(at, size_t(bytes), field(value, bytes, big));
                    sweep.variant(image,
                        "at " + std::to_string(at) + ": " + std::to_string(value) + " in " + std::to_string(bytes)
                            + (big ? " bytes, big-endian" : " bytes, little-endian"),
                        unjudged, read);
                }
            }
        }
    }
    return sweep.counts;
}

} // namespace

int main(int argc, char** argv)
{
    bool trace = argc > 1 && std::string(argv[1]) == "--trace";
    if (argc < 2 + trace) {
        std::fprintf(stderr, "usage: audio_file_sweep [--trace] SEED...\n");
        return 2;
    }
    // A file in memory, faster to write a hundred thousand times than a
    // disk, and gone with the process however it ends.
    int file = memfd_create("audio_file_sweep", 0);
    if (file < 0) {
        std::fprintf(stderr, "Cannot make a file in memory: %s.\n", std::strerror(errno));
        return 2;
    }
    int status = 0;
    for (int i = 1 + trace; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream seed;
        if (in)
            seed << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "Cannot read %s.\n", argv[i]);
            status = 2;
            continue;
        }
        Counts counts = sweep(argv[i], seed.str(), file, trace);
        std::printf("%s: %ld variants, %ld read from memory, %ld by file, %ld silent, %ld read otherwise by file, "
                    "%ld read wrong\n",
            argv[i], counts.variants, counts.read, counts.readFromFile, counts.silent, counts.differ, counts.wrong);
        std::fflush(stdout);
        if (counts.wrong)
            status = 1;
    }
    close(file);
    return status;
}

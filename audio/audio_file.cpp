/*
 * Reads and writes WAVE and AIFF sample files through the audiofile library, on disk or in memory.
 * A reader works on its own copy of the whole file: open() loads it, scans the path for a "bext"
 * record, has the copy checked and hands it to the library through memory callbacks; readFormat()
 * then settles on signed little-endian samples. A writer fills a path or a caller's buffer and
 * must be closed to complete the output. AudioErrorRoute turns library errors into messages
 * through process-wide state, which it restores when it ends.
 */
#include "audio/audio_file.h"

#include <af_vfs.h>
#include <audiofile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio/audio_file_check.h"
#include "toolkit/file_check.h"
#include "toolkit/mem_buffer.h"
#include "toolkit/timecode.h"

namespace {

// Offsets of the "bext" record in its chunk.
constexpr size_t kBextTimeReferenceEnd = 346;
constexpr size_t kBextCodingHistory = 602;

uint32_t littleEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A chunk shorter than the record leaves the fields past its end zero;
// without a complete time reference the record is of no use.
bool parseBroadcastExtension(KgBroadcastAudioExtension& bext, const unsigned char* chunk, size_t size)
{
    bext = KgBroadcastAudioExtension();
    if (size < kBextTimeReferenceEnd)
        return false;
    // Zero padding lets one set of offsets serve short records: of a 400-byte chunk, `umid` gets
    // bytes 348 to 399 and then zeros, and `reserved` is all zero.
    unsigned char fixed[kBextCodingHistory] = {};
    std::memcpy(fixed, chunk, std::min(size, kBextCodingHistory));
    std::memcpy(bext.description, fixed, 256);
    std::memcpy(bext.originator, fixed + 256, 32);
    std::memcpy(bext.originatorReference, fixed + 288, 32);
    std::memcpy(bext.originationDate, fixed + 320, 10);
    std::memcpy(bext.originationTime, fixed + 330, 8);
    bext.timeReferenceLow = littleEndian32(fixed + 338);
    bext.timeReferenceHigh = littleEndian32(fixed + 342);
    bext.version = uint16_t(fixed[346] | fixed[347] << 8);
    std::memcpy(bext.umid, fixed + 348, 64);
    std::memcpy(bext.reserved, fixed + 412, 190);
    // `size` is the stated size and may exceed the bytes loaded. The limit to the array keeps the
    // copy inside them, since scanBroadcastWave() loads up to 602 bytes plus the array's size. A
    // 700-byte chunk has 98 bytes of history.
    size_t history = size > kBextCodingHistory ? size - kBextCodingHistory : 0;
    history = std::min(history, sizeof bext.codingHistory);
    const unsigned char* text = chunk + kBextCodingHistory;
    // Only the first line is kept, with its carriage return.
    for (size_t i = 0; i + 1 < history; ++i) {
        // For "A=PCM\r\nB" the loop stops at index 5 and keeps 6 bytes.
        if (text[i] == '\r' && text[i + 1] == '\n') {
            history = i + 1;
            break;
        }
    }
    if (history)
        std::memcpy(bext.codingHistory, text, history);
    bext.codingHistoryLength = int(history);
    return true;
}

// `subject` names the file ("File " and its path) or the memory image; `id`
// is what there is of the chunk's id.
void warnIncompleteChunk(KtMessageList& messages, const std::string& subject, const std::string& id)
{
    if (id == "bext")
        messages.pushWarning(
            "%s contains an incomplete 'bext' section.  Timecode will not be available.", subject.c_str());
    else if (id.size() == 4 && std::isprint((unsigned char)id[0]))
        messages.pushWarning("%s contains an incomplete '%s' chunk, ignoring.", subject.c_str(), id.c_str());
    else
        messages.pushWarning("%s contains an incomplete chunk, ignoring.", subject.c_str());
}

// Library errors go to this list while a file is opened or created.
KtMessageList* gAudioErrorList = nullptr;
// Counts the library errors since the innermost route began, so that a call can count as failed
// even if it returned a handle.
int gAudioErrorCount = 0;

// The library passes its callback no context of ours, hence the globals. A null description still
// leaves a message.
void KgAudioErrorHandler(long, const char* description)
{
    if (gAudioErrorList)
        gAudioErrorList->pushError(KtStr(description ? description : "Audio file error."));
    ++gAudioErrorCount;
}

// Sends library errors to a list for as long as it lives. Routes may nest: each starts its count
// at zero and puts the outer list, count and handler back, so errors inside an inner route don't
// mark the outer one as failed. The state is process-wide, so routes must not overlap on different
// threads.
class AudioErrorRoute {
public:
    explicit AudioErrorRoute(KtMessageList& list)
        : mSavedList(gAudioErrorList)
        , mSavedCount(gAudioErrorCount)
        , mSavedHandler(afSetErrorHandler(KgAudioErrorHandler))
    {
        gAudioErrorList = &list;
        gAudioErrorCount = 0;
    }
    ~AudioErrorRoute()
    {
        afSetErrorHandler(mSavedHandler);
        gAudioErrorList = mSavedList;
        gAudioErrorCount = mSavedCount;
    }
    bool failed() const { return gAudioErrorCount > 0; }

private:
    KtMessageList* mSavedList;
    int mSavedCount;
    AFerrfunc mSavedHandler;
};

// Seeks shared by the memory reader and writer: a target outside
// [0, size] fails and leaves the position.
AFfileoffset seekWithin(size_t& position, size_t size, bool hasBuffer, AFfileoffset offset, int relative)
{
    // A writer's buffer may not be allocated yet; then offset 0 is the one target that succeeds.
    if (!hasBuffer)
        return offset == 0 ? 0 : -1;
    // With size 100 and position 90, a relative 10 lands on the end and is allowed; 11 returns -1
    // and stays at 90. Keeping the position within the size lets memoryRead() and memoryWrite()
    // subtract the two without wrapping.
    long long target = relative ? (long long)position + offset : offset;
    if (target < 0 || (unsigned long long)target > size)
        return -1;
    position = size_t(target);
    return target;
}

} // namespace

void KgBroadcastAudioExtension::advanceTimeReference(int samples)
{
    // The halves are joined so that a carry or borrow crosses them: from high 0 and low
    // 0xffffffff, one sample forward gives high 1 and low 0. A negative count is sign-extended, so
    // that adding it subtracts.
    uint64_t value = uint64_t(timeReferenceHigh) << 32 | timeReferenceLow;
    value += uint64_t(int64_t(samples));
    timeReferenceLow = uint32_t(value);
    timeReferenceHigh = uint32_t(value >> 32);
}

bool KgBroadcastAudioExtension::timecodeAt(
    int& packed, double sampleRate, int rateCode, float offsetSeconds, float framesPerSecond) const
{
    if (offsetSeconds < 0)
        return false;
    // A reference of 172800000 samples at 48000 Hz is 3600 s. With an offset of 0.5 s at 24 frames
    // per second this makes frame 86412, or 01:00:00:12.
    double t = (timeReferenceHigh * 4294967296.0 + timeReferenceLow) / sampleRate + offsetSeconds;
    double frames = std::floor(t * framesPerSecond);
    // The fields count whole frames per second, so 29.97 becomes 30.
    int rate = int(std::floor(framesPerSecond + 0.5));
    KtTimecodeFields fields;
    // A day's worth of frames at most; the clock wraps at midnight anyway.
    double perDay = 86400.0 * std::max(rate, 1);
    // A sample rate of zero gives infinity or NaN, which becomes frame 0. The remainder also keeps
    // the cast to int in range: 2591999 is the highest frame at 30.
    frames = std::isfinite(frames) ? std::fmod(frames, perDay) : 0;
    KtFramesToTimecodeFields(fields, int(frames), rate, rateCode == KtFrameRate29_97DF);
    KtPackTimecode(fields, packed);
    return true;
}

// State behind a reader. The library's virtual file holds a plain pointer to it and reads `memory`
// on demand, so the struct must stay in place and the bytes unchanged while `handle` is open.
struct KgAudioFileReaderPrivate {
    // Width of the samples handed out, not of those stored: a 24-bit file has 4 here.
    int bytesPerSample = 0;
    long long frameCount = 0;
    int channels = 0;
    double rate = 0;
    bool bextFound = false;
    KgBroadcastAudioExtension bext {};
    std::vector<char> memory;
    size_t readPosition = 0;
    AFfilehandle handle = AF_NULL_FILEHANDLE;
    // readFrames() reports here too, so a list given to open() must outlive the reads.
    KtMessageList* messages = &gMessageList;
    // The "bext" scan has warned about a chunk that ends early.
    bool cutReported = false;
    // The check found that the file states no frames.
    bool statesNoFrames = false;
    // The frames that the check found the file counts where the library
    // counts more; -1 where it counts them right.
    long long tableFrames = -1;

    // Opens the library on the memory copy; a chunk cut short is warned
    // about as part of `subject`, unless the scan did (`cutWarned`).
    bool openCopy(const std::string& subject, bool cutWarned);
};

namespace {

KgAudioFileReaderPrivate* readerOf(AFvirtualfile* file)
{
    return static_cast<KgAudioFileReaderPrivate*>(file->closure);
}

// What remains is copied and counted, so that a short read is seen as one.
ssize_t memoryRead(AFvirtualfile* file, void* data, size_t n)
{
    KgAudioFileReaderPrivate* d = readerOf(file);
    size_t count = std::min(n, d->memory.size() - d->readPosition);
    if (count)
        std::memcpy(data, d->memory.data() + d->readPosition, count);
    d->readPosition += count;
    return ssize_t(count);
}

AFfileoffset memoryReadLength(AFvirtualfile* file) { return AFfileoffset(readerOf(file)->memory.size()); }

ssize_t memoryReadOnlyWrite(AFvirtualfile*, const void*, size_t) { return -1; }

// Nothing to free: the closure belongs to the reader or writer, and both use this callback.
void memoryDestroy(AFvirtualfile*) { }

AFfileoffset memoryReadSeek(AFvirtualfile* file, AFfileoffset offset, int relative)
{
    KgAudioFileReaderPrivate* d = readerOf(file);
    return seekWithin(d->readPosition, d->memory.size(), true, offset, relative);
}

AFfileoffset memoryReadTell(AFvirtualfile* file) { return AFfileoffset(readerOf(file)->readPosition); }

} // namespace

KgAudioFileReader::KgAudioFileReader()
    : d_(new KgAudioFileReaderPrivate)
{
}

KgAudioFileReader::~KgAudioFileReader() { close(); }

// Looks for the first "bext" chunk on disk, without the library. False means an error that stops
// open(); a file without the record, or one that isn't RIFF at all, gives true with bextFound
// false.
bool KgAudioFileReader::scanBroadcastWave(const char* path, KtMessageList& messages)
{
    d_->bextFound = false;
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        messages.pushError("Unable to open \"%s\".", path);
        return false;
    }
    struct Closer {
        FILE* file;
        ~Closer() { std::fclose(file); }
    } closer {file};
    long long fileSize = -1;
    if (fseeko(file, 0, SEEK_END) == 0)
        fileSize = ftello(file);
    if (fileSize < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        messages.pushError("Error reading file.");
        return false;
    }
    unsigned char word[4];
    if (std::fread(word, 1, 4, file) < 4 || std::memcmp(word, "RIFF", 4) != 0)
        return true;
    if (std::fread(word, 1, 4, file) < 4) {
        messages.pushError("Error reading file.");
        return false;
    }
    // The RIFF size counts the "WAVE" word too, so 4 bytes come off before the chunks are measured
    // against it.
    long long area = (long long)littleEndian32(word) - 4;
    if (std::fread(word, 1, 4, file) < 4 || std::memcmp(word, "WAVE", 4) != 0) {
        messages.pushError("File is not a valid BWF file.");
        return false;
    }
    long long position = 0;
    while (!d_->bextFound && position + 3 < area) {
        char id[4];
        // A chunk header cut short ends the scan: after the samples the
        // file reads with a warning, before them the check refuses it.
        if (std::fread(id, 1, 4, file) < 4 || std::fread(word, 1, 4, file) < 4)
            break;
        long long size = littleEndian32(word);
        if (std::memcmp(id, "DGDA", 4) == 0)
            ++size;
        bool isBext = std::memcmp(id, "bext", 4) == 0;
        long long here = ftello(file);
        // The stated size is checked against the file before anything is
        // read; chunks other than "bext" are skipped, never loaded.
        bool complete = here >= 0 && size <= fileSize - here;
        std::vector<unsigned char> chunk;
        if (complete && isBext && size > 0) {
            // Only the bytes that parseBroadcastExtension() can use are loaded, so a long coding
            // history costs no memory.
            size_t keep = size_t(std::min<long long>(size, kBextCodingHistory + sizeof d_->bext.codingHistory));
            chunk.resize(keep);
            complete = std::fread(chunk.data(), 1, keep, file) == keep
                && fseeko(file, off_t(size - (long long)keep), SEEK_CUR) == 0;
        } else if (complete && size > 0) {
            complete = fseeko(file, off_t(size), SEEK_CUR) == 0;
        }
        if (complete && isBext)
            complete = parseBroadcastExtension(d_->bext, chunk.data(), size_t(size));
        // Samples that run past the end are the check's to judge: cut short,
        // or of a size not known.
        if (!complete && std::memcmp(id, "data", 4) == 0)
            break;
        if (!complete) {
            warnIncompleteChunk(messages, "File " + std::string(path), std::string(id, 4));
            // Set when the chunk runs past the end of the file. A whole "bext" that is merely too
            // short, say 100 bytes, is warned about here but leaves the flag false, so that
            // openCopy() still reports another chunk that is cut.
            d_->cutReported = here < 0 || size > fileSize - here;
            break;
        }
        d_->bextFound = isBext;
        position += size + 8;
    }
    return true;
}

namespace {

// Files are read whole: none is taken that is larger than the 32-bit sizes
// of WAVE and AIFF can describe.
constexpr long long kLargestSampleFile = 8 + 0xffffffffll;

// Reads a whole regular file; a device or a pipe may never end.
bool readSampleFile(const char* path, std::vector<char>& bytes, KtMessageList& messages)
{
    FILE* file = std::fopen(path, "rb");
    struct stat status;
    bool read = false;
    if (!file || fstat(fileno(file), &status) != 0)
        messages.pushError("Unable to open \"%s\".", path);
    else if (!S_ISREG(status.st_mode))
        messages.pushError("\"%s\" is not a regular file.", path);
    else if (status.st_size > kLargestSampleFile)
        messages.pushError("\"%s\" is too large to be a sample file.", path);
    else {
        bytes.resize(size_t(status.st_size));
        // An empty file passes, as 0 bytes were wanted and read; the check gets to judge it. A
        // file that shrank since its size was taken fails.
        read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (!read)
            messages.pushError("Unable to open \"%s\".", path);
    }
    if (file)
        std::fclose(file);
    return read;
}

} // namespace

bool KgAudioFileReader::open(const char* path, KtMessageList& messages)
{
    // The old handle reads from `memory`, so it must be closed before that is overwritten.
    close();
    d_->messages = &messages;
    d_->cutReported = false;
    if (!KtCheckFileReadable(path, messages))
        return false;
    if (!readSampleFile(path, d_->memory, messages)) {
        messages.pushError("Unable to open audio sample file.");
        return false;
    }
    // Runs before openCopy(), so that cutReported is settled by then and one cut chunk isn't
    // warned about twice.
    if (!scanBroadcastWave(path, messages))
        return false;
    if (!d_->openCopy("File " + std::string(path), d_->cutReported)) {
        messages.pushError("Unable to open audio sample file.");
        return false;
    }
    return readFormat();
}

// Checks the copy first, so that data the check refuses never reaches the library, then turns the
// findings into warnings and opens the library on the callbacks above. On failure the handle is
// null.
bool KgAudioFileReaderPrivate::openCopy(const std::string& subject, bool cutWarned)
{
    KgAudioFileCheck check = KgCheckAudioFile(memory);
    if (!check.error.empty()) {
        messages->pushError(KtStr(check.error.c_str()));
        return false;
    }
    // In file order: the chunks skipped come before the one cut short.
    for (const KgSkippedChunk& chunk : check.skipped) {
        if (chunk.repeated)
            messages->pushWarning("%s contains a second '%s' chunk, ignoring.", subject.c_str(), chunk.id.c_str());
        else
            warnIncompleteChunk(*messages, subject, chunk.id);
    }
    if (!check.cutId.empty() && !cutWarned)
        warnIncompleteChunk(*messages, subject, check.cutId);
    if (check.statedFrames != check.heldFrames)
        messages->pushWarning("%s states %lld frames where its samples hold %lld; reading those.", subject.c_str(),
            (long long)check.statedFrames, (long long)check.heldFrames);
    statesNoFrames = check.statesNoFrames;
    tableFrames = check.tableFrames;
    readPosition = 0;
    AFvirtualfile* file = af_virtual_file_new();
    file->closure = this;
    file->read = memoryRead;
    file->length = memoryReadLength;
    file->write = memoryReadOnlyWrite;
    file->destroy = memoryDestroy;
    file->seek = memoryReadSeek;
    file->tell = memoryReadTell;
    AudioErrorRoute route(*messages);
    // The library owns the virtual file from here on, also on failure.
    handle = afOpenVirtualFile(file, "r", AF_NULL_FILESETUP);
    if (handle != AF_NULL_FILEHANDLE && !route.failed())
        return true;
    // A handle that came with an error counts as a failure. It is closed while the route still
    // collects messages.
    if (handle != AF_NULL_FILEHANDLE)
        afCloseFile(handle);
    handle = AF_NULL_FILEHANDLE;
    return false;
}

// Copies the bytes, so the caller may free them once this returns. No "bext" scan is made, so
// hasBroadcastExtension() is false even if the image holds a record.
bool KgAudioFileReader::openMemory(const char* begin, const char* end)
{
    close();
    d_->messages = &gMessageList;
    d_->bextFound = false;
    d_->memory.assign(begin, end);
    if (!d_->openCopy("Audio data", false)) {
        KtPushError("Unable to setup audio data for decoding.");
        return false;
    }
    return readFormat();
}

// Has the library convert the samples and stores the figures the getters return. The rate test is
// a negated range so that NaN fails it too, and an error from one library call here fails the
// whole.
bool KgAudioFileReader::readFormat()
{
    AudioErrorRoute route(*d_->messages);
    AFfilehandle h = d_->handle;
    d_->rate = afGetRate(h, AF_DEFAULT_TRACK);
    d_->channels = afGetChannels(h, AF_DEFAULT_TRACK);
    int format = 0, width = 0;
    afGetSampleFormat(h, AF_DEFAULT_TRACK, &format, &width);
    // 24-bit data is widened to 32, as the switch below has no 3-byte samples. Other data that
    // isn't signed keeps its width: 32-bit floats come out as 32-bit integers, while 64-bit ones
    // are refused.
    if (width == 24) {
        width = 32;
        afSetVirtualSampleFormat(h, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, width);
    } else if (format != AF_SAMPFMT_TWOSCOMP) {
        afSetVirtualSampleFormat(h, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, width);
    }
    afSetVirtualByteOrder(h, AF_DEFAULT_TRACK, AF_BYTEORDER_LITTLEENDIAN);
    // The check's findings outrank the library's count: if the library says 1000 and tableFrames
    // is 990, 990 is kept.
    d_->frameCount = d_->statesNoFrames ? 0 : afGetFrameCount(h, AF_DEFAULT_TRACK);
    if (d_->tableFrames >= 0)
        d_->frameCount = std::min(d_->frameCount, d_->tableFrames);
    switch (width) {
    case 8: d_->bytesPerSample = 1; break;
    case 16: d_->bytesPerSample = 2; break;
    case 32: d_->bytesPerSample = 4; break;
    default:
        d_->messages->pushError("Unsupported sample width (%d bits).", width);
        d_->messages->pushError("Unable to read audio sample file.");
        return false;
    }
    // Rates are handed on as ints.
    if (d_->channels < 1 || !(d_->rate >= 1 && d_->rate <= INT_MAX) || d_->frameCount < 0 || route.failed()) {
        d_->messages->pushError("Unable to read audio sample file.");
        return false;
    }
    return true;
}

// `buffer` needs room for `count` frames of getChannels() times getBytesPerSample() bytes. The
// request is not clipped to getFrameCount(). An error gives 0, the same as the end of the data.
int KgAudioFileReader::readFrames(void* buffer, int count)
{
    if (d_->handle == AF_NULL_FILEHANDLE || count <= 0)
        return 0;
    AudioErrorRoute route(*d_->messages);
    int n = afReadFrames(d_->handle, AF_DEFAULT_TRACK, buffer, count);
    return n < 0 ? 0 : n;
}

int KgAudioFileReader::getBytesPerSample() const { return d_->bytesPerSample; }
long long KgAudioFileReader::getFrameCount() const { return d_->frameCount; }
int KgAudioFileReader::getChannels() const { return d_->channels; }
// The fraction is dropped: 44100.5 gives 44100. A successful readFormat() has made sure that the
// value fits an int.
int KgAudioFileReader::getRate() const { return int(d_->rate); }
bool KgAudioFileReader::hasBroadcastExtension() const { return d_->bextFound; }
KgBroadcastAudioExtension KgAudioFileReader::getBroadcastExtension() const { return d_->bext; }
bool KgAudioFileReader::isOpen() const { return d_->handle != AF_NULL_FILEHANDLE; }

void KgAudioFileReader::close()
{
    if (d_->handle != AF_NULL_FILEHANDLE)
        afCloseFile(d_->handle);
    d_->handle = AF_NULL_FILEHANDLE;
}

// State behind a writer. `memory` is the caller's buffer, null when writing to a path; it must
// stay alive until close(), since the library may write to it up to then.
struct KgAudioFileWriterPrivate {
    AFfilehandle handle = AF_NULL_FILEHANDLE;
    KtMemBuffer* memory = nullptr;
    size_t writePosition = 0;
    int bytesPerSample = 0;
    int channels = 0;
};

namespace {

KgAudioFileWriterPrivate* writerOf(AFvirtualfile* file)
{
    return static_cast<KgAudioFileWriterPrivate*>(file->closure);
}

size_t memorySize(const KtMemBuffer& memory) { return size_t(memory.end - memory.begin); }

ssize_t memoryWrite(AFvirtualfile* file, const void* data, size_t n)
{
    KgAudioFileWriterPrivate* d = writerOf(file);
    KtMemBuffer& memory = *d->memory;
    // A write that fits goes over what is there, so a header can be rewritten after the samples.
    // With 100 bytes and position 96, 4 bytes fit and 5 need the buffer to grow.
    if (n > memorySize(memory) - d->writePosition) {
        // grow() is given an unsigned count, so larger requests are refused before the cast. The
        // room is tested again afterwards, in case the buffer did not grow enough.
        if (n > size_t(1) << 31)
            return -1;
        char* position = memory.begin + d->writePosition;
        memory.grow(position, unsigned(n));
        if (n > memorySize(memory) - d->writePosition)
            return -1;
    }
    // The address is taken from memory.begin again, in case growing moved the buffer.
    if (n)
        std::memcpy(memory.begin + d->writePosition, data, n);
    d->writePosition += n;
    return ssize_t(n);
}

ssize_t memoryWriteOnlyRead(AFvirtualfile*, void*, size_t) { return -1; }

AFfileoffset memoryWriteLength(AFvirtualfile* file) { return AFfileoffset(memorySize(*writerOf(file)->memory)); }

AFfileoffset memoryWriteSeek(AFvirtualfile* file, AFfileoffset offset, int relative)
{
    KgAudioFileWriterPrivate* d = writerOf(file);
    return seekWithin(d->writePosition, memorySize(*d->memory), d->memory->begin != nullptr, offset, relative);
}

AFfileoffset memoryWriteTell(AFvirtualfile* file) { return AFfileoffset(writerOf(file)->writePosition); }

// The caller must free the setup, as openForWriting() does once the file is open.
AFfilesetup makeSetup(int fileFormat, double rate, int bytesPerSample, int channels)
{
    AFfilesetup setup = afNewFileSetup();
    afInitRate(setup, AF_DEFAULT_TRACK, rate);
    afInitFileFormat(setup, fileFormat);
    // 8-bit WAVE data is unsigned; AIFF stores every width signed.
    bool unsignedBytes = bytesPerSample == 1 && fileFormat == AF_FILE_WAVE;
    afInitSampleFormat(
        setup, AF_DEFAULT_TRACK, unsignedBytes ? AF_SAMPFMT_UNSIGNED : AF_SAMPFMT_TWOSCOMP, bytesPerSample * 8);
    afInitChannels(setup, AF_DEFAULT_TRACK, channels);
    return setup;
}

// Opens a file for writing through `open` (a setup to a handle), with the
// library's errors pushed as ours.
template <class Open>
AFfilehandle openForWriting(int fileFormat, double rate, int bytesPerSample, int channels, Open open)
{
    AFfilesetup setup = makeSetup(fileFormat, rate, bytesPerSample, channels);
    AFfilehandle handle;
    {
        AudioErrorRoute route(gMessageList);
        handle = open(setup);
    }
    afFreeFileSetup(setup);
    return handle;
}

} // namespace

KgAudioFileWriter::KgAudioFileWriter()
    : d_(new KgAudioFileWriterPrivate)
{
}

KgAudioFileWriter::~KgAudioFileWriter()
{
    if (isOpen())
        close();
}

bool KgAudioFileWriter::finishCreate(void* handle)
{
    d_->handle = static_cast<AFfilehandle>(handle);
    if (d_->handle == AF_NULL_FILEHANDLE) {
        KtPushError("Couldn't create file.");
        return false;
    }
    // Samples in memory are signed; 1-byte ones are stored unsigned.
    if (d_->bytesPerSample == 1)
        afSetVirtualSampleFormat(d_->handle, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 8);
    afSetVirtualByteOrder(d_->handle, AF_DEFAULT_TRACK, AF_BYTEORDER_LITTLEENDIAN);
    return true;
}

bool KgAudioFileWriter::create(const char* path, double rate, int bytesPerSample, int channels)
{
    // The dot is looked for after the last slash: "/v1.2/take.WAV" gives "WAV", which matches in
    // either case, and the dot in the folder's name is not mistaken for one. "aif" is refused.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    KtStr extension(dot ? dot + 1 : "");
    int fileFormat;
    if (extension.compareNoCase("wav") == 0)
        fileFormat = AF_FILE_WAVE;
    else if (extension.compareNoCase("aiff") == 0)
        fileFormat = AF_FILE_AIFF;
    else {
        KtPushError(KtStr("Unknown file format: .") + extension);
        return false;
    }
    d_->bytesPerSample = bytesPerSample;
    d_->channels = channels;
    d_->memory = nullptr;
    return finishCreate(openForWriting(
        fileFormat, rate, bytesPerSample, channels, [&](AFfilesetup setup) { return afOpenFile(path, "w", setup); }));
}

// Makes WAVE data whatever the caller wants to do with it. Writing starts at the front of the
// buffer, and the contents are complete only after close().
bool KgAudioFileWriter::createInMemory(KtMemBuffer& memory, double rate, int bytesPerSample, int channels)
{
    d_->bytesPerSample = bytesPerSample;
    d_->channels = channels;
    // Buffer and position must be in place before the open, during which the library may already
    // use the callbacks.
    d_->memory = &memory;
    d_->writePosition = 0;
    AFvirtualfile* file = af_virtual_file_new();
    file->closure = d_.get();
    file->read = memoryWriteOnlyRead;
    file->length = memoryWriteLength;
    file->write = memoryWrite;
    file->destroy = memoryDestroy;
    file->seek = memoryWriteSeek;
    file->tell = memoryWriteTell;
    return finishCreate(openForWriting(AF_FILE_WAVE, rate, bytesPerSample, channels,
        [&](AFfilesetup setup) { return afOpenVirtualFile(file, "w", setup); }));
}

// Takes frames in the width given at creation, signed and little-endian. An error gives 0, with
// the library's message in gMessageList.
int KgAudioFileWriter::writeFrames(const void* buffer, int count)
{
    if (!isOpen() || count <= 0)
        return 0;
    AudioErrorRoute route(gMessageList);
    int n = afWriteFrames(d_->handle, AF_DEFAULT_TRACK, buffer, count);
    return n < 0 ? 0 : n;
}

void KgAudioFileWriter::sync()
{
    if (isOpen())
        afSyncFile(d_->handle);
}

// The handle is dropped even when closing fails, so a second call does nothing and returns true.
// The buffer is forgotten only after afCloseFile(), because memoryWrite() needs it while the last
// bytes go out.
bool KgAudioFileWriter::close()
{
    if (!isOpen())
        return true;
    int result;
    {
        AudioErrorRoute route(gMessageList);
        result = afCloseFile(d_->handle);
    }
    d_->handle = AF_NULL_FILEHANDLE;
    d_->memory = nullptr;
    if (result != 0) {
        KtPushError("Error closing file.");
        return false;
    }
    return true;
}

bool KgAudioFileWriter::isOpen() const { return d_->handle != AF_NULL_FILEHANDLE; }

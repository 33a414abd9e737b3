/*
 * Builds WAVE images as strings from the inside out: fields join into bodies, bodies into chunks,
 * chunks into a RIFF form, so a size is taken from finished bytes unless a test states another.
 * ReadBothWays puts an image through the reader's memory and file entries, while the audio library
 * and the sox tools give other readings to compare with. Messages gather in the global
 * gMessageList, so a test takes them before its next read.
 */
#include "tests/audio/audio_test_helpers.h"

#include <audiofile.h>

#include <algorithm>

#include "audio/audio_samples.h"

// Bits above the low 16 are dropped, so 0x12345 gives the bytes 45 23.
std::string Le16(unsigned value) { return std::string {char(value & 0xff), char(value >> 8 & 0xff)}; }

std::string Le32(uint32_t value) { return Le16(value & 0xffff) + Le16(value >> 16); }

std::string Be32(uint32_t value)
{
    return std::string {char(value >> 24), char(value >> 16 & 0xff), char(value >> 8 & 0xff), char(value & 0xff)};
}

std::string Patched(std::string image, size_t at, const std::string& bytes)
{
    // The length stays the same while the bytes fit inside the image; a run over the end lengthens
    // it, and `at` past the end throws.
    image.replace(at, bytes.size(), bytes);
    return image;
}

std::string HeldWarning(long long stated, long long held)
{
    return " states " + std::to_string(stated) + " frames where its samples hold " + std::to_string(held)
        + "; reading those.";
}

std::string ChunkWithSize(const std::string& id, uint32_t size, const std::string& body)
{
    std::string chunk = id + Le32(size) + body;
    // The pad byte is not counted in the stated size: a body of 3 bytes states 3 and takes 4.
    if (body.size() % 2)
        chunk += '\0';
    return chunk;
}

std::string Chunk(const std::string& id, const std::string& body)
{
    return ChunkWithSize(id, uint32_t(body.size()), body);
}

std::string Riff(const std::string& form, const std::string& chunks)
{
    // The 4 added is the form type, which the size covers along with the chunks.
    return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + form + chunks;
}

std::string FormatChunk(int channels, int rate, int bits)
{
    // Bytes of one frame over all channels: 2 channels of 16 bits give 4.
    int block = channels * bits / 8;
    return Chunk("fmt ",
        Le16(1) + Le16(unsigned(channels)) + Le32(uint32_t(rate)) + Le32(uint32_t(rate * block)) + Le16(unsigned(block))
            + Le16(unsigned(bits)));
}

std::string BextBody(uint32_t low, uint32_t high, const std::string& history)
{
    std::string body(602, '\0');
    body.replace(0, 11, "a take, one");
    body.replace(256, 6, "pixrec");
    body.replace(320, 10, "2026-12-19");
    body.replace(330, 8, "05:46:00");
    body.replace(338, 4, Le32(low));
    body.replace(342, 4, Le32(high));
    body.replace(346, 2, Le16(1));
    return body + history;
}

std::string Wave16(int rate, const std::vector<int16_t>& samples, const std::string& before)
{
    std::string data;
    for (int16_t s : samples)
        data += Le16(uint16_t(s));
    return Riff("WAVE", FormatChunk(2, rate, 16) + before + Chunk("data", data));
}

bool LibraryRead(const std::string& path, long long& frames, std::string& bytes)
{
    AFfilehandle file = afOpenFile(path.c_str(), "r", AF_NULL_FILESETUP);
    if (file == AF_NULL_FILEHANDLE)
        return false;
    int format = 0, width = 0;
    afGetSampleFormat(file, AF_DEFAULT_TRACK, &format, &width);
    // Must come before frameBytes is worked out, since 24-bit samples are delivered in 4 bytes:
    // stereo frames take 8 bytes, not 6.
    width = width == 24 ? 32 : width;
    afSetVirtualSampleFormat(file, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, width);
    afSetVirtualByteOrder(file, AF_DEFAULT_TRACK, AF_BYTEORDER_LITTLEENDIAN);
    frames = afGetFrameCount(file, AF_DEFAULT_TRACK);
    int frameBytes = afGetChannels(file, AF_DEFAULT_TRACK) * width / 8;
    bytes.assign(size_t(frames * frameBytes), '\0');
    int read = afReadFrames(file, AF_DEFAULT_TRACK, &bytes[0], int(frames));
    // A failed read returns a negative count, taken as 0; a short one keeps just the frames
    // delivered.
    bytes.resize(size_t(std::max(read, 0) * frameBytes));
    afCloseFile(file);
    return true;
}

std::string Soxi(const std::string& path, const char* flag)
{
    std::string out;
    RunTool({"soxi", flag, path}, &out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string SoxRaw(const std::string& path, int bits)
{
    std::string out;
    RunTool({"sox", path, "-t", "raw", "-e", "signed", "-b", std::to_string(bits), "-L", "-"}, &out);
    return out;
}

std::vector<std::string> TakeMessages()
{
    std::vector<std::string> texts = MessageTexts();
    gMessageList.clear();
    // Reversed because the list holds its newest message first.
    return std::vector<std::string>(texts.rbegin(), texts.rend());
}

std::vector<char> Frames(const KtAudioSamples& samples)
{
    std::vector<char> bytes(samples.getByteSize());
    samples.copyFrames(bytes.data(), samples.getFrameCount(), 0);
    return bytes;
}

bool ReadBothWays(
    const ScratchDir& dir, const std::string& image, std::string& frames, std::vector<std::string>& messages)
{
    KtAudioSamples fromMemory, fromFile;
    bool read = fromMemory.readMemory(image.data(), image.data() + image.size());
    messages = TakeMessages();
    // The call stands left of && so that the file is read even when the memory read failed.
    read = fromFile.readFile(dir.write("read", image).c_str()) && read;
    gMessageList.clear();
    std::vector<char> bytes = Frames(fromMemory);
    frames.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(Frames(fromFile), bytes);
    return read;
}

#pragma once

// Byte images of WAVE files built chunk by chunk, and the sox tools that
// check what the audio library writes.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/toolkit/scratch_dir.h"

class KtAudioSamples;

// Little-endian fields.
std::string Le16(unsigned value);
std::string Le32(uint32_t value);
// A big-endian field.
std::string Be32(uint32_t value);
// An id, a size (the body's unless given) and the body, padded to even.
std::string Chunk(const std::string& id, const std::string& body);
std::string ChunkWithSize(const std::string& id, uint32_t size, const std::string& body);
// "RIFF", the size of what follows, the form type and the chunks.
std::string Riff(const std::string& form, const std::string& chunks);
// A PCM "fmt " chunk.
std::string FormatChunk(int channels, int rate, int bits);
// A "bext" record with the given time reference and coding history.
std::string BextBody(uint32_t low, uint32_t high, const std::string& history);

// `image` with `bytes` written over it at `at`.
std::string Patched(std::string image, size_t at, const std::string& bytes);
// The end of the warning of a count set to the frames held: " states ...;
// reading those.".
std::string HeldWarning(long long stated, long long held);

// A 16-bit stereo WAVE image of `frames` frames with some extra chunks
// before the data.
std::string Wave16(int rate, const std::vector<int16_t>& samples, const std::string& before = "");

// What the audio library itself reads of a file, asked for signed
// little-endian samples as the readers ask for them (24-bit ones as 32-bit):
// the frame count it states and the bytes of all its frames; false when it
// does not open the file.
bool LibraryRead(const std::string& path, long long& frames, std::string& bytes);

// soxi's answer to one flag ("-r", "-c", "-b", "-s").
std::string Soxi(const std::string& path, const char* flag);
// The samples as sox decodes them: signed little-endian of `bits` bits.
std::string SoxRaw(const std::string& path, int bits);

// The frames of a buffer, interleaved.
std::vector<char> Frames(const KtAudioSamples& samples);

// The texts of gMessageList, oldest first; empties it.
std::vector<std::string> TakeMessages();

// The frames of an image read from memory and from a file in `dir` (which
// must agree), and the texts of the read from memory; false when either
// read failed.
bool ReadBothWays(
    const ScratchDir& dir, const std::string& image, std::string& frames, std::vector<std::string>& messages);

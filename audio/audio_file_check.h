#pragma once

// What the audio-file library may read of a sample file, settled before it
// sees a byte: its readers allocate and walk what headers, counts and chunk
// sizes say, unbounded by the file.

#include <cstdint>
#include <string>
#include <vector>

// A chunk the library is kept from reading.
struct KgSkippedChunk {
    std::string id;
    bool repeated; // rather than holding less than it declares
};

struct KgAudioFileCheck {
    // Why the library must not read the bytes; empty when it may.
    std::string error;
    // In file order.
    std::vector<KgSkippedChunk> skipped;
    // The id of a last chunk that ends past the end of the bytes and was cut
    // off, or what there is of it when its header is cut; empty when none
    // was.
    std::string cutId;
    // A FLAC stream without frames that states none, or WAVE samples of
    // none: the library reads none, and fails when it seeks to the first to
    // count them, or counts what the fact chunk states.
    bool statesNoFrames = false;
    // The frames that a WAVE, AIFF or Core Audio file states where its
    // samples chunk holds others, and those read: the two differ then, both
    // are 0 otherwise. A Core Audio count is signed.
    int64_t statedFrames = 0;
    int64_t heldFrames = 0;
    // The frames that a Core Audio packet table counts of 'ima4' packets,
    // where the library, counting whole packets, would read the padding of
    // the last as sound too; -1 where its count holds.
    long long tableFrames = -1;
};

// Checks an image of a sample file of any format the library reads, and
// changes it where the library would misread it. A file of chunks (WAVE,
// AIFF, AIFF-C, 8SVX, Core Audio) is handed on in one plain shape: the
// chunks the library may read, each whole, then the samples chunk, which
// nothing follows, its frame count what it holds. Samples are also moved
// together, interleaved, or given a header of another format that the
// library reads right; a FLAC stream that states no samples, or starts
// late, is stated the samples it holds, and the frames of one that starts
// late are numbered again from 0. Formats the library does not know pass
// unchecked; it refuses them itself.
KgAudioFileCheck KgCheckAudioFile(std::vector<char>& bytes);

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
    // The frames that a WAVE or AIFF file states past those its samples
    // chunk holds, brought down to those: heldFrames is below statedFrames
    // then, both 0 otherwise.
    uint64_t statedFrames = 0;
    uint64_t heldFrames = 0;
};

// Checks an image of a sample file of any format the library reads, and
// changes it where chunks are kept from the library: renamed, or cut off
// with the container's size brought down to what is left; and where the
// library would misread the samples: moved together, interleaved, given a
// header of another format that it reads right, or a frame count (brought
// down to the frames the samples hold, or, where a FLAC stream states none
// or starts late, the samples it holds), and the frames of a FLAC stream
// that starts late numbered again from 0. Formats the library does not know
// pass unchecked; it refuses them itself.
KgAudioFileCheck KgCheckAudioFile(std::vector<char>& bytes);

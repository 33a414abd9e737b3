#pragma once
// What the frame loop hands to a worker for one frame, and what the worker
// gives back: the files written under temporary names, the movie frame's
// JPEG, the depth minimum and the messages of the encoding. The frame's
// progress and what drawing it pushed wait with it until it is delivered.

#include "toolkit/coord_system.h"
#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FrameOutputs {
    FrameOutputs() = default;
    FrameOutputs(const FrameOutputs&) = delete;
    FrameOutputs& operator=(const FrameOutputs&) = delete;

    // The outputs that failed or were not made, as bits; out of memory, none
    // was made.
    enum Step : unsigned { kDepthImage = 1, kMovieFrame = 2, kImage = 4, kMemory = 8 };

    int frame = 0;
    std::string progress; // its lines for standard error
    KtMessageList drawn; // what drawing it pushed
    std::unique_ptr<uint32_t[]> pixels; // the colour words, row 0 at the bottom
    std::vector<float> depths; // the depth buffer, when depth images are written
    KtCoordSystem projection; // the projection the depth buffer was drawn with

    std::string depthName, imageName;
    KtPendingFile depthFile, imageFile;
    int minimum = 65535;
    std::vector<unsigned char> jpeg; // the movie frame
    KtMessageList messages;
    unsigned failed = 0;
};

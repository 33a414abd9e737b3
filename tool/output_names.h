#pragma once
// Which image writer a file name asks for, and the file name of one frame.

#include <string>

// The writer code of KgWriteImage / KgWriteDepthImage for a pattern's
// extension and a depth image type (0 for colour images); -1 with an error
// pushed when the extension is missing or not allowed for that kind.
int ImageTypeFromFileName(const char* pattern, int depthImageType);

// The pattern with its first run of '#' replaced by frame + base - 1, padded
// with '0' to the run's length.
std::string FrameFileName(const char* pattern, int frame, int baseFrameNumber);

#pragma once
// The depth list: the minimum depth of every frame rendered with the ms1 or
// ms2 depth image type.

#include <vector>

struct FrameDepth {
    int frame;
    int minimumDepth; // millimetres, 65535 when only floor and background show
};

// Writes one line "<number> <minimum>" per frame, the number as in the file
// names (frame + base - 1), under a temporary name until complete. False,
// after writing "Could not create file ..." or "Could not write file ..." to
// standard error, when the file fails.
bool WriteDepthList(const char* path, const std::vector<FrameDepth>& depths, int baseFrameNumber);

/*
 * Writes the depth list through a pending file that is committed only after the stream has closed
 * without error.
 */
#include "tool/frame_depth.h"

#include "toolkit/pending_file.h"

#include <cstdio>
#include <fstream>

bool WriteDepthList(const char* path, const std::vector<FrameDepth>& depths, int baseFrameNumber)
{
    KtPendingFile file;
    std::ofstream out;
    if (file.create(path))
        out.open(file.writePath(), std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        std::fprintf(stderr, "Could not create file %s\n", path);
        return false;
    }
    // Frame 5 with base 100 is listed as 104.
    for (const FrameDepth& d : depths)
        out << (long(d.frame) + baseFrameNumber - 1) << ' ' << d.minimumDepth << '\n';
    // Closing flushes buffered lines, so a late write error shows before the commit.
    out.close();
    if (!out || !file.commit()) {
        std::fprintf(stderr, "Could not write file %s\n", path);
        return false;
    }
    return true;
}

#include "tool/frame_depth.h"

#include <cstdio>
#include <fstream>

bool WriteDepthList(const char* path, const std::vector<FrameDepth>& depths, int baseFrameNumber) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "Could not create file %s\n", path);
    return false;
  }
  for (const FrameDepth& d : depths)
    out << (long(d.frame) + baseFrameNumber - 1) << ' ' << d.minimumDepth << '\n';
  out.close();
  if (!out) {
    std::fprintf(stderr, "Could not write file %s\n", path);
    return false;
  }
  return true;
}

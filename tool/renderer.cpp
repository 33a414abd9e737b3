#include "tool/renderer.h"

#include "tool/render_options.h"

#include <cstdio>

int RunRenderer(int argc, char** argv) {
  RenderOptions options;
  int status = ScanRenderOptions(argc, argv, options);
  if (status >= 0) return status;
  std::fputs("Rendering is not available in this build yet.\n", stderr);
  return 1;
}

#include "tool/renderer.h"

#include "tool/render_options.h"
#include "tool/render_session.h"

int RunRenderer(int argc, char** argv) {
  RenderOptions options;
  int status = ScanRenderOptions(argc, argv, options);
  if (status >= 0) return status;
  RenderSession session(options);
  return session.renderAll();
}

#include "tool/renderer.h"

#include "tool/render_options.h"
#include "tool/render_session.h"

#include <cstdlib>
#include <new>

int RunRenderer(int argc, char** argv)
try {
    RenderOptions options;
    int status = ScanRenderOptions(argc, argv, options);
    if (status >= 0)
        return status;
    // The numbers of output workers and of drawing processes, to share a
    // machine and for measurements and comparisons.
    if (const char* workers = std::getenv("PIXREEL_OUTPUT_WORKERS"))
        options.outputWorkers = std::atoi(workers);
    if (const char* drawers = std::getenv("PIXREEL_DRAWERS"))
        options.drawers = std::atoi(drawers);
    RenderSession session(options);
    return session.renderAll();
} catch (const std::bad_alloc&) {
    // Out of memory outside the frames (the set-up, the end of the run): the
    // session is torn down by now, its movie closed and its files removed.
    ReportOutOfMemory(-1);
    return 1;
}

#include "tool/renderer.h"

#include "tool/render_options.h"
#include "tool/render_session.h"

#include <cstdlib>

int RunRenderer(int argc, char** argv)
{
    RenderOptions options;
    int status = ScanRenderOptions(argc, argv, options);
    if (status >= 0)
        return status;
    // The number of output workers, for measurements and comparisons.
    if (const char* workers = std::getenv("PIXREEL_OUTPUT_WORKERS"))
        options.outputWorkers = std::atoi(workers);
    RenderSession session(options);
    return session.renderAll();
}

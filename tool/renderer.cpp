#include "tool/renderer.h"

#include "tool/interrupts.h"
#include "tool/process_counts.h"
#include "tool/render_options.h"
#include "tool/render_session.h"
#include "tool/standard_streams.h"
#include "toolkit/message_list.h"

#include <cstdlib>
#include <new>

int RunRenderer(int argc, char** argv)
try {
    if (!OpenClosedStandardStreams())
        return 1;
    SurviveFailedWrites();
    RenderOptions options;
    int status = ScanRenderOptions(argc, argv, options);
    if (status >= 0)
        return status;
    // The numbers of output workers and of drawing processes, to share a
    // machine and for measurements and comparisons.
    const int hardware = HardwareThreads();
    options.outputWorkers
        = CountFromEnvironment("PIXREEL_OUTPUT_WORKERS", std::getenv("PIXREEL_OUTPUT_WORKERS"), hardware);
    KtFlushMessages();
    options.drawers = CountFromEnvironment("PIXREEL_DRAWERS", std::getenv("PIXREEL_DRAWERS"), hardware);
    KtFlushMessages();
    CatchInterrupts();
    {
        RenderSession session(options);
        status = session.renderAll();
    }
    // Everything is saved, closed and removed by now.
    if (InterruptSignal())
        EndByInterrupt();
    return status;
} catch (const std::bad_alloc&) {
    // Out of memory outside the frames (the set-up, the end of the run): the
    // session is torn down by now, its movie closed and its files removed.
    ReportOutOfMemory(-1);
    return 1;
}

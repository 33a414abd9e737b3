// Renders the example animation and prints frames per second at 640 x 480
// and 1920 x 1080, to PNG images and to a movie: with one drawing context
// and one output worker, with one drawing context and the default pool of
// workers, and with the default numbers of drawing processes and workers,
// beside the rate of drawing and reading back alone. Each figure comes with
// the cores the render kept busy (its CPU time, its child processes'
// included, over its wall time) and the machine's load, since on a shared
// machine a render gets only the cores left to it. Each row's limit is what
// the machine could do if every hardware thread worked at the CPU cost of a
// frame of the one-drawer, one-worker run; the default's rate is given as a
// share of it.
// Run under a display that stays up between renders (xvfb-run -a -s
// "-screen 0 1280x1024x24 -noreset").
#include "tool/render_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class Output { kNone, kPng, kMovie };

struct Run {
    int width, height;
    Output output;
    int drawers; // 0: the default number
    int workers; // 0: the default pool
    int frames;
};

struct Figures {
    double fps = -1; // -1: the render failed
    double cores = 0;
    double setUpSeconds = 0;
    int drawers = 0;
    int workers = 0;

    double cpuPerFrame() const { return cores / fps; }
};

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One render. Each runs in a child process, since the scene's light slots
// outlive a session.
Figures Render(const Run& run)
{
    Figures figures;
    const double cpuBefore = CpuSeconds();
    const Clock::time_point start = Clock::now();
    int fds[2];
    if (pipe(fds) != 0)
        return figures;
    // The child would print what is buffered again.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        char dir[] = "/tmp/pixreel-bench-XXXXXX";
        double result[4] = {-1, 0, 0, 0};
        if (mkdtemp(dir)) {
            // What the render prints, for a render that fails.
            const std::string log = std::string(dir) + "/stderr";
            if (!std::freopen(log.c_str(), "w", stderr))
                _exit(1);
            std::string images = std::string(dir) + "/frame_###.png";
            std::string movie = std::string(dir) + "/walk.mov";
            RenderOptions options;
            if (run.output == Output::kPng)
                options.imagePattern = images.c_str();
            if (run.output == Output::kMovie)
                options.moviePath = movie.c_str();
            options.viewpointPath = "front.vpt";
            options.animPath = "walk.anim";
            options.width = run.width;
            options.height = run.height;
            options.drawers = run.drawers;
            options.outputWorkers = run.workers;
            RenderSession session(options);
            Clock::time_point setUp = Clock::now();
            int status = session.setUp();
            if (status < 0) {
                Clock::time_point start = Clock::now();
                status = session.renderFrames(run.frames) ? session.finish() : 1;
                double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                if (status == 0)
                    result[0] = run.frames / seconds;
                result[1] = std::chrono::duration<double>(start - setUp).count();
                result[2] = session.drawers();
                result[3] = session.outputWorkers();
            }
            if (result[0] < 0) {
                std::ifstream printed(log);
                std::printf("  the render failed (status %d):\n", status);
                for (std::string line; std::getline(printed, line);)
                    if (line.rfind("Rendering frame", 0) != 0 && line.rfind("Saving", 0) != 0)
                        std::printf("    %s\n", line.c_str());
                std::fflush(stdout);
            }
            std::filesystem::remove_all(dir);
        }
        ssize_t written = write(fds[1], result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(fds[1]);
    double result[4] = {-1, 0, 0, 0};
    ssize_t got = read(fds[0], result, sizeof result);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cores = (CpuSeconds() - cpuBefore) / wall;
    if (got != sizeof result)
        return figures;
    figures.fps = result[0];
    figures.setUpSeconds = result[1];
    figures.drawers = int(result[2]);
    figures.workers = int(result[3]);
    return figures;
}

void PrintLine(const Figures& f)
{
    std::string what = std::to_string(f.drawers) + (f.drawers == 1 ? " drawer, " : " drawers, ")
        + std::to_string(f.workers) + (f.workers == 1 ? " worker" : " workers");
    std::printf("    %-24s %7.1f fps  %5.1f cores  %5.3f CPU-s a frame  set-up %4.2f s", what.c_str(), f.fps, f.cores,
        f.cpuPerFrame(), f.setUpSeconds);
}

double LoadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

} // namespace

int main()
{
    if (chdir(PIXREEL_SOURCE_DIR "/examples") != 0) {
        std::perror("examples");
        return 1;
    }
    // Progress lines go to standard error; the figures to standard output.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    struct Size {
        int width, height, frames;
    } sizes[] = {{640, 480, 240}, {1920, 1080, 90}};
    std::printf("%u hardware threads, load average %.1f\n", std::thread::hardware_concurrency(), LoadAverage());
    const unsigned hardware = std::thread::hardware_concurrency();
    bool failed = false;
    for (const Size& size : sizes) {
        // Starting several drawing processes is a cost paid once a render; they
        // draw four times the frames, so that their rate, like that of a long
        // take, is mostly the drawing.
        const int many = 4 * size.frames;
        std::printf("%d x %d, %d frames (%d with several drawers)\n", size.width, size.height, size.frames, many);
        std::printf("  drawing and read-back alone\n");
        Figures alone = Render({size.width, size.height, Output::kNone, 1, 0, size.frames});
        Figures drawers = Render({size.width, size.height, Output::kNone, 0, 0, many});
        failed = failed || alone.fps <= 0 || drawers.fps <= 0;
        PrintLine(alone);
        std::printf("\n");
        PrintLine(drawers);
        std::printf("  %5.2fx one drawer\n", drawers.fps / alone.fps);
        for (Output output : {Output::kPng, Output::kMovie}) {
            std::printf("  %s\n", output == Output::kPng ? "PNG images" : "movie");
            Figures one = Render({size.width, size.height, output, 1, 1, size.frames});
            Figures pool = Render({size.width, size.height, output, 1, 0, size.frames});
            Figures all = Render({size.width, size.height, output, 0, 0, many});
            failed = failed || one.fps <= 0 || pool.fps <= 0 || all.fps <= 0;
            PrintLine(one);
            std::printf("\n");
            PrintLine(pool);
            std::printf("  %5.2fx one worker\n", pool.fps / one.fps);
            PrintLine(all);
            std::printf("  %5.2fx one drawer\n", all.fps / pool.fps);
            const double limit = hardware / one.cpuPerFrame();
            std::printf(
                "    machine's limit %.0f fps (%u threads / %.3f CPU-s a frame); the default runs at %.2f of it\n",
                limit, hardware, one.cpuPerFrame(), all.fps / limit);
        }
    }
    std::printf("load average %.1f\n", LoadAverage());
    if (failed) {
        std::printf("a render failed\n");
        return 1;
    }
    return 0;
}

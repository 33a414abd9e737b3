// Renders the example animation and prints frames per second at 640 x 480
// and 1920 x 1080, to PNG images and to a movie, with one output worker and
// with the default pool, beside the rate of drawing and reading back alone.
// Each figure comes with the cores the render kept busy (its CPU time, its
// encoder processes' included, over its wall time) and the machine's load,
// since on a shared machine a pool gets only the cores left to it.
// Run under a display (xvfb-run -a -s "-screen 0 1280x1024x24").
#include "tool/render_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    int workers; // 0: the default pool
    int frames;
};

struct Figures {
    double fps = -1; // -1: the render failed
    double cores = 0;
    int workers = 0;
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
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        char dir[] = "/tmp/pixreel-bench-XXXXXX";
        double result[2] = {-1, 0};
        if (mkdtemp(dir)) {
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
            options.outputWorkers = run.workers;
            RenderSession session(options);
            int status = session.setUp();
            if (status < 0) {
                int span = session.lastFrame() - session.firstFrame() + 1;
                Clock::time_point start = Clock::now();
                for (int i = 0; i < run.frames && status < 0; ++i) {
                    int k = session.firstFrame() + i % span;
                    session.drawFrame(k);
                    session.readColours();
                    if (!session.writeOutputs(k))
                        status = 1;
                }
                if (status < 0)
                    status = session.finish();
                double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                if (status == 0)
                    result[0] = run.frames / seconds;
                result[1] = session.outputWorkers();
            }
            std::filesystem::remove_all(dir);
        }
        ssize_t written = write(fds[1], result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(fds[1]);
    double result[2] = {-1, 0};
    ssize_t got = read(fds[0], result, sizeof result);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cores = (CpuSeconds() - cpuBefore) / wall;
    if (got != sizeof result)
        return figures;
    figures.fps = result[0];
    figures.workers = int(result[1]);
    return figures;
}

void PrintLine(const char* what, const Figures& f)
{
    std::printf("  %-28s %7.1f fps  %5.1f cores", what, f.fps, f.cores);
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
    bool failed = false;
    for (const Size& size : sizes) {
        std::printf("%d x %d, %d frames\n", size.width, size.height, size.frames);
        Figures alone = Render({size.width, size.height, Output::kNone, 0, size.frames});
        PrintLine("drawing and read-back alone", alone);
        std::printf("\n");
        for (Output output : {Output::kPng, Output::kMovie}) {
            const char* name = output == Output::kPng ? "PNG images" : "movie";
            Figures one = Render({size.width, size.height, output, 1, size.frames});
            Figures pool = Render({size.width, size.height, output, 0, size.frames});
            failed = failed || one.fps <= 0 || pool.fps <= 0 || alone.fps <= 0;
            std::string label = std::string(name) + ", 1 worker";
            PrintLine(label.c_str(), one);
            std::printf("\n");
            label = std::string(name) + ", " + std::to_string(pool.workers) + " workers";
            PrintLine(label.c_str(), pool);
            std::printf(
                "  %5.2fx one worker, %5.2fx slower than drawing alone\n", pool.fps / one.fps, alone.fps / pool.fps);
        }
    }
    std::printf("load average %.1f\n", LoadAverage());
    if (failed) {
        std::printf("a render failed\n");
        return 1;
    }
    return 0;
}

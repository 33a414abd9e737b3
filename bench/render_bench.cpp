// Renders the example animation and prints frames per second at 640 x 480
// and 1920 x 1080, to PNG images and to a movie, with one output worker and
// with the default pool, beside the rate of drawing and reading back alone.
// Run under a display (xvfb-run -a -s "-screen 0 1280x1024x24").
#include "tool/render_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class Output { kNone, kPng, kMovie };

struct Run {
  int width, height;
  Output output;
  int workers;  // 0: the default pool
  int frames;
};

// Frames per second of one render, or -1 when it failed. Each render runs in
// a child process, since the scene's light slots outlive a session.
double FramesPerSecond(const Run& run, int* workers) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char dir[] = "/tmp/pixreel-bench-XXXXXX";
    double result[2] = {-1, 0};
    if (mkdtemp(dir)) {
      std::string images = std::string(dir) + "/frame_###.png";
      std::string movie = std::string(dir) + "/walk.mov";
      RenderOptions options;
      if (run.output == Output::kPng) options.imagePattern = images.c_str();
      if (run.output == Output::kMovie) options.moviePath = movie.c_str();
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
          if (!session.writeOutputs(k)) status = 1;
        }
        if (status < 0) status = session.finish();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status == 0) result[0] = run.frames / seconds;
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
  if (got != sizeof result) return -1;
  *workers = int(result[1]);
  return result[0];
}

}  // namespace

int main() {
  if (chdir(PIXREEL_SOURCE_DIR "/examples") != 0) {
    std::perror("examples");
    return 1;
  }
  // Progress lines go to standard error; the figures to standard output.
  if (!std::freopen("/dev/null", "w", stderr)) return 1;
  struct Size {
    int width, height, frames;
  } sizes[] = {{640, 480, 240}, {1920, 1080, 90}};
  bool failed = false;
  for (const Size& size : sizes) {
    int none = 0;
    double alone = FramesPerSecond({size.width, size.height, Output::kNone, 0, size.frames}, &none);
    std::printf("%d x %d, %d frames: drawing and read-back alone %.1f frames per second\n",
                size.width, size.height, size.frames, alone);
    for (Output output : {Output::kPng, Output::kMovie}) {
      int oneWorker = 0, poolWorkers = 0;
      double one = FramesPerSecond({size.width, size.height, output, 1, size.frames}, &oneWorker);
      double pool = FramesPerSecond({size.width, size.height, output, 0, size.frames}, &poolWorkers);
      failed = failed || one <= 0 || pool <= 0 || alone <= 0;
      std::printf("  %-10s 1 worker %6.1f fps | %2d workers %6.1f fps | %5.2fx one worker | "
                  "%5.2fx slower than drawing alone\n",
                  output == Output::kPng ? "PNG images" : "movie", one, poolWorkers, pool,
                  pool / one, alone / pool);
    }
  }
  if (failed) {
    std::printf("a render failed\n");
    return 1;
  }
  return 0;
}

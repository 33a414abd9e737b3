// Renders the example animation at 640 x 480 for 600 frames (its 60 frames
// ten times) to PNG images and prints frames per second and where the time
// goes: drawing, reading the pixels back, encoding and writing the images.
// Run under a display (xvfb-run -a -s "-screen 0 1280x1024x24").
#include "tool/render_session.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  if (chdir(PIXREEL_SOURCE_DIR "/examples") != 0) {
    std::perror("examples");
    return 1;
  }
  char dir[] = "/tmp/pixreel-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string pattern = std::string(dir) + "/frame_##.png";

  RenderOptions options;
  options.imagePattern = pattern.c_str();
  options.viewpointPath = "front.vpt";
  options.animPath = "walk.anim";
  options.width = 640;
  options.height = 480;
  const int kFrames = 600;

  int status = -1;
  double draw = 0, readBack = 0, encode = 0;
  Clock::time_point start = Clock::now();
  {
    RenderSession session(options);
    status = session.setUp();
    if (status < 0) {
      int span = session.lastFrame() - session.firstFrame() + 1;
      start = Clock::now();
      for (int i = 0; i < kFrames && status < 0; ++i) {
        int k = session.firstFrame() + i % span;
        Clock::time_point t0 = Clock::now();
        session.drawFrame(k);
        glFinish();
        Clock::time_point t1 = Clock::now();
        session.readColours();
        Clock::time_point t2 = Clock::now();
        if (!session.writeOutputs(k)) status = 1;
        Clock::time_point t3 = Clock::now();
        draw += Seconds(t0, t1);
        readBack += Seconds(t1, t2);
        encode += Seconds(t2, t3);
      }
      if (status < 0) status = session.finish();
    }
  }
  double total = Seconds(start, Clock::now());
  std::filesystem::remove_all(dir);
  if (status != 0) {
    std::fprintf(stderr, "render failed with status %d\n", status);
    return 1;
  }
  double frames = kFrames;
  std::printf("%d frames at 640 x 480 in %.2f s: %.1f frames per second\n", kFrames, total,
              frames / total);
  std::printf("  drawing    %5.1f %%  (%.2f ms per frame)\n", 100 * draw / total,
              1000 * draw / frames);
  std::printf("  read-back  %5.1f %%  (%.2f ms per frame)\n", 100 * readBack / total,
              1000 * readBack / frames);
  std::printf("  encoding   %5.1f %%  (%.2f ms per frame, PNG images)\n", 100 * encode / total,
              1000 * encode / frames);
  return 0;
}

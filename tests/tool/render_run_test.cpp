// Whole runs of the built program under X: the files it writes, checked
// with identify and ffprobe, its progress lines, its depth values, and how
// it fails on bad inputs and on outputs that cannot be written.
#include "tests/tool/pixreel_run_helpers.h"
#include "tests/toolkit/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kData = PIXREEL_TEST_DATA "/tool";

// One line of ffprobe about the movie's video stream:
// codec,frame rate,frames counted.
std::string ProbeMovie(const std::string& path) {
  return ToolOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                     "-show_entries", "stream=codec_name,r_frame_rate,nb_read_frames", "-of",
                     "csv=p=0", path});
}

std::string Identify(const std::string& path) {
  return ToolOutput({"identify", "-format", "%m %w %h %z %[channels]", path});
}

// The 16-bit value of a grey image at a column and a row from the top.
int GreyAt(const std::string& path, int x, int y) {
  std::string raw = ToolOutput({"convert", path, "-crop",
                                "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth",
                                "16", "-endian", "MSB", "gray:-"});
  if (raw.size() != 2) return -1;
  return (uint8_t(raw[0]) << 8) | uint8_t(raw[1]);
}

TEST(RenderRun, ExampleWritesImagesDepthsAndMovieWithProgress) {
  ScratchDir out;
  PixreelRun run = RunPixreel({"-viewpoint", "front.vpt", "-range", "1", "4", "-base", "1",
                               "-images", out.file("frame_###.png"), "-depth_images", "mm",
                               out.file("depth_##.png"), "-movie", out.file("walk.mov"),
                               "walk.anim"},
                              ExamplesDir());
  ASSERT_EQ(run.status, 0) << run.err;
  for (int k = 1; k <= 4; ++k) {
    std::string n = std::to_string(k);
    EXPECT_EQ(Identify(out.file("frame_00" + n + ".png")), "PNG 640 480 8 srgb") << n;
    EXPECT_EQ(Identify(out.file("depth_0" + n + ".png")), "PNG 640 480 16 gray") << n;
  }
  EXPECT_FALSE(PathExists(out.file("frame_005.png")));
  EXPECT_EQ(ProbeMovie(out.file("walk.mov")), "mjpeg,60/1,4\n");
  EXPECT_THAT(run.err, HasSubstr("Rendering frame 3\nSaving depth image " +
                                 out.file("depth_03.png") + "\nSaving image " +
                                 out.file("frame_003.png") + "\n"));
  EXPECT_THAT(run.err, HasSubstr("Found a light\n"));
  EXPECT_EQ(run.out, "");
}

TEST(RenderRun, WholeRangeAndDefaultBaseNumberFromZero) {
  ScratchDir out;
  PixreelRun run = RunPixreel({"-images", out.file("w#.ppm"), "wall.anim"}, kData);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"w0.ppm", "w1.ppm", "w2.ppm"})
    EXPECT_EQ(Identify(out.file(name)), "PPM 640 480 8 srgb") << name;
  EXPECT_FALSE(PathExists(out.file("w3.ppm")));
}

TEST(RenderRun, DepthOfAWallAtAKnownDistance) {
  // The wall fills the view 100 inches (2540 mm) in front of the camera;
  // with a shadow-casting light the render draws with another projection.
  for (const char* anim : {"wall.anim", "lit_wall.anim"}) {
    ScratchDir out;
    PixreelRun run = RunPixreel({"-viewpoint", "wall.vpt", "-floor_surface", "off", "-floor_grid",
                                 "off", "-range", "2", "2", "-depth_images", "mm",
                                 out.file("d#.png"), anim},
                                kData);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string depth = out.file("d1.png");
    EXPECT_NEAR(GreyAt(depth, 320, 239), 2540, 2) << anim;
    EXPECT_NEAR(GreyAt(depth, 100, 60), 2540, 2) << anim;
    EXPECT_EQ(GreyAt(depth, 5, 240), 65535) << anim;  // nothing drawn
  }
}

TEST(RenderRun, DepthListHoldsTheMinimumOfEachFrame) {
  ScratchDir out;
  PixreelRun run = RunPixreel({"-viewpoint", "wall.vpt", "-floor_surface", "off", "-floor_grid",
                               "off", "-base", "1", "-depth_images", "ms1", out.file("d#.png"),
                               "-depths", out.file("depths.txt"), "wall.anim"},
                              kData);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string list = ReadWholeFile(out.file("depths.txt"));
  ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;
  for (int k = 1; k <= 3; ++k) {
    size_t at = list.find(std::to_string(k) + " ");
    ASSERT_NE(at, std::string::npos) << list;
    int mm = std::atoi(list.c_str() + at + 2);
    EXPECT_NEAR(mm, 2540, 2) << list;
  }
  EXPECT_EQ(Identify(out.file("d1.png")), "PNG 640 480 8 srgb");
}

struct BadInput {
  const char* anim;
  const char* message;
};

TEST(RenderRun, BadInputsGiveTheReadersMessagesAndNoMovie) {
  const BadInput cases[] = {
      {"missing_motion.anim", "Unable to open \"nowhere.mot\"."},
      {"wrong_version.anim", "Unsupported datafile version 3.00."},
      {"missing_body.anim", "which the model does not have."},
      {"nowhere.anim", "Unable to open \"nowhere.anim\"."},
      {"-h", "Unable to open \"-h\"."},  // there is no help option
  };
  for (const BadInput& c : cases) {
    ScratchDir out;
    PixreelRun run = RunPixreel({"-movie", out.file("m.mov"), c.anim}, kData);
    EXPECT_EQ(run.status, 1) << c.anim;
    EXPECT_THAT(run.err, HasSubstr("ERROR: ")) << c.anim;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.anim;
    EXPECT_FALSE(PathExists(out.file("m.mov"))) << c.anim;
  }
}

TEST(RenderRun, FailedOutputsEndTheRunWithTheMovieClosed) {
  ScratchDir out;
  const std::string missing = out.file("no/such/dir/");
  struct Case {
    std::vector<std::string> args;
    const char* message;
    int movieFrames;  // 0: no movie is left, since one without frames cannot be read
  } cases[] = {
      {{"-images", missing + "f#.png"}, "Could not write image to file.", 1},
      {{"-depth_images", "mm", missing + "d#.png"}, "Could not write PNG image to file.", 0},
      {{"-depth_images", "ms2", out.file("d#.png"), "-depths", missing + "depths.txt"},
       "Could not create file ", 3},
  };
  for (const Case& c : cases) {
    std::string movie = out.file("m.mov");
    std::remove(movie.c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-movie", movie, "wall.anim"});
    PixreelRun run = RunPixreel(args, kData);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    if (c.movieFrames == 0)
      EXPECT_FALSE(PathExists(movie)) << c.message;
    else
      EXPECT_EQ(ProbeMovie(movie), "mjpeg,60/1," + std::to_string(c.movieFrames) + "\n")
          << c.message;
  }
  // A movie that cannot be made is not removed: the path may hold something else.
  std::string taken = out.file("taken.mov");
  ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
  PixreelRun refused = RunPixreel({"-movie", taken, "wall.anim"}, kData);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("ERROR: "));
  EXPECT_TRUE(PathExists(taken));
  PixreelRun run = RunPixreel({"-movie", missing + "m.mov", "wall.anim"}, kData);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("File \"" + missing + "m.mov\" is unwritable."));
  EXPECT_THAT(run.err, Not(HasSubstr("Rendering frame")));
}

}  // namespace

// Faults that fuzzing found in the image readers, each pinned by the input
// that showed it.
#include "graphics/image.h"

#include "tests/graphics/image_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A 116-byte file of one 4x3 tile declared 4 x 4607826 pixels used to size
// two buffers of 55 and 73 MB and convert them; sizes are big-endian words
// at bytes 20 and 24.
TEST(ReaderFaults, IffImageFarLargerThanItsFileIsRefused)
{
    const std::string fixture = PIXREEL_TEST_DATA "/graphics/tall_image_one_tile.iff";
    std::string tall = ReadWholeFile(fixture);
    ASSERT_EQ(tall.size(), 116u);
    std::vector<unsigned char> sparse(tall.begin(), tall.end());
    for (int i = 20; i < 28; ++i)
        sparse[size_t(i)] = (i == 23 || i == 27) ? 64 : 0; // 64 x 64, one tile
    ScratchDir dir;
    WriteBytes(dir.file("sparse.iff"), sparse);
    struct Case {
        std::string path;
        bool reads;
    } cases[] = {{fixture, false}, {dir.file("sparse.iff"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int w = -1, h = -1;
        testing::internal::CaptureStderr();
        uint32_t* words = KgReadIffImage(c.path.c_str(), w, h, KgAllocPixels, nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(words != nullptr, c.reads);
        if (c.reads) {
            EXPECT_EQ(w, 64);
            EXPECT_EQ(h, 64);
        }
        delete[] words;
    }
}

} // namespace

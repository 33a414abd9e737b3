// Every BVH and HTR fixture cut short, at every line end and at every byte
// of its first lines, reads completely or fails with an error: never a
// crash, a hang or frames half read; a BVH file cut in its last line is
// read with a warning that says so.
#include "exchange/bvh.h"
#include "exchange/htr.h"

#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cut positions: every line end, and every byte of the first 600.
std::vector<size_t> Cuts(const std::string& text)
{
    std::vector<size_t> cuts;
    for (size_t n = 0; n < text.size(); ++n)
        if (n < 600 || text[n] == '\n')
            cuts.push_back(n);
    return cuts;
}

TEST(TruncatedExchange, BVHFixturesCutAnywhere)
{
    for (const char* name : {"blender_rig_native.bvh", "blender_rig_zyx.bvh"}) {
        const std::string text = ReadText(std::string(PIXREEL_TEST_DATA "/bvh/") + name);
        const size_t motion = text.find("MOTION");
        ASSERT_NE(motion, std::string::npos);
        KaBVH whole;
        {
            gMessageList.clear();
            std::istringstream in(text);
            whole.read(in);
            ASSERT_FALSE(gMessageList.hasMessages());
        }
        for (size_t n : Cuts(text)) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
            gMessageList.clear();
            KaBVH bvh;
            std::istringstream in(text.substr(0, n));
            bvh.read(in);
            if (gMessageList.errorPending()) {
                EXPECT_EQ(bvh.roots.count(), 0);
                continue;
            }
            // What reads is "HIERARCHY" alone, the whole hierarchy without
            // motion, or all frames (the cut took only white space).
            if (bvh.roots.count() == 0)
                EXPECT_LE(n, text.find('\n') + 1);
            else if (bvh.frames.count() == 0)
                EXPECT_LE(n, motion);
            else {
                EXPECT_EQ(bvh.frames.count(), whole.frames.count());
                EXPECT_TRUE(gMessageList.hasMessages());
            }
        }
    }
    gMessageList.clear();
}

TEST(TruncatedExchange, HTRFixtureCutAnywhere)
{
    const std::string text = ReadText(PIXREEL_TEST_DATA "/htr/walk.htr");
    KaHTR whole;
    {
        std::istringstream in(text);
        whole.read(in, 0);
        ASSERT_FALSE(gMessageList.hasMessages());
    }
    for (size_t n : Cuts(text)) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        gMessageList.clear();
        KaHTR htr;
        std::istringstream in(text.substr(0, n));
        htr.read(in, 0);
        if (gMessageList.errorPending())
            continue;
        // The sections read are a prefix of the whole file's.
        EXPECT_LE(htr.hierarchy.count(), whole.hierarchy.count());
        EXPECT_LE(htr.basePositions.count(), whole.basePositions.count());
        ASSERT_LE(htr.segments.count(), whole.segments.count());
        for (int s = 0; s < htr.segments.count(); ++s) {
            ASSERT_LE(htr.segments[s].frames.count(), whole.segments[s].frames.count());
            for (int f = 0; f < htr.segments[s].frames.count(); ++f)
                EXPECT_EQ(htr.segments[s].frames[f].frame, whole.segments[s].frames[f].frame);
        }
    }
    gMessageList.clear();
}

} // namespace

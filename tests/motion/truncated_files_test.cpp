// Every small fixture of the mapping and prediction readers, cut short at
// every byte, reads completely or fails with an error: never a crash, a hang
// or a result that claims more than the text held.
#include "motion/mapping.h"
#include "motion/motion.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/string_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kData = PIXREEL_TEST_DATA "/motion/";

// Where the text after the n-th line begins.
size_t AfterLine(const std::string& text, int n)
{
    size_t pos = 0;
    for (int i = 0; i < n; ++i)
        pos = text.find('\n', pos) + 1;
    return pos;
}

TEST(TruncatedFiles, MappingCutAnywhere)
{
    const std::string text = ReadWholeFile(kData + "mapping_three_bodies.map");
    // Without its three body maps no mapping is whole.
    const size_t bodyMapsEnd = text.find("# texture");
    ASSERT_NE(bodyMapsEnd, std::string::npos);
    for (size_t n = 0; n < text.size(); ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        gMessageList.clear();
        KaMapping mapping;
        const std::string cut = text.substr(0, n);
        KtISStream in(cut.c_str());
        mapping.read(in, false);
        if (n < bodyMapsEnd - 1) {
            EXPECT_TRUE(gMessageList.errorPending());
        }
        if (!gMessageList.errorPending()) {
            for (int id = 1; id <= 3; ++id)
                EXPECT_NE(mapping.bodyMap(id), nullptr) << id;
        }
    }
    gMessageList.clear();
}

TEST(TruncatedFiles, PredictionCutAnywhere)
{
    const std::string text = ReadWholeFile(kData + "prediction.txt");
    gMessageList.clear();
    KaMotion whole;
    KtISStream wholeIn(text.c_str());
    whole.readPrediction(wholeIn);
    ASSERT_FALSE(gMessageList.hasMessages());
    ASSERT_EQ(whole.sysVarCount(), 5);
    // Where the id of each value line ends: a cut from there on keeps that
    // value, a cut before it ends the list in front of it.
    std::vector<size_t> idEnds;
    for (size_t line = AfterLine(text, 4); line < text.size(); line = text.find('\n', line) + 1) {
        size_t value = text.find_first_not_of(' ', line);
        size_t id = text.find_first_not_of(' ', text.find(' ', value));
        idEnds.push_back(text.find_first_of(" \n", id));
        if (text.find('\n', line) == std::string::npos)
            break;
    }
    ASSERT_EQ(idEnds.size(), 5u);
    // The values are optional; the header, the version and the frame are not.
    const size_t frameLine = AfterLine(text, 2);
    for (size_t n = 0; n < text.size(); ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        gMessageList.clear();
        KaMotion motion;
        const std::string cut = text.substr(0, n);
        KtISStream in(cut.c_str());
        motion.readPrediction(in);
        if (n <= frameLine) {
            EXPECT_TRUE(gMessageList.errorPending());
        }
        if (gMessageList.errorPending()) {
            EXPECT_TRUE(motion.isEmpty());
            continue;
        }
        int kept = int(std::count_if(idEnds.begin(), idEnds.end(), [&](size_t end) { return end <= n; }));
        ASSERT_EQ(motion.sysVarCount(), kept);
        for (int k = 0; k < kept; ++k)
            EXPECT_EQ(motion.frame(0)->values[k].value, whole.frame(0)->values[k].value) << k;
    }
    gMessageList.clear();
}

} // namespace

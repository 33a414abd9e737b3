// Faults that fuzzing found in the motion readers, each pinned by the input
// that showed it.
#include "motion/anim_file.h"
#include "motion/body_scaling.h"
#include "motion/mapping.h"
#include "motion/motion.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/string_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

const std::string kAnimHeader = "Kor Animation File\nv1.00\n";

// A trailing number in a user tag picks the n-th entry and creates the ones
// before it: "MODEL3333333333: a" used to create two billion nodes.
TEST(ReaderFaults, HugeIndexInAUserTagIsRefused)
{
    struct Case {
        std::string entry;
        const char* error; // null: read
    } cases[] = {
        {"MODEL3333333333333333333333: b.mdl\n", "Too large an index in the tag 'MODEL3333333333333333333333'."},
        {"A600.B600: x\n", "Too large an index in the tag 'A600.B600'."},
        {"LIGHT1000.COLOR: 1 0 0\n", nullptr},
        {"X2000.DATA {\n  A: 1\n}\n", "Too large an index in the tag 'X2000.DATA'."},
        {"DATA2000 {\n  A: 1\n}\n", nullptr}, // a block's own tag is taken whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        gMessageList.clear();
        KaAnimData data;
        const std::string text = kAnimHeader + c.entry;
        KtISStream in(text.c_str());
        data.read(in);
        std::vector<std::string> texts = MessageTexts();
        gMessageList.clear();
        if (!c.error) {
            EXPECT_EQ(texts, std::vector<std::string>());
            continue;
        }
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Unable to read user defined data.");
        EXPECT_EQ(texts[1], c.error);
    }
    // The index picks the n-th entry and leaves the ones before it empty.
    KaAnimData data;
    const std::string text = kAnimHeader + "LIGHT3.COLOR: 1 0 0\n";
    KtISStream in(text.c_str());
    data.read(in);
    EXPECT_FALSE(gMessageList.hasMessages());
    ASSERT_NE(data.findUserTag("LIGHT3.COLOR"), nullptr);
    EXPECT_EQ(data.findUserTag("LIGHT3.COLOR")->value, "1 0 0");
    EXPECT_EQ(data.findUserTag("LIGHT2.COLOR"), nullptr);
}

// A first line that never ends, like /dev/zero; counts what was taken.
class EndlessLine : public std::streambuf {
public:
    long long taken() const { return mTaken; }

protected:
    int_type underflow() override
    {
        mChunk.assign(4096, 'x');
        mTaken += 4096;
        setg(&mChunk[0], &mChunk[0], &mChunk[0] + mChunk.size());
        return traits_type::to_int_type('x');
    }

private:
    std::string mChunk;
    long long mTaken = 0;
};

// The first line was read whole before its length was checked: a line that
// never ends exhausted memory.
TEST(ReaderFaults, EndlessFirstLineIsRefusedAfterItsLimit)
{
    struct Case {
        const char* name;
        std::function<void(std::istream&)> read;
        const char* message; // the oldest one
    } cases[] = {
        {"description", [](std::istream& in) { KaAnimData().read(in); }, "Unable to read from file."},
        {"mapping", [](std::istream& in) { KaMapping().read(in, false); }, "Error reading file."},
        {"scaling", [](std::istream& in) { KaBodyScalingSet().read(in, false); }, "Unable to read from file."},
        {"motion", [](std::istream& in) { KaMotion().read(in); }, "Error reading file."},
        {"prediction", [](std::istream& in) { KaMotion().readPrediction(in); }, "Error reading file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMessageList.clear();
        EndlessLine endless;
        std::istream in(&endless);
        c.read(in);
        std::vector<std::string> texts = MessageTexts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), c.message);
        EXPECT_LE(endless.taken(), 4096) << "no more than the first chunk is read";
    }
    gMessageList.clear();
}

} // namespace

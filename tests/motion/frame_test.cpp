/*
 * Checks KaFrame, which holds an id, a row of values, tags and timecodes, and the blending done by
 * KaLerpMasterTimecode. Each test builds its own frames, so the tests share no state. The master
 * timecode and its sub-frame are members of the frame, while the other streams are kept as text in
 * the tags under "$$tc_" plus the stream name; the stream test follows both routes.
 */
#include "motion/frame.h"

#include "toolkit/timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

int Tc(int h, int m, int s, int f) { return KtPackTimecodeParts(h, m, s, f, 0); }

TEST(MotionFrameTest, ConstructionCopyAndEquality)
{
    KtArray<float> v(2, 0.0f);
    v[0] = 1.5f;
    v[1] = -2.0f;
    KaFrame a(7, v);
    a.tags.set("k", "v");
    a.masterTimecode = Tc(1, 2, 3, 4);
    a.subFrame = 0.25f;
    int client = 0;
    a.clientData = &client;

    KaFrame b(a);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(b.clientData, &client);
    b.subFrame = 0.75f;
    b.clientData = nullptr;
    EXPECT_TRUE(a == b) << "sub-frame and client data are not compared";

    KaFrame c;
    c = a;
    EXPECT_TRUE(c == a);
    KaFrame& self = c;
    c = self;
    EXPECT_TRUE(c == a);
    // The master timecode takes part in equality, unlike the sub-frame that goes with it.
    c.masterTimecode.setNull();
    EXPECT_FALSE(c == a);

    KaFrame nan(7, v);
    // NaN differs from itself, so this frame must be unequal even to itself; an identity shortcut
    // or a bytewise compare in operator== would break that.
    nan.values[0].value = NAN;
    EXPECT_FALSE(nan == nan);

    KaFrame zeros(3, 4);
    EXPECT_EQ(zeros.id, 3);
    EXPECT_EQ(zeros.sysVarCount(), 4);
    EXPECT_EQ(zeros.values[3].value, 0.0f);
    EXPECT_FALSE(zeros.isEmpty());
    zeros.clear();
    EXPECT_TRUE(zeros.isEmpty());
    EXPECT_EQ(zeros.id, 3);
}

TEST(MotionFrameTest, ValueOperations)
{
    KaFrame f(1, 3);
    for (int i = 0; i < 3; ++i)
        f.values[i].value = float(i + 1);
    // Entries are one-based numbers into the old values {1, 2, 3}: 3 picks 3.0, 1 picks 1.0 and 9
    // yields zero. Slot 1 needs the old slot 0, which slot 0's new value must not have replaced
    // yet.
    KtArray<int> ids(3, 0);
    ids[0] = 3;
    ids[1] = 1;
    ids[2] = 9; // outside the values
    f.remapValues(ids);
    ASSERT_EQ(f.sysVarCount(), 3);
    EXPECT_EQ(f.values[0].value, 3.0f);
    EXPECT_EQ(f.values[1].value, 1.0f);
    EXPECT_EQ(f.values[2].value, 0.0f);
    f.setSysVarCount(5);
    EXPECT_EQ(f.values[4].value, 0.0f);
    f.fill(2.5f);
    EXPECT_EQ(f.values[4].value, 2.5f);
}

TEST(MotionFrameTest, TimecodeStreams)
{
    KaFrame f;
    EXPECT_FALSE(f.hasTimecode("master"));
    f.setTimecode("master", Tc(1, 0, 0, 2), 0.5f);
    EXPECT_TRUE(f.hasTimecode("master"));
    EXPECT_EQ(f.getTimecode("master"), Tc(1, 0, 0, 2));
    EXPECT_EQ(f.getSubFrame("master"), 0.5f);

    f.setTimecode("take", Tc(1, 2, 3, 4), 0.25f);
    EXPECT_STREQ(f.tags.get("$$tc_take").c_str(), "01:02:03:04.2500");
    EXPECT_TRUE(f.hasTimecode("take"));
    int packed = 0;
    float fraction = 0;
    EXPECT_TRUE(f.getTimecode("take", packed, fraction));
    EXPECT_EQ(packed, Tc(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(fraction, 0.25f);

    // A negative sub-frame stands for none: no fraction is written, and reading gives -1 back.
    f.setTimecode("whole", Tc(0, 0, 1, 0), -1.0f);
    EXPECT_STREQ(f.tags.get("$$tc_whole").c_str(), "00:00:01:00");
    EXPECT_TRUE(f.getTimecode("whole", packed, fraction));
    EXPECT_EQ(fraction, -1.0f);

    // An unparsable tag counts as no timecode and leaves the outputs untouched, yet the stream is
    // still collected below, because its tag exists.
    f.tags.set("$$tc_broken", "not a timecode");
    EXPECT_FALSE(f.hasTimecode("broken"));
    packed = 42;
    EXPECT_FALSE(f.getTimecode("broken", packed, fraction));
    EXPECT_EQ(packed, 42);
    EXPECT_EQ(f.getSubFrame("broken"), 0.0f);

    std::set<KtStr> streams;
    f.collectTimecodeStreams(streams);
    EXPECT_EQ(streams, (std::set<KtStr> {"broken", "master", "take", "whole"}));

    f.clearTimecode("take");
    f.clearTimecode("master");
    EXPECT_FALSE(f.hasTimecode("take"));
    EXPECT_FALSE(f.hasTimecode("master"));
    EXPECT_EQ(f.subFrame, 0.5f) << "the sub-frame stays";
}

TEST(MotionFrameTest, LerpMasterTimecode)
{
    KaFrame a, b;
    a.setTimecode("master", Tc(0, 0, 0, 5), 0.25f);
    b.setTimecode("master", Tc(0, 0, 0, 5), 0.75f);
    int packed;
    float fraction;
    KaLerpMasterTimecode(packed, fraction, a, b, 0.5f);
    EXPECT_EQ(packed, Tc(0, 0, 0, 5));
    EXPECT_FLOAT_EQ(fraction, 0.5f);

    // Halfway between 5.75 and 6.25 is 6.0, so the blend has to carry into the next frame number.
    a.subFrame = 0.75f;
    b.setTimecode("master", Tc(0, 0, 0, 6), 0.25f);
    KaLerpMasterTimecode(packed, fraction, a, b, 0.5f);
    EXPECT_EQ(packed, Tc(0, 0, 0, 6));
    EXPECT_FLOAT_EQ(fraction, 0.0f);
}

} // namespace

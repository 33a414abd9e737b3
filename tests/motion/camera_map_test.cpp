/*
 * Checks that the lookups for the five camera body maps find the right body, and give null where a
 * basic or empty mapping lacks it.
 */
#include "motion/camera_map.h"

#include "motion/camera_model.h"
#include "motion/mapping.h"

#include <gtest/gtest.h>

namespace {

TEST(CameraMap, BodyMapsOfTheCameraBodies)
{
    KaMapping mapping;
    KaAddCameraBodyMaps(mapping, 5);
    // Ordered by body id, so entry id - 1 must return the map of body id; reordering the array
    // breaks the loop below.
    KaUnlockedBodyMap* (*const lookups[])(const KaMapping&)
        = {KaCameraPoseMap, KaCameraFilmBackMap, KaCameraFocalLengthMap, KaCameraImageOffsetMap, KaCameraImageScaleMap};
    for (int id = 1; id <= 5; ++id) {
        KaUnlockedBodyMap* map = lookups[id - 1](mapping);
        ASSERT_NE(map, nullptr) << id;
        EXPECT_EQ(map->bodyId, id);
    }

    // A basic camera mapping has no image bodies; an empty one has nothing.
    KaMapping basic;
    KaAddCameraBodyMaps(basic, true, 5);
    EXPECT_NE(KaCameraFocalLengthMap(basic), nullptr);
    EXPECT_EQ(KaCameraImageOffsetMap(basic), nullptr);
    EXPECT_EQ(KaCameraImageScaleMap(basic), nullptr);
    KaMapping empty;
    for (auto lookup : lookups)
        EXPECT_EQ(lookup(empty), nullptr);
    EXPECT_TRUE(KaAlwaysTrue());
    EXPECT_TRUE(KaAlwaysTrue2());
}

} // namespace

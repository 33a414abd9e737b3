/*
 * Checks how KaUnitSpec converts lengths to and from inches and masses to and from kilograms, how
 * length codes map to names, and how KaASFSkin carries such a spec. A spec holds a factor, a flag
 * for its direction and a unit code. With the flag true, converting to inches multiplies by the
 * factor; with false it divides, and fromInches does the reverse.
 */
#include "exchange/unit_spec.h"

#include "exchange/asf_skin.h"

#include <gtest/gtest.h>

namespace {

TEST(UnitSpec, LengthsConvertToAndFromInches)
{
    struct Case {
        KaUnitSpec spec;
        float value;
        float inches;
    } cases[] = {
        {{1.0f, true, 1}, 25.4f, 1.0f},
        {{1.0f, true, 2}, 2.54f, 1.0f},
        {{1.0f, true, 3}, 1.0f, 1.0f / 0.0254f},
        {{1.0f, true, 4}, 7.0f, 7.0f},
        {{1.0f, true, 5}, 2.0f, 24.0f},
        {{1.0f, true, 6}, 1.0f, 36.0f},
        {{2.0f, false, 4}, 3.0f, 1.5f},
        {{2.0f, true, 5}, 1.0f, 24.0f},
    };
    // For {2, true, 5}, 1 * 2 * 12 gives 24 inches; for {2, false, 4}, 3 / 2 gives 1.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.spec.code << " factor " << c.spec.factor);
        EXPECT_FLOAT_EQ(c.spec.toInches(c.value), c.inches);
        EXPECT_FLOAT_EQ(c.spec.fromInches(c.inches), c.value);
    }
    // The exact single-precision product 1 * 2.54 * 10.
    EXPECT_EQ((KaUnitSpec {1.0f, true, 1}).fromInches(1.0f), 2.54f * 10.0f);
    // A code outside 1 to 6 is no length unit and converts to 0.
    EXPECT_EQ((KaUnitSpec {1.0f, true, 7}).toInches(5.0f), 0.0f);
}

TEST(UnitSpec, MassesConvertToAndFromKilograms)
{
    // Masses number their units separately: code 1 is milligrams here, so 2000000 / 1000000 gives
    // 2.
    EXPECT_FLOAT_EQ((KaUnitSpec {1.0f, true, 1}).toKilograms(2000000.0f), 2.0f);
    EXPECT_FLOAT_EQ((KaUnitSpec {1.0f, true, 2}).toKilograms(500.0f), 0.5f);
    EXPECT_FLOAT_EQ((KaUnitSpec {4.0f, false, 3}).fromKilograms(2.0f), 8.0f);
}

TEST(UnitSpec, SpecsWithoutUnitApplyOnlyTheirFactor)
{
    // A skin read without TYPE must not stop the program when converted.
    EXPECT_EQ((KaUnitSpec {2.0f, true, 0}).toInches(3.0f), 6.0f);
    EXPECT_EQ((KaUnitSpec {2.0f, false, 0}).fromInches(3.0f), 6.0f);
    EXPECT_EQ((KaUnitSpec {1.0f, true, 0}).toKilograms(5.0f), 5.0f);
    // Code 0 leaves the value to the factor, but a code that is no mass unit gives 0, even one
    // valid for lengths.
    EXPECT_EQ((KaUnitSpec {1.0f, true, 4}).toKilograms(5.0f), 0.0f);
}

TEST(UnitSpec, LengthNamesRoundTripExactly)
{
    const char* names[] = {"mm", "cm", "m", "in", "ft", "yd"};
    for (int code = 1; code <= 6; ++code) {
        KaUnitSpec spec {1.0f, true, code};
        EXPECT_EQ(spec.lengthName(), names[code - 1]);
        EXPECT_EQ(KaLengthUnitFromName(spec.lengthName()), code);
    }
    EXPECT_TRUE((KaUnitSpec {1.0f, true, 0}).lengthName().isNull());
    EXPECT_TRUE((KaUnitSpec {1.0f, true, 7}).lengthName().isNull());
    // Names match exactly, so case and spaces count, and 0 stands for no unit.
    for (const char* other : {"MM", "inch", "", " m"})
        EXPECT_EQ(KaLengthUnitFromName(KtStr(other)), 0) << other;
    EXPECT_EQ(KaLengthUnitFromName(KtStr()), 0);
}

TEST(ASFSkin, StartsInCentimetresAndCopiesEveryField)
{
    KaASFSkin skin;
    EXPECT_EQ(skin.units, (KaUnitSpec {1.0f, true, 2}));
    EXPECT_TRUE(skin.name.isNull() && skin.link.isNull() && skin.prefixFrom.isNull() && skin.suffixTo.isNull());
    EXPECT_TRUE(skin.path.path.isNull());
    EXPECT_EQ(skin.path.time, 0);

    // Each text differs from the others, and the units differ from the default in all three
    // members, so a skipped or swapped field shows.
    skin.name = "arm";
    skin.link = "l_arm";
    skin.units = {2.5f, false, 1};
    skin.prefixFrom = "a";
    skin.prefixTo = "b";
    skin.suffixFrom = "c";
    skin.suffixTo = "d";
    skin.path.path = "/x/arm.obj";
    skin.path.time = 42;
    KaASFSkin copy(skin);
    KaASFSkin assigned;
    // Assigning to an existing skin runs the assignment operator, not the copy constructor tested
    // above.
    assigned = skin;
    for (const KaASFSkin* s : {&copy, &assigned}) {
        EXPECT_EQ(s->name, "arm");
        EXPECT_EQ(s->link, "l_arm");
        EXPECT_EQ(s->units, skin.units);
        EXPECT_EQ(s->prefixFrom, "a");
        EXPECT_EQ(s->prefixTo, "b");
        EXPECT_EQ(s->suffixFrom, "c");
        EXPECT_EQ(s->suffixTo, "d");
        EXPECT_EQ(s->path.path, "/x/arm.obj");
        EXPECT_EQ(s->path.time, 42);
    }
}

} // namespace

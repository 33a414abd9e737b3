/*
 * Exercises small value types: a nullable record, a null-aware wrapper and the printed axis names.
 * The nullable tests rest on two facts, that the payload sits at the record's own address and that
 * the null flag is kept apart from it.
 */
#include "toolkit/small_values.h"

#include "toolkit/point.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Nullable, NullStaysNullAndValuesCopy)
{
    KtNullable<float> a;
    EXPECT_TRUE(a.isNull());
    a = 0.5f;
    EXPECT_FALSE(a.isNull());
    EXPECT_EQ(a.value(), 0.5f);

    KtNullable<float> b(a);
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(b.value(), 0.5f);

    KtNullable<float> null;
    a = null;
    EXPECT_TRUE(a.isNull());
    a.setNull();
    EXPECT_TRUE(a.isNull());

    KtNullable<int> colour;
    colour.set(0x00ff00);
    KtNullable<int> copy;
    copy = colour;
    EXPECT_EQ(copy.value(), 0x00ff00);
    // The reference makes this a self-assignment, which must keep both value and flag.
    const KtNullable<int>& self = copy;
    copy = self;
    EXPECT_FALSE(copy.isNull());
    EXPECT_EQ(static_cast<const void*>(&copy), static_cast<const void*>(&copy.value()));
}

// The payload is reached through the record's address, for writing and
// for reading; writing it leaves the null flag alone.
TEST(Nullable, PayloadAddressIsTheRecord)
{
    KtNullable<KtPoint> p;
    // Untyped code can reach the payload this way without knowing its type, which works as long as
    // the payload stays the first thing in the record.
    void* data = KtNullableData(&p);
    EXPECT_EQ(data, static_cast<void*>(&p));
    *static_cast<KtPoint*>(data) = KtPoint(1, 2, 3);
    EXPECT_TRUE(p.isNull());
    p.set(KtPoint(4, 5, 6));
    const KtNullable<KtPoint>& read = p;
    const auto* point = static_cast<const KtPoint*>(KtNullableData(static_cast<const void*>(&read)));
    EXPECT_EQ(point, &read.value());
    EXPECT_EQ(point->y, 5.0f);

    KtNullable<float> alpha;
    *static_cast<float*>(KtNullableData(&alpha)) = 0.75f;
    // A raw write stores 0.75 but leaves the record null; passing the value back through set is
    // what marks it as present.
    alpha.set(alpha.value());
    EXPECT_FALSE(alpha.isNull());
    EXPECT_EQ(alpha.value(), 0.75f);
}

struct View {
    int* object = nullptr;
    int* context = nullptr;
    bool isNull() const { return object == nullptr; }
};

TEST(WrapperPtr, DefaultIsNull)
{
    KtWrapperPtr<View> none;
    EXPECT_TRUE(none.isNull());
    // Even a null wrapper can be looked through, because it holds a default View.
    EXPECT_EQ(none->context, nullptr);
    int body = 3;
    KtWrapperPtr<View> set(View {&body, nullptr});
    KtWrapperPtr<View> copy = set;
    EXPECT_FALSE(copy.isNull());
    EXPECT_EQ(*copy->object, 3);
}

TEST(Axis, PrintsItsName)
{
    // Values outside 0 to 2 must print as the Z axis.
    struct Case {
        int value;
        const char* text;
    } cases[] = {{0, "XAxis"}, {1, "YAxis"}, {2, "ZAxis"}, {7, "ZAxis"}, {-1, "ZAxis"}};
    for (const Case& c : cases) {
        std::ostringstream out;
        out << KtAxis(c.value);
        EXPECT_EQ(out.str(), c.text) << c.value;
    }
}

} // namespace

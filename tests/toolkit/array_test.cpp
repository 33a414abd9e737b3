/*
 * Exercises growth, shrinking, copying and removal in the toolkit's arrays. The main element type
 * counts its live objects, and the fixture resets that count before each test and demands zero
 * after it, so leaks and double destruction show up. Arrays of shared strings use the reference
 * count of the buffer for the same purpose. Integer and float arrays are checked for ranges,
 * arithmetic and comparison, and the death tests run failing allocations in child processes
 * because those abort.
 */
#include "toolkit/array.h"

#include "toolkit/str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Counts live objects and checks that every object is used at the address it
// was constructed at, so moving one byte by byte is caught.
struct Tracked {
    static int live;
    Tracked* self;
    int value;
    // The default of -1 makes elements that resize constructs by itself recognisable among values
    // given by a test.
    Tracked(int v = -1)
        : self(this)
        , value(v)
    {
        ++live;
    }
    Tracked(const Tracked& o)
        : self(this)
        , value(o.value)
    {
        EXPECT_EQ(o.self, &o);
        ++live;
    }
    // Neither the count nor the address changes here: assignment creates no object, and the target
    // stays where it was constructed.
    Tracked& operator=(const Tracked& o)
    {
        EXPECT_EQ(self, this);
        EXPECT_EQ(o.self, &o);
        value = o.value;
        return *this;
    }
    ~Tracked()
    {
        EXPECT_EQ(self, this);
        --live;
    }
    bool operator==(const Tracked& o) const { return value == o.value; }
};
int Tracked::live = 0;

// The trait marks the types whose elements may be moved as plain bytes. If it were true for
// Tracked, the address checks would fail as soon as a block moved.
static_assert(KtIsBitwiseMovable<int>::value && KtIsBitwiseMovable<float*>::value);
static_assert(!KtIsBitwiseMovable<Tracked>::value && !KtIsBitwiseMovable<std::string>::value);

template <class T> std::vector<int> values(const KtArray<T>& a)
{
    std::vector<int> out;
    for (const T& x : a)
        out.push_back(int(x.value));
    return out;
}

KtArray<Tracked> tracked(std::vector<int> v)
{
    KtArray<Tracked> a;
    // Each temporary is destroyed at the end of its statement, so afterwards the live count equals
    // the number of elements.
    for (int x : v)
        a.append(Tracked(x));
    return a;
}

class ArrayTest : public testing::Test {
protected:
    void SetUp() override { Tracked::live = 0; }
    // The arrays local to a test body are already destroyed when this runs, so zero is the only
    // correct count.
    void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "elements leaked or destroyed twice"; }
};

TEST_F(ArrayTest, SetSizeKeepsOrFreesTheBlockAndDestroysOnlyTheSurplus)
{
    KtArray<Tracked> a = tracked({1, 2, 3, 4, 5});
    ASSERT_EQ(Tracked::live, 5);
    Tracked* before = a.items();
    // Setting the size it already has must leave the block in place, so pointers to elements stay
    // valid.
    a.setSize(5);
    EXPECT_EQ(a.items(), before);
    // Three of the five elements are destroyed, and the first two keep their values.
    a.setSize(2);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(values(a), (std::vector<int> {1, 2}));
    a.resize(4);
    EXPECT_EQ(values(a), (std::vector<int> {1, 2, -1, -1}));
    a.resize(6, Tracked(7));
    EXPECT_EQ(values(a), (std::vector<int> {1, 2, -1, -1, 7, 7}));
    // Size zero gives up the block itself, so the item pointer becomes null.
    a.setSize(0);
    EXPECT_EQ(a.items(), nullptr);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(ArrayTest, GrowingMovesElementsThatCannotBeMovedByteByByte)
{
    // Tracked checks its address; the short strings point into themselves.
    KtArray<Tracked> a;
    KtArray<std::string> s;
    std::vector<int> expect;
    for (int i = 0; i < 40; ++i) {
        a.append(Tracked(i));
        s.append(std::to_string(i));
        expect.push_back(i);
    }
    EXPECT_EQ(values(a), expect);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(s[i], std::to_string(i));
    a.setSize(3);
    s.setSize(3);
    EXPECT_EQ(values(a), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(s[2], "2");
}

TEST_F(ArrayTest, StringArraysShareBuffersAndReleaseExactlyTheSurplus)
{
    static_assert(KtIsBitwiseMovable<KtStr>::value);
    KtStr text("shared");
    KtArray<KtStr> a(3, text);
    for (int i = 0; i < 20; ++i)
        a.append(text);
    // One reference belongs to text, three to the filled array and twenty to the appended copies.
    // Shrinking to two elements leaves 1 + 2 = 3.
    EXPECT_EQ(text.buffer()->refCount(), 24);
    a.setSize(2);
    EXPECT_EQ(text.buffer()->refCount(), 3);
    a.resize(4);
    // Elements added without a fill value are null strings and hold no reference to the shared
    // buffer.
    EXPECT_TRUE(a[2].isNull() && a[3].isNull());
    EXPECT_STREQ(a[1].c_str(), "shared");
    a.clear();
    EXPECT_EQ(text.buffer()->refCount(), 1);
}

TEST_F(ArrayTest, AppendingItsOwnElementsCopiesThemBeforeTheBlockMoves)
{
    KtArray<std::string> s(1, std::string(40, 'x'));
    // The argument refers to an element inside the block that append may have to replace, so it
    // must be copied before the old block is given up.
    for (int i = 0; i < 5; ++i)
        s.append(s[0]);
    // One element and five appended ones make six. Appending the array to itself gives twelve, so
    // the count has to be taken before growing.
    s.append(s);
    ASSERT_EQ(s.count(), 12);
    for (const std::string& x : s)
        EXPECT_EQ(x, std::string(40, 'x'));
}

TEST_F(ArrayTest, CopyAndAssignmentMakeExactCopies)
{
    struct Case {
        std::vector<int> to, from;
    };
    // The pairs cover a longer, a shorter and an equally long target, and an empty array on either
    // side.
    for (const Case& c : std::vector<Case> {
             {{1, 2, 3, 4, 5}, {8, 9}}, {{8, 9}, {1, 2, 3, 4, 5}}, {{1, 2}, {3, 4}}, {{}, {1}}, {{1}, {}}}) {
        KtArray<Tracked> to = tracked(c.to);
        KtArray<Tracked> from = tracked(c.from);
        to = from;
        EXPECT_EQ(values(to), c.from);
        KtArray<Tracked> copy(to);
        EXPECT_EQ(values(copy), c.from);
        const KtArray<Tracked>& self = copy; // self-assignment, through an alias
        copy = self;
        EXPECT_EQ(values(copy), c.from);
        // Three arrays are alive here, each holding as many elements as the source: {8, 9} gives 6
        // live objects.
        EXPECT_EQ(Tracked::live, 3 * int(c.from.size()));
    }
}

TEST_F(ArrayTest, RemoveTakesTheFirstEqualElement)
{
    struct Case {
        std::vector<int> in;
        int value;
        std::vector<int> out;
    };
    for (const Case& c :
        std::vector<Case> {{{1, 2, 3, 2}, 2, {1, 3, 2}}, {{1, 2, 3}, 9, {1, 2, 3}}, {{4}, 4, {}}, {{}, 4, {}}}) {
        KtArray<Tracked> a = tracked(c.in);
        // Only the first match goes, so {1, 2, 3, 2} without 2 is {1, 3, 2}; a value that is
        // absent changes nothing. Removing the last element also frees the block.
        a.remove(Tracked(c.value));
        EXPECT_EQ(values(a), c.out);
        EXPECT_EQ(Tracked::live, int(c.out.size()));
        if (c.out.empty()) {
            EXPECT_EQ(a.items(), nullptr);
        }
    }
}

TEST_F(ArrayTest, DArrayBehavesAsTheArray)
{
    KtDArray<Tracked> d(3, Tracked(2));
    KtArray<Tracked>& base = d;
    base.append(Tracked(5));
    EXPECT_EQ(values(d), (std::vector<int> {2, 2, 2, 5}));
    KtDArray<Tracked> copy(d);
    EXPECT_EQ(values(copy), values(d));
}

TEST(IntArrayTest, RangeAndArithmetic)
{
    // The arguments are count, first value and step.
    KtIntArray a(5, 10, -2);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int> {10, 8, 6, 4, 2}));

    KtIntArray b(5, 3, 0);
    struct Case {
        KtIntArray result;
        std::vector<int> expect;
    };
    // Division truncates, so 8 / 3 gives 2 and 2 / 3 gives 0. A shorter right operand changes only
    // the elements it covers: adding {1, 1} turns 10 and 8 into 11 and 9 and leaves the rest.
    for (const Case& c : std::vector<Case> {{a / b, {3, 2, 2, 1, 0}}, {a + b, {13, 11, 9, 7, 5}},
             {a - b, {7, 5, 3, 1, -1}}, {a * b, {30, 24, 18, 12, 6}}, {a / 3, {3, 2, 2, 1, 0}},
             {a * -1, {-10, -8, -6, -4, -2}}, {a + KtIntArray(2, 1, 0), {11, 9, 6, 4, 2}}})
        EXPECT_EQ(std::vector<int>(c.result.begin(), c.result.end()), c.expect);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int> {10, 8, 6, 4, 2}));

    const KtIntArray& self = a;
    a -= self;
    EXPECT_TRUE(a == 0);
    // An empty array has no element that differs, so it equals any number.
    EXPECT_TRUE(KtIntArray() == 7);
    // The comparison is not symmetric: {1, 2} equals {1, 2, 3} because the left array's elements
    // all match, but the reverse fails for want of a third element.
    EXPECT_TRUE(KtIntArray(2, 1, 1) == KtIntArray(3, 1, 1));
    EXPECT_FALSE(KtIntArray(3, 1, 1) == KtIntArray(2, 1, 1));
    EXPECT_FALSE(KtIntArray(3, 1, 1) == KtIntArray(3, 1, 2));
}

TEST(FloatArrayTest, RangeAccumulatesARunningSum)
{
    // Each element is the previous one plus the step. Rounding errors add up, which is why the
    // last element must equal the summed value and not 0.9f.
    KtFloatArray a(10, 0.0f, 0.1f);
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i)
        sum += 0.1f;
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[9], sum);
    EXPECT_NE(a[9], 0.9f);

    KtFloatArray n(2, NAN);
    // Elements are compared as floats and not as bytes, so NaN makes an array unequal to itself.
    EXPECT_FALSE(n == n);
    EXPECT_TRUE((KtFloatArray(3, 1.0f, 1.0f) * 2.0f) == KtFloatArray(3, 2.0f, 2.0f));
}

// An element type too large for any count above 2^23 to have a byte size.
struct Huge {
    // 2^41 bytes times 2^23 elements is 2^64, one more than a 64-bit size can hold, so 1 << 23 is
    // the smallest count that overflows.
    char bytes[1ull << 41];
};

TEST(ArrayDeathTest, AllocationFailureReportsCountAndSizeAndAborts)
{
    EXPECT_DEATH(KtArrayAllocationFailure(10, 24),
        "^\nUnable to allocate memory!\nAttempted to allocate 10 elements, total size: 240\\.\n\n$");
    // A byte size that overflows is refused before it reaches the allocator.
    EXPECT_DEATH(KtArray<Huge>(1 << 23).count(), "Attempted to allocate 8388608 elements, total size: more than");
    // The product is reported with its sign: -3 elements of four bytes give -12.
    EXPECT_DEATH(KtArray<int>(-3).count(), "Attempted to allocate -3 elements, total size: -12\\.");
}

TEST(ArrayDeathTest, AllocatorRefusalEndsInTheReportWithTheFullSize)
{
    // The child re-runs the program, so it sees the allocator told to return
    // null instead of ending the process itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
    struct Page {
        char bytes[4096];
    };
    // 2^30 elements of 4096 bytes make 2^42 bytes. That fits in 64 bits, so the request reaches
    // the allocator, and the report must not cut the size to 32 bits.
    EXPECT_DEATH(KtArray<Page>(1 << 30).count(),
        "Unable to allocate memory!\nAttempted to allocate 1073741824 elements, total size: 4398046511104\\.");
}

} // namespace

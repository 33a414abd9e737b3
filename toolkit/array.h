#pragma once

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Writes the allocation-failure report for `count` elements of `elementSize`
// bytes to standard error and aborts. Allocation failures are never returned.
[[noreturn]] void KtArrayAllocationFailure(long long count, std::size_t elementSize);

// realloc of `block` to `count` elements of `elementSize` bytes (malloc when
// block is null). The byte size is checked for overflow; a count below 1, an
// overflowing size or a failed allocation goes to KtArrayAllocationFailure.
// Release the block with free().
void* KtArrayRealloc(void* block, long long count, std::size_t elementSize);

// Element types whose objects may be moved to another address byte by byte
// (realloc). Types that are not trivially copyable but still safe to move this
// way (no pointers into themselves) specialise it to std::true_type.
template <class T> struct KtIsBitwiseMovable : std::is_trivially_copyable<T> {
};

// A buffer pointer and an offset: nothing points back into the value.
class KtStr;
template <> struct KtIsBitwiseMovable<KtStr> : std::true_type {
};

// An array whose storage always holds exactly `count` elements: every size
// change reallocates, there is no spare capacity.
template <class T> class KtArray {
    static_assert(alignof(T) <= alignof(std::max_align_t), "the C allocator cannot align these elements");

public:
    KtArray() = default;
    explicit KtArray(int n)
    {
        setSize(n);
        for (int i = 0; i < mCount; ++i)
            new (mItems + i) T;
    }
    KtArray(int n, const T& value)
    {
        setSize(n);
        for (int i = 0; i < mCount; ++i)
            new (mItems + i) T(value);
    }
    KtArray(const KtArray& other)
    {
        setSize(other.mCount);
        for (int i = 0; i < mCount; ++i)
            new (mItems + i) T(other.mItems[i]);
    }
    KtArray(KtArray&& other) noexcept
        : mItems(std::exchange(other.mItems, nullptr))
        , mCount(std::exchange(other.mCount, 0))
    {
    }
    virtual ~KtArray() { clear(); }

    KtArray& operator=(const KtArray& other)
    {
        if (other.mCount <= mCount) {
            setSize(other.mCount);
            for (int i = 0; i < mCount; ++i)
                mItems[i] = other.mItems[i];
        } else {
            setSize(0);
            setSize(other.mCount);
            for (int i = 0; i < mCount; ++i)
                new (mItems + i) T(other.mItems[i]);
        }
        return *this;
    }
    KtArray& operator=(KtArray&& other) noexcept
    {
        if (this != &other) {
            clear();
            mItems = std::exchange(other.mItems, nullptr);
            mCount = std::exchange(other.mCount, 0);
        }
        return *this;
    }

    int count() const { return mCount; }
    T* items() { return mItems; }
    const T* items() const { return mItems; }
    T& operator[](int i) { return mItems[i]; }
    const T& operator[](int i) const { return mItems[i]; }
    T* begin() { return mItems; }
    T* end() { return mItems + mCount; }
    const T* begin() const { return mItems; }
    const T* end() const { return mItems + mCount; }

    // Destroys every element and frees the block.
    void clear()
    {
        destroy(0, mCount);
        std::free(mItems);
        mItems = nullptr;
        mCount = 0;
    }

    // Exactly n elements: the surplus is destroyed; new slots are raw storage,
    // zero-filled, to be constructed in place by the caller.
    void setSize(int n)
    {
        if (n == mCount)
            return;
        if (n == 0) {
            clear();
            return;
        }
        int old = mCount;
        reallocate(n);
        if (n > old)
            std::memset(static_cast<void*>(mItems + old), 0, sizeof(T) * (std::size_t(n) - old));
    }

    // Count becomes n and the block exactly n elements; elements beyond n are
    // destroyed, new slots are left unconstructed. 0 empties the array.
    void reallocate(long long n)
    {
        if (n < 0 || n > INT_MAX)
            KtArrayAllocationFailure(n, sizeof(T));
        if (n == 0) {
            clear();
            return;
        }
        int kept = n < mCount ? int(n) : mCount;
        destroy(kept, mCount);
        if constexpr (KtIsBitwiseMovable<T>::value) {
            mItems = static_cast<T*>(KtArrayRealloc(mItems, n, sizeof(T)));
        } else {
            T* block = static_cast<T*>(KtArrayRealloc(nullptr, n, sizeof(T)));
            for (int i = 0; i < kept; ++i) {
                new (block + i) T(std::move(mItems[i]));
                mItems[i].~T();
            }
            std::free(mItems);
            mItems = block;
        }
        mCount = int(n);
    }

    // setSize, then the new elements default-constructed.
    void resize(int n)
    {
        int old = mCount;
        setSize(n);
        for (int i = old; i < mCount; ++i)
            new (mItems + i) T;
    }
    // setSize, then the new elements copies of the value.
    void resize(int n, const T& value)
    {
        int old = mCount;
        setSize(n);
        for (int i = old; i < mCount; ++i)
            new (mItems + i) T(value);
    }

    void append(const T& value)
    {
        // The value may live in this array, so copy it before the block moves.
        T copy(value);
        reallocate((long long)mCount + 1);
        new (mItems + mCount - 1) T(std::move(copy));
    }
    void append(const KtArray& other)
    {
        if (other.mCount == 0)
            return;
        int old = mCount, added = other.mCount;
        if (&other == this) {
            KtArray copy(other);
            append(copy);
            return;
        }
        reallocate((long long)old + added);
        for (int i = 0; i < added; ++i)
            new (mItems + old + i) T(other.mItems[i]);
    }

    // Removes the first element equal to the value; an absent value changes
    // nothing.
    void remove(const T& value)
    {
        for (int i = 0; i < mCount; ++i) {
            if (mItems[i] == value) {
                for (int j = i; j + 1 < mCount; ++j)
                    mItems[j] = std::move(mItems[j + 1]);
                setSize(mCount - 1);
                return;
            }
        }
    }

private:
    void destroy(int from, int to)
    {
        if constexpr (!std::is_trivially_destructible<T>::value) {
            for (int i = from; i < to; ++i)
                mItems[i].~T();
        }
    }

    T* mItems = nullptr;
    int mCount = 0;
};

// The array that grows one element at a time; it behaves as KtArray.
template <class T> class KtDArray : public KtArray<T> {
public:
    using KtArray<T>::KtArray;
};

// Arrays of numbers with element-wise and scalar arithmetic. Operations with
// another array combine element i of both for i below the shorter count, so
// elements with no partner are left as they are.
template <class T, class Derived> class Kt_NumberArray : public KtArray<T> {
public:
    using KtArray<T>::KtArray;

    Derived& operator+=(T v)
    {
        return apply(v, [](T& a, T b) { a += b; });
    }
    Derived& operator-=(T v)
    {
        return apply(v, [](T& a, T b) { a -= b; });
    }
    Derived& operator*=(T v)
    {
        return apply(v, [](T& a, T b) { a *= b; });
    }
    Derived& operator/=(T v)
    {
        return apply(v, [](T& a, T b) { a /= b; });
    }
    Derived& operator+=(const KtArray<T>& o)
    {
        return apply(o, [](T& a, T b) { a += b; });
    }
    Derived& operator-=(const KtArray<T>& o)
    {
        return apply(o, [](T& a, T b) { a -= b; });
    }
    Derived& operator*=(const KtArray<T>& o)
    {
        return apply(o, [](T& a, T b) { a *= b; });
    }
    Derived& operator/=(const KtArray<T>& o)
    {
        return apply(o, [](T& a, T b) { a /= b; });
    }

    Derived operator+(T v) const
    {
        Derived r(self());
        r += v;
        return r;
    }
    Derived operator-(T v) const
    {
        Derived r(self());
        r -= v;
        return r;
    }
    Derived operator*(T v) const
    {
        Derived r(self());
        r *= v;
        return r;
    }
    Derived operator/(T v) const
    {
        Derived r(self());
        r /= v;
        return r;
    }
    Derived operator+(const KtArray<T>& o) const
    {
        Derived r(self());
        r += o;
        return r;
    }
    Derived operator-(const KtArray<T>& o) const
    {
        Derived r(self());
        r -= o;
        return r;
    }
    Derived operator*(const KtArray<T>& o) const
    {
        Derived r(self());
        r *= o;
        return r;
    }
    Derived operator/(const KtArray<T>& o) const
    {
        Derived r(self());
        r /= o;
        return r;
    }

    // Every element equals the value (true for an empty array).
    bool operator==(T v) const
    {
        for (int i = 0; i < this->count(); ++i)
            if (!((*this)[i] == v))
                return false;
        return true;
    }
    // Element i equals the other's element i for every i below this count;
    // an other array too short to have those elements is not equal.
    bool operator==(const KtArray<T>& o) const
    {
        if (o.count() < this->count())
            return false;
        for (int i = 0; i < this->count(); ++i)
            if (!((*this)[i] == o[i]))
                return false;
        return true;
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
    template <class F> Derived& apply(T v, F f)
    {
        for (T& a : *this)
            f(a, v);
        return static_cast<Derived&>(*this);
    }
    template <class F> Derived& apply(const KtArray<T>& o, F f)
    {
        int n = o.count() < this->count() ? o.count() : this->count();
        for (int i = 0; i < n; ++i)
            f((*this)[i], o[i]);
        return static_cast<Derived&>(*this);
    }
};

class KtIntArray : public Kt_NumberArray<int, KtIntArray> {
public:
    using Kt_NumberArray::Kt_NumberArray;
    KtIntArray() = default;
    // n elements: element i is start + i * step.
    KtIntArray(int n, int start, int step);
};

class KtFloatArray : public Kt_NumberArray<float, KtFloatArray> {
public:
    using Kt_NumberArray::Kt_NumberArray;
    KtFloatArray() = default;
    // n elements: start, then start plus a running float sum of step, so
    // rounding accumulates as in repeated addition.
    KtFloatArray(int n, float start, float step);
};

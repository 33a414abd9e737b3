#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

// The payload address of a KtNullable record: the record's own address,
// since the value comes first. The first form is for writing, the second
// for reading.
inline void* KtNullableData(void* nullable) { return nullable; }
inline const void* KtNullableData(const void* nullable) { return nullable; }

// A value with a null flag, for optional colours, alphas and viewpoint
// values. The value comes first, so the record's address is the payload's.
template <class T> class KtNullable {
public:
    KtNullable() = default;
    KtNullable(const KtNullable& other) { *this = other; }
    ~KtNullable() { setNull(); }

    // Null stays null; a set value is copied.
    KtNullable& operator=(const KtNullable& other)
    {
        if (this != &other) {
            setNull();
            if (!other.isNull())
                set(other.mValue);
        }
        return *this;
    }
    KtNullable& operator=(const T& v)
    {
        set(v);
        return *this;
    }

    void set(const T& v)
    {
        mValue = v;
        mIsNull = 0;
    }
    void setNull() { mIsNull = 1; }
    bool isNull() const { return mIsNull != 0; }
    // Read only when not null.
    const T& value() const { return mValue; }

private:
    T mValue {};
    int32_t mIsNull = 1;
};

// A by-value handle on a view record W (an object pointer and a context
// pointer). W is value-initialised by default and tells through its own
// isNull() whether its object pointer is set.
template <class W> class KtWrapperPtr {
public:
    KtWrapperPtr() = default;
    explicit KtWrapperPtr(const W& wrapper)
        : mWrapper(wrapper)
    {
    }

    bool isNull() const { return mWrapper.isNull(); }
    W* operator->() { return &mWrapper; }
    const W* operator->() const { return &mWrapper; }
    W& operator*() { return mWrapper; }
    const W& operator*() const { return mWrapper; }

private:
    W mWrapper {};
};

// The growable vector of the toolkit.
template <class T> using KtVec = std::vector<T>;

// 32 bits wide so that any stored value, even out of range, is a valid KtAxis.
enum KtAxis : int32_t { XAxis = 0, YAxis = 1, ZAxis = 2 };

// "XAxis", "YAxis", and "ZAxis" for any other value.
std::ostream& operator<<(std::ostream& os, KtAxis axis);

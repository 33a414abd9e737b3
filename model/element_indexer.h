#pragma once

#include <cstddef>
#include <map>
#include <vector>

// Where an element stands in the model's vector of its kind, kept current
// while the model removes elements by moving the last one into the gap.
template <class T> class KaElementIndexer {
public:
    virtual ~KaElementIndexer() = default;
    // The position, or -1 when the indexer does not know the element.
    virtual int indexOf(const T* element) const = 0;
    virtual void forget(const T* element) = 0;
    virtual void setIndex(const T* element, int position) = 0;
};

// Scans the vector on every look-up; nothing to keep up to date.
template <class T> class KaElementSearchIndexer : public KaElementIndexer<T> {
public:
    explicit KaElementSearchIndexer(const std::vector<T*>& elements)
        : mElements(&elements)
    {
    }

    int indexOf(const T* element) const override
    {
        for (std::size_t i = 0; i < mElements->size(); ++i)
            if ((*mElements)[i] == element)
                return int(i);
        return -1;
    }
    void forget(const T*) override { }
    void setIndex(const T*, int) override { }

private:
    const std::vector<T*>* mElements;
};

// Keeps an element-to-position map for long series of removals; its user
// enters every element with its position first.
template <class T> class KaElementMapIndexer : public KaElementIndexer<T> {
public:
    int indexOf(const T* element) const override
    {
        auto it = mPositions.find(element);
        return it == mPositions.end() ? -1 : it->second;
    }
    void forget(const T* element) override { mPositions.erase(element); }
    void setIndex(const T* element, int position) override { mPositions[element] = position; }

private:
    std::map<const T*, int> mPositions;
};

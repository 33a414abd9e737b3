#pragma once

// Orders two items: the one searched for first, the stored one second;
// negative, zero or positive.
typedef int (*KtTreeSetCompare)(const void* searched, const void* stored);
// Called with an item and the context it was registered with.
typedef void (*KtTreeSetItemFn)(void* item, void* context);

struct KtTreeSetNode {
    KtTreeSetNode* greater;
    KtTreeSetNode* smaller;
    KtTreeSetNode* parent;
    int colour; // 1 red, 0 black
    void* item;
};

// An ordered set of untyped items in a red-black tree. The order is the
// comparison passed to each call, so one set can hold any kind of item.
class KtTreeSet {
public:
    // destroyItem, when given, is called with each item and userData when
    // the set is destroyed.
    explicit KtTreeSet(KtTreeSetItemFn destroyItem = nullptr, void* userData = nullptr)
        : mDestroyItem(destroyItem)
        , mUserData(userData)
    {
    }
    KtTreeSet(const KtTreeSet&) = delete;
    KtTreeSet& operator=(const KtTreeSet&) = delete;
    ~KtTreeSet();

    // The stored item equal to the offered one; otherwise the offered item,
    // which is inserted. A caller tells a duplicate by the returned pointer.
    void* findOrInsert(void* item, KtTreeSetCompare compare);

    int count() const { return mCount; }
    const KtTreeSetNode* root() const { return mRoot; }
    int activeIterations() const { return mActiveIterations; }

    // Frees a subtree, calling the callback (when given) with each item.
    static void freeNodes(KtTreeSetNode* node, KtTreeSetItemFn callback, void* context);

private:
    friend class KtTreeSetIter;
    void repair(KtTreeSetNode* node);
    void rotateUp(KtTreeSetNode* node);

    KtTreeSetNode* mRoot = nullptr;
    int mCount = 0;
    int mActiveIterations = 0;
    KtTreeSetItemFn mDestroyItem;
    void* mUserData;
};

// Walks a set in ascending order:
//   KtTreeSetIter it; for (it.begin(set); it.active();) use(it.next());
class KtTreeSetIter {
public:
    // Stands on the smallest item; an empty set leaves the iterator cleared.
    void begin(KtTreeSet& set);
    bool active() const { return mSet != nullptr; }
    // The current item, moving on to its successor; after the largest item
    // the iterator is cleared. A cleared iterator gives null.
    void* next();

private:
    KtTreeSet* mSet = nullptr;
    KtTreeSetNode* mNode = nullptr;
};

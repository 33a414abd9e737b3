#pragma once

#include "model/body_obj.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"

#include <set>
#include <vector>

class KaBone;
class KaFlexiblePolygon;
class KaPolygon;
class KaTexturedPolygon;
class KaTexturedTMesh;
class KaTMesh;
class KaVertex;

// Element pointers of one kind that a body lists without owning: slots 0 to
// count - 1 hold them in the order added, the slots after are empty. A full
// list grows by Step slots; compact() cuts it to its count.
template <class T, int Step> class KaBodyElementList {
public:
    int count() const { return mCount; }
    int slotCount() const { return mSlots.count(); }
    T* operator[](int i) const { return mSlots[i]; }
    T* const* begin() const { return mSlots.items(); }
    T* const* end() const { return mSlots.items() + mCount; }

    void add(T* e)
    {
        if (mCount == mSlots.count())
            mSlots.setSize(mSlots.count() + Step);
        mSlots[mCount++] = e;
    }
    void add(const std::vector<T*>& es)
    {
        long long need = (long long)mCount + (long long)es.size();
        if (need > mSlots.count()) {
            long long steps = (need - mSlots.count() + Step - 1) / Step;
            mSlots.reallocate(mSlots.count() + steps * Step);
            for (int i = mCount; i < mSlots.count(); ++i)
                mSlots[i] = nullptr;
        }
        for (T* e : es)
            mSlots[mCount++] = e;
    }
    void set(const std::vector<T*>& es)
    {
        clear();
        mSlots.setSize(int(es.size()));
        for (T* e : es)
            mSlots[mCount++] = e;
    }
    void clear()
    {
        mSlots.clear();
        mCount = 0;
    }
    void compact() { mSlots.setSize(mCount); }
    // The last element takes the removed one's place; false for an index
    // outside the list.
    bool removeAt(int i)
    {
        if (i < 0 || i >= mCount)
            return false;
        if (i < mCount - 1)
            mSlots[i] = mSlots[mCount - 1];
        mSlots[mCount - 1] = nullptr;
        --mCount;
        mSlots.setSize(mSlots.count() - 1);
        return true;
    }
    bool remove(const T* e)
    {
        for (int i = 0; i < mCount; ++i)
            if (mSlots[i] == e)
                return removeAt(i);
        return false;
    }

private:
    KtArray<T*> mSlots;
    int mCount = 0;
};

using KaPolygonList = KaBodyElementList<KaPolygon, 100>;
using KaFlexiblePolygonList = KaBodyElementList<KaFlexiblePolygon, 50>;
using KaTexturedPolygonList = KaBodyElementList<KaTexturedPolygon, 50>;
using KaTMeshList = KaBodyElementList<KaTMesh, 100>;
using KaTexturedTMeshList = KaBodyElementList<KaTexturedTMesh, 100>;
using KaBoneList = KaBodyElementList<KaBone, 1>;

// The body of the body model: a body node with the lists of the elements
// that belong to it. The model owns bodies and elements alike.
class KaBody : public KaBodyObj {
public:
    KaBody() = default;
    // The node only; the lists start empty.
    KaBody(const KaBody& other)
        : KaBodyObj(other)
    {
    }
    ~KaBody() override;

    KaBody* parent() const override { return static_cast<KaBody*>(KaBodyObj::parent()); }
    KaBody* child(int index) const override { return static_cast<KaBody*>(KaBodyObj::child(index)); }

    // The id, the children's parent id and the body id of every element;
    // triangle meshes also move their flex2 references to the new id.
    void setId(int id);
    // Polygons of any kind or triangle meshes; bones do not count.
    bool hasGeometry() const;

    const KaPolygonList& polygons() const { return mPolygons; }
    const KaFlexiblePolygonList& flexiblePolygons() const { return mFlexiblePolygons; }
    const KaTexturedPolygonList& texturedPolygons() const { return mTexturedPolygons; }
    const KaTMeshList& tmeshes() const { return mTMeshes; }
    const KaTexturedTMeshList& texturedTMeshes() const { return mTexturedTMeshes; }
    const KaBoneList& bones() const { return mBones; }

    void addPolygon(KaPolygon* e) { mPolygons.add(e); }
    void addFlexiblePolygon(KaFlexiblePolygon* e) { mFlexiblePolygons.add(e); }
    void addTexturedPolygon(KaTexturedPolygon* e) { mTexturedPolygons.add(e); }
    void addTMesh(KaTMesh* e) { mTMeshes.add(e); }
    void addTexturedTMesh(KaTexturedTMesh* e) { mTexturedTMeshes.add(e); }
    void addBone(KaBone* e) { mBones.add(e); }

    void addPolygons(const std::vector<KaPolygon*>& es) { mPolygons.add(es); }
    void addTexturedPolygons(const std::vector<KaTexturedPolygon*>& es) { mTexturedPolygons.add(es); }
    void addTMeshes(const std::vector<KaTMesh*>& es) { mTMeshes.add(es); }
    void addTexturedTMeshes(const std::vector<KaTexturedTMesh*>& es) { mTexturedTMeshes.add(es); }

    void setPolygons(const std::vector<KaPolygon*>& es) { mPolygons.set(es); }
    void setFlexiblePolygons(const std::vector<KaFlexiblePolygon*>& es) { mFlexiblePolygons.set(es); }
    void setTexturedPolygons(const std::vector<KaTexturedPolygon*>& es) { mTexturedPolygons.set(es); }
    void setTMeshes(const std::vector<KaTMesh*>& es) { mTMeshes.set(es); }
    void setTexturedTMeshes(const std::vector<KaTexturedTMesh*>& es) { mTexturedTMeshes.set(es); }

    void clearPolygons() { mPolygons.clear(); }
    void clearFlexiblePolygons() { mFlexiblePolygons.clear(); }
    void clearTexturedPolygons() { mTexturedPolygons.clear(); }
    void clearTMeshes() { mTMeshes.clear(); }
    void clearTexturedTMeshes() { mTexturedTMeshes.clear(); }
    void clearBones() { mBones.clear(); }
    // No children and all six lists empty.
    void clearAll();

    // The last entry moves into the gap; false for an index or element not
    // in the list, which is then unchanged.
    bool removePolygonAt(int index) { return mPolygons.removeAt(index); }
    bool removeTexturedPolygonAt(int index) { return mTexturedPolygons.removeAt(index); }
    bool removePolygon(const KaPolygon* e) { return mPolygons.remove(e); }
    bool removeTexturedPolygon(const KaTexturedPolygon* e) { return mTexturedPolygons.remove(e); }

    void compact();

    // Over the vertices of polygons, textured polygons, triangle meshes and
    // textured triangle meshes (flexible polygons are not visited).
    void renameFlex2Body(int oldId, int newId);
    void collectFlex2BodyIds(KtList<int>& ids) const;
    void collectVertices(std::vector<KaVertex*>& out) const;

    // Appends to the pool the distinct material ids of the body's elements
    // that it lacks, in the order first met among bones, polygons, textured
    // polygons, triangle meshes and textured triangle meshes.
    void collectMaterialIds(std::vector<int>& ids) const;

    void getBodyObj(KaBodyObj& out) const;
    // This body and its descendants: their ids, the highest of them, and the
    // material ids their elements use.
    void collectSubtreeIds(std::set<int>& ids, int& highestId, std::set<int>& materialIds) const;
    // Deletes, in this body and its descendants, the flex2 effects naming a
    // body not in the set; true when any went.
    bool removeInvalidFlex2Effects(const std::set<int>& ids);
    // Vertices without effects next to flexed ones take the averaged flex
    // weights of their neighbours.
    void extendFlexEffects();

private:
    template <class F> void forEachVertex(F f) const;

    KaPolygonList mPolygons;
    KaFlexiblePolygonList mFlexiblePolygons;
    KaTexturedPolygonList mTexturedPolygons;
    KaTMeshList mTMeshes;
    KaTexturedTMeshList mTexturedTMeshes;
    KaBoneList mBones;
};

// The list of a body that holds elements of one kind, for code written once
// for polygons and textured polygons.
template <class T> struct KaBodyListOf;
template <> struct KaBodyListOf<KaPolygon> {
    static const KaPolygonList& get(const KaBody& b) { return b.polygons(); }
    static bool removeAt(KaBody& b, int i) { return b.removePolygonAt(i); }
};
template <> struct KaBodyListOf<KaTexturedPolygon> {
    static const KaTexturedPolygonList& get(const KaBody& b) { return b.texturedPolygons(); }
    static bool removeAt(KaBody& b, int i) { return b.removeTexturedPolygonAt(i); }
};

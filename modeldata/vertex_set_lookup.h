#pragma once

#include "modeldata/model_data.h"

#include <map>

// The vertex set a geometry indexes, found in logarithmic time: the first
// set of a name, or for a null name the first set without one.
class KaVertexSetLookup {
public:
    explicit KaVertexSetLookup(const KtDArray<KaMDVertices*>& sets)
    {
        for (const KaMDVertices* v : sets) {
            if (!v)
                continue;
            if (v->name.isNull()) {
                if (!mUnnamed)
                    mUnnamed = v;
            } else {
                mNamed.emplace(v->name, v);
            }
        }
    }

    const KaMDVertices* find(const KtStr& name) const
    {
        if (name.isNull())
            return mUnnamed;
        auto it = mNamed.find(name);
        return it == mNamed.end() ? nullptr : it->second;
    }

private:
    std::map<KtStr, const KaMDVertices*> mNamed;
    const KaMDVertices* mUnnamed = nullptr;
};

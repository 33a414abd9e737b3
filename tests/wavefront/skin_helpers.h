#pragma once

// A small skeleton for the skin tests: hips at (0, 10, 0), thigh below it
// at (1, 5, 0) and shin at (1, 0, 0), in global coordinates.

#include "model/body.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"

#include <string>
#include <vector>

inline KtCoordSystem Translation(float x, float y, float z)
{
    KtCoordSystem t;
    t.setDiagonal(1.0f);
    t.setTranslation(KtPoint(x, y, z));
    return t;
}

inline void AddSkeleton(KaModel& model)
{
    model.addReferenceBody();
    model.addBody(1, 0, "hips", Translation(0, 10, 0));
    model.addBody(2, 1, "thigh", Translation(1, -5, 0));
    model.addBody(3, 2, "shin", Translation(0, -5, 0));
}

// Polygons of both kinds of a body.
inline int PolygonCount(const KaModel& model, const char* body)
{
    const KaBody* b = model.findBody(body);
    return b ? b->polygons().count() + b->texturedPolygons().count() : -1;
}

inline std::vector<std::string> MaterialNames(const KaModel& model)
{
    std::vector<std::string> names;
    for (const KaMaterial* m : KtListRange<KaMaterial*>(model.materials))
        names.push_back(m->name.c_str());
    return names;
}

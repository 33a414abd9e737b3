#pragma once

#include "wavefront/obj_model.h"
#include "wavefront/text_input.h"

#include <map>
#include <set>
#include <vector>

// The indices of one element entry before they go into an element.
struct KaWFEntry {
    std::vector<int> vertices, textures, normals;
    bool anyTexture = false, anyNormal = false;

    void clear();
    // Appends the indices to the element; its texture and normal arrays end
    // with one entry per vertex when any vertex gave one.
    void storeInto(KaWFElement& element) const;
};

// Reads an element entry up to its line end (or the end of input).
bool KaWFReadEntry(KaWFInput& in, int vertexCount, int textureCount, int normalCount, KaWFEntry& entry);

// False, with "Element references ... index %d, which does not exist."
// pushed, when an index lies beyond the counts.
bool KaWFCheckIndices(const KaWFElement& element, int vertexCount, int textureCount, int normalCount);

// What one reading of OBJ statements keeps between statements.
class KaWFReadState {
public:
    KaWFReadState(KaWFModel& m, KaWFInput& i)
        : model(m)
        , in(i)
    {
    }

    // The model's first group of the name, or a new one; the reading makes
    // every group of the model through here.
    KaWFGroup* group(const KtStr& name);
    // The names of a "g" line, split at blanks.
    bool readGroupNames(std::vector<KtStr>& names);

    int vertexCount() const { return int(model.vertices.size()); }
    int textureCount() const { return int(model.textureVertices.size()); }
    int normalCount() const { return int(model.normals.size()); }
    int paramCount() const { return int(model.paramVertices.size()); }

    KaWFModel& model;
    KaWFInput& in;
    KaWFGroupList current;
    KtStr material;

private:
    std::map<KtStr, KaWFGroup*> mGroups;
};

#pragma once

// Shared by the Wavefront tests: fixtures, reading text, comparing models.

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"
#include "wavefront/obj_model.h"

#include <sstream>
#include <string>
#include <vector>

inline std::string WavefrontFixture(const std::string& name)
{
    return std::string(PIXREEL_TEST_DATA) + "/wavefront/" + name;
}

// Reads OBJ text; true when the reading left no error on top.
inline bool ReadObjText(KaWFModel& model, const std::string& text, bool ignoreNormals = false)
{
    std::istringstream in(text);
    model.readStream(in, ignoreNormals);
    return !gMessageList.errorPending();
}

inline bool ReadMtlText(KaWFMaterialLibrary& library, const std::string& text)
{
    std::istringstream in(text);
    library.readStream(in);
    return !gMessageList.errorPending();
}

// The names of a group list, in order.
template <class Groups> std::vector<std::string> GroupNames(const Groups& groups)
{
    std::vector<std::string> names;
    for (const KaWFGroup* g : groups)
        names.push_back(g->name.c_str());
    return names;
}
template <class Array> std::vector<int> Indices(const Array& indices)
{
    return std::vector<int>(indices.begin(), indices.end());
}
// Every record, group name and material name of two models, with a report
// of the first difference; the groups of the model list itself are
// compared only by the names that records use.
::testing::AssertionResult SameObj(const KaWFModel& a, const KaWFModel& b);

// Clears the program-wide list around each test.
class WavefrontTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
};

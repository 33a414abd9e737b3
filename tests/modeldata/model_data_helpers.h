#pragma once

// Shared by the model data tests: fixtures, reading text, the messages.

#include "modeldata/model_data.h"
#include "tests/toolkit/scratch_dir.h"
#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"

#include <string>
#include <vector>

inline std::string ModelDataFixture(const std::string& name)
{
    return std::string(PIXREEL_TEST_DATA) + "/modeldata/" + name;
}

inline const char* kModelHead = "Kor Graphic Model File\nv2.00\n";

// Reads the sections after a version-2 header, includes left alone; true
// when no error was left on top.
inline bool ReadModelText(KaModelData& data, const std::string& sections, const char* directory = nullptr)
{
    std::string text = std::string(kModelHead) + sections;
    KtISStream in(text.c_str());
    data.read(in, KtStr(directory), false);
    return !gMessageList.errorPending();
}

// The index-th element of a list of record pointers.
template <class T> T* ListAt(const KtList<T*>& list, int index) { return *static_cast<T**>(list[index]); }

// Clears the program-wide list around each test.
class ModelDataTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
};

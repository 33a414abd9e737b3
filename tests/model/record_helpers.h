#pragma once

#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// Every test starts and ends with an empty program-wide message list.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { gMessageList.clear(); }
    void TearDown() override { gMessageList.clear(); }
};

// The messages of the program-wide list, newest first, each as "E:text" or
// "W:text".
std::vector<std::string> Messages();

// The text of a fixture under tests/data/model.
std::string Fixture(const std::string& name);

// A stream standing after the record letter (and its smooth prefix).
struct RecordStream {
    explicit RecordStream(const std::string& text);
    std::istringstream in;
    char letter = 0;
    bool smooth = false;
};

template <class Element> std::string WriteText(const Element& e)
{
    std::ostringstream out;
    e.write(out);
    return out.str();
}

// The texts a record text is cut to: every position from the end of its
// letter to the start of its last token, so that no cut reads as a shorter
// valid record.
std::vector<std::string> Truncations(const std::string& text);

#pragma once

#include <string>
#include <vector>

class KaASF;

// The texts of the messages pending on gMessageList, newest first; the list
// is emptied.
std::vector<std::string> TakeMessages();
// Whether one of the texts is exactly the given one.
bool HasMessage(const std::vector<std::string>& messages, const std::string& text);
std::string ReadFileText(const std::string& path);
// The text cut after each of its lines but the last, and after half of
// each line.
std::vector<std::string> Truncations(const std::string& text);
// Reads ASF text; false when an error was pending afterwards.
bool ReadASFText(KaASF& skeleton, const std::string& text);
std::string WriteASFText(const KaASF& skeleton);
// Every field of the two skeletons, limits and hierarchy included.
void ExpectSkeletonsEqual(const KaASF& a, const KaASF& b);

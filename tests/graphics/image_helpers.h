#pragma once

// Scratch directories and external tools for the image and movie tests.

#include <string>
#include <vector>

// A private directory under /tmp, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a program with arguments (no shell) and returns its standard output;
// `status` receives the exit status.
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr);

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);

// The texts of the messages on gMessageList, oldest first; empties the list.
std::vector<std::string> TakeMessages();

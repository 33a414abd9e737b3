#pragma once

// Files and external tools for the image, texture and movie tests.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/toolkit/scratch_dir.h"

// RunTool's standard output; `status` receives the exit status.
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr);

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);

// Writes a portable any-map by hand, so that every sample is known: the
// header text, then the samples as bytes (or big-endian 16-bit values).
std::string WriteNetpbm(const ScratchDir& dir, const std::string& name, const std::string& header,
    const std::vector<uint16_t>& samples, bool wide);

// The texts of the messages on gMessageList, oldest first; empties the list.
std::vector<std::string> TakeMessages();

#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// What every harness does before a run: the messages of the last input are
// dropped, so that the list never grows from run to run.
void FuzzStartRun();
// FuzzStartRun, and the input as the stream a reader gets from a file.
std::istringstream FuzzStartStream(const uint8_t* data, size_t size);

// The input as a file of a private directory, for readers that take a path.
// The same name is rewritten each run; the directory goes at exit.
const char* FuzzWriteFile(const uint8_t* data, size_t size, const char* name);

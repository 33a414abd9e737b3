#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

// What every harness does before a run: the messages of the last input are
// dropped, so that the list never grows from run to run.
void FuzzStartRun();
// FuzzStartRun, and the input as the stream a reader gets from a file.
std::istringstream FuzzStartStream(const uint8_t* data, size_t size);

// The input as a file of a private directory (under $TMPDIR, or /tmp), for
// readers that take a path. The same name is rewritten each run; the
// directory goes at exit.
const char* FuzzWriteFile(const uint8_t* data, size_t size, const char* name);

// Whether an error is on the list (each run starts with an empty one).
bool FuzzErrorPending();

// The round-trip check of a format with a writer: first is what the writer
// wrote of an input that read; readAndWrite reads a text and writes what it
// read, false when the reader pushed an error. The text must read back, and
// writing it again must give the same text; otherwise the texts and the
// messages are printed and the run aborts.
void FuzzCheckRoundTrip(const char* format, const std::string& first,
    const std::function<bool(const std::string& text, std::string& written)>& readAndWrite);

// The whole round trip of a text format: the input is read and written with
// readAndWrite; what does not read, or what the writer refuses, has nothing
// to check; the rest goes through FuzzCheckRoundTrip.
void FuzzRoundTripText(const char* format, const uint8_t* data, size_t size,
    const std::function<bool(const std::string& text, std::string& written)>& readAndWrite);

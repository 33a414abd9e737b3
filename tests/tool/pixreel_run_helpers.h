#pragma once
// Runs the built pixreel binary and keeps what it printed.

#include <functional>
#include <string>
#include <vector>

struct PixreelRun {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out; // standard output
    std::string err; // standard error
};

// Runs pixreel with the arguments in `directory` (the current one when
// empty); `prepare` runs in the child before the program starts (limits,
// environment).
PixreelRun RunPixreel(
    const std::vector<std::string>& args, const std::string& directory = "", const std::function<void()>& prepare = {});

// Standard output of a program found on PATH.
std::string ToolOutput(const std::vector<std::string>& argv);

// The folder of the example animation.
std::string ExamplesDir();

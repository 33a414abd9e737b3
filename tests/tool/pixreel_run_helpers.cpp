#include "tests/tool/pixreel_run_helpers.h"

#include "tests/toolkit/scratch_dir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

PixreelRun RunPixreel(
    const std::vector<std::string>& args, const std::string& directory, const std::function<void()>& prepare)
{
    ScratchDir capture;
    std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");
    pid_t pid = fork();
    if (pid == 0) {
        if (!directory.empty() && chdir(directory.c_str()) != 0)
            _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (prepare)
            prepare();
        std::vector<char*> argv {const_cast<char*>(PIXREEL_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PIXREEL_EXE, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    PixreelRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    return run;
}

std::string ToolOutput(const std::vector<std::string>& argv)
{
    std::string out;
    RunTool(argv, &out);
    return out;
}

std::string ExamplesDir() { return PIXREEL_SOURCE_ROOT "/examples"; }

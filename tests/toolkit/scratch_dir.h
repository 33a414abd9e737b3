#pragma once

// A private directory under /tmp for the files a test writes, removed with
// everything in it; running real tools on those files; environments and
// message lists as tests need them.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class ScratchDir {
public:
    ScratchDir()
    {
        char name[] = "/tmp/pixreel-test-XXXXXX";
        if (!mkdtemp(name))
            ADD_FAILURE() << "mkdtemp failed";
        mPath = name;
    }
    ~ScratchDir()
    {
        nftw(
            mPath.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

    std::string write(const std::string& name, const std::string& content, mode_t mode = 0644) const
    {
        std::string p = file(name);
        std::ofstream(p, std::ios::binary) << content;
        chmod(p.c_str(), mode);
        return p;
    }

private:
    std::string mPath;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The names in a folder (hidden ones too, but not "." and ".."), sorted.
inline std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool PathExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs a program found on PATH with an argument vector, standard input from
// a file (or /dev/null) and standard output collected; returns the exit
// status (-1 when it did not exit normally).
inline int RunTool(
    const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& input = "/dev/null")
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string collected;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        collected.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = collected;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : mName(name)
    {
        if (const char* old = std::getenv(name)) {
            mHadOld = true;
            mOld = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (mHadOld)
            setenv(mName.c_str(), mOld.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::string mOld;
    bool mHadOld = false;
};

#include "toolkit/environment.h"
#include "toolkit/message_list.h"

#include <cstring>
#include <map>

// The texts of a message list, newest first.
inline std::vector<std::string> MessageTexts(const KtMessageList& list = gMessageList)
{
    std::vector<std::string> texts;
    for (const KtMessage* m = list.top(); m; m = m->next())
        texts.push_back(m->text().c_str());
    return texts;
}

// An environment of fixed variables.
class MapEnv : public KtAbstractEnv {
public:
    explicit MapEnv(std::map<std::string, std::string> vars)
        : mVars(std::move(vars))
    {
    }
    char* getVar(const char* name) override
    {
        auto it = mVars.find(name);
        return it == mVars.end() ? nullptr : strdup(it->second.c_str());
    }
    void setVar(const char* name, const char* value) override { mVars[name] = value; }

private:
    std::map<std::string, std::string> mVars;
};

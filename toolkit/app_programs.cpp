/*
 * Finds the suite's programs and starts them, or a shell command in a terminal window, without
 * waiting for them. A search goes through the program directories first and PATH after them, and
 * the first directory holding the name wins. KtRunApplication builds on that search and passes
 * plain words, whereas KtRunInTerminal hands its text to a shell.
 */
#include "toolkit/app_programs.h"

#include "toolkit/app_dirs.h"
#include "toolkit/child_process.h"
#include "toolkit/cstring_helpers.h"
#include "toolkit/environment.h"
#include "toolkit/file_system.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> splitWords(const KtStr& text)
{
    std::vector<std::string> words;
    std::string s(text.c_str());
    const char* blanks = " \t\n\r";
    size_t start = s.find_first_not_of(blanks);
    while (start != std::string::npos) {
        // Quotes have no meaning here: play "my file" becomes the three words play, "my and file".
        size_t end = s.find_first_of(blanks, start);
        words.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : s.find_first_not_of(blanks, end);
    }
    return words;
}

} // namespace

KtDArray<KtStr> KtSplitSearchPath(const KtStr& list)
{
    KtDArray<KtStr> pieces;
    std::string s(list.c_str());
    size_t start = 0;
    // The last piece sets end to the size and start one past it, which ends the loop. "/bin::/opt"
    // gives /bin and /opt; the empty piece, which a shell would take as the current directory, is
    // dropped.
    while (start <= s.size()) {
        size_t end = s.find(':', start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            pieces.append(KtStr(s.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return pieces;
}

KtDArray<KtStr> KtAppProgramDirs()
{
    KtDArray<KtStr> dirs;
    dirs.append(KtAppBinDir());
    KtStr exe = KtExecutablePath();
    // A null entry holds the place, so the list has two entries and callers can test index 1.
    dirs.append(exe.isNull() ? KtStr() : KtPathDirName(exe.c_str()));
    return dirs;
}

KtStr KtFindApplicationDir(const KtStr& name)
{
    KtDArray<KtStr> tried = KtAppProgramDirs();
    // Must come before PATH is appended, while the null entry is still the last one and can be cut
    // off.
    if (tried[1].isNull())
        tried.setSize(1);
    tried.append(KtSplitSearchPath(KtRequireEnvStr("PATH")));
    for (const KtStr& dir : tried)
        if (KtFileExists(KtJoinPath(dir, name).c_str()))
            return dir;
    std::fprintf(stderr, "Couldn't find application %s\n", name.c_str());
    for (const KtStr& dir : tried)
        std::fprintf(stderr, "  looked in %s\n", dir.c_str());
    return KtStr();
}

KtStr KtFindApplication(const KtStr& name)
{
    KtStr dir = KtFindApplicationDir(name);
    return dir.isNull() ? dir : KtJoinPath(dir, name);
}

void KtRunApplication(const KtStr& commandLine)
{
    std::vector<std::string> words = splitWords(commandLine);
    if (words.empty())
        return;
    KtStr dir = KtFindApplicationDir(KtStr(words[0].c_str()));
    // The search has already reported the failure.
    if (dir.isNull())
        return;
    std::string program = KtJoinPath(dir, KtStr(words[0].c_str())).c_str();
    words[0] = program;
    if (KtStartDetached(program, words) != 0)
        std::fprintf(stderr, "Couldn't execute %s\n", commandLine.c_str());
}

void KtRunInTerminal(const char* command, const char* title, const char* name)
{
    KtStr terminal;
    bool konsole = KtFindCommand("konsole", &terminal);
    if (!konsole && !KtFindCommand("rxvt", &terminal)) {
        KtPushError("Unable to execute terminal program.  Supported terminals are konsole and rxvt.");
        return;
    }
    std::vector<std::string> argv {konsole ? "konsole" : "rxvt"};
    if (title) {
        argv.push_back(konsole ? "--title" : "-title");
        argv.push_back(title);
    }
    if (name) {
        argv.push_back(konsole ? "--name" : "-n");
        argv.push_back(name);
    }
    // Line ends, not ';', so that a command ending in '&' or a comment
    // still lets the closing lines run.
    std::string script = std::string(command) + "\necho 'Command COMPLETE'\nread dummy_read_var\n";
    // The terminal takes what follows -e as the command to run, so its own options must come
    // before. The script stays one argument because sh -c reads only the next one as script.
    for (const char* arg : {"-e", "sh", "-c"})
        argv.push_back(arg);
    argv.push_back(script);
    if (KtStartDetached(terminal.c_str(), argv) != 0)
        KtPushError("Unable to execute command \"%s\".", command);
}

/*
 * Carries bytes and messages between a process and its forked children over a stream socket, and
 * makes and reaps those children. A list travels as a count, then a header and the text for each
 * message, and the receiver must read in exactly that order. ForkWithChannel leaves each process
 * with one end of the socket, so that the end of either side shows as a failed transfer on the
 * other.
 */
#include "tool/process_channel.h"

#include "tool/interrupts.h"
#include "toolkit/message_list.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Sent as raw memory: both ends of a local socket pair are on one machine, so the byte order
// agrees.
struct MessageHeader {
    int32_t isError, length; // the text follows
};

std::vector<const KtMessage*> OldestFirst(const KtMessageList& list)
{
    // The list runs from the newest message to the oldest, so each one is put in front. The
    // pointers belong to the list and hold only while it is unchanged.
    std::vector<const KtMessage*> chain;
    for (const KtMessage* m = list.top(); m; m = m->next())
        chain.insert(chain.begin(), m);
    return chain;
}

} // namespace

bool SendAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A stream socket may take part of the buffer, so the loop goes on from there.
        // MSG_NOSIGNAL turns a closed other end into an error instead of a SIGPIPE that would end
        // the process.
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the other end was closed, even when part of the buffer has come.
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

std::string TakeWritten(int fd)
{
    std::fflush(stdout);
    // The offset is the length of the text, since each call leaves the file empty with its offset
    // at 0.
    off_t size = lseek(fd, 0, SEEK_CUR);
    std::string text(size_t(size > 0 ? size : 0), '\0');
    if (pread(fd, &text[0], text.size(), 0) != ssize_t(text.size()))
        text.clear();
    // Truncating does not move the offset: without the seek the next write could start past the
    // end and leave a gap of zero bytes.
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        text.clear();
    return text;
}

bool SendMessages(int fd, const KtMessageList& list)
{
    std::vector<const KtMessage*> chain = OldestFirst(list);
    int32_t count = int32_t(chain.size());
    if (!SendAll(fd, &count, sizeof count))
        return false;
    for (const KtMessage* m : chain) {
        KtStr text = m->text();
        MessageHeader header {m->isError() ? 1 : 0, int32_t(text.length())};
        if (!SendAll(fd, &header, sizeof header) || !SendAll(fd, text.c_str(), size_t(header.length)))
            return false;
    }
    return true;
}

bool ReceiveMessages(int fd, KtMessageList& list, bool& anyError)
{
    anyError = false;
    int32_t count = 0;
    // A negative count or length is refused before it can become a huge size.
    if (!ReceiveAll(fd, &count, sizeof count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        MessageHeader header;
        if (!ReceiveAll(fd, &header, sizeof header) || header.length < 0)
            return false;
        std::string text(size_t(header.length), '\0');
        if (!ReceiveAll(fd, &text[0], text.size()))
            return false;
        KtStr message(text.c_str(), int(text.size()));
        if (header.isError)
            list.pushError(message);
        else
            list.pushWarning(message);
        // The messages received before a failure stay in the list, and anyError covers just those.
        anyError = anyError || header.isError;
    }
    return true;
}

void PushMessages(const KtMessageList& from, KtMessageList& to)
{
    for (const KtMessage* m : OldestFirst(from)) {
        if (m->isError())
            to.pushError(m->text());
        else
            to.pushWarning(m->text());
    }
}

pid_t ForkWithChannel(const char* what, const std::vector<int>& inherited, int& channel, int deathSignal)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        KtPushError("Could not start %s: %s.", what, std::strerror(errno));
        return -1;
    }
    // The child ignores the interrupts before it can take one.
    const pid_t parent = getpid();
    sigset_t mask;
    BlockInterrupts(mask);
    pid_t pid = fork();
    // Kept at once, because restoring the signal mask may change errno.
    const int error = errno;
    if (pid == 0)
        IgnoreInterrupts();
    RestoreSignalMask(mask);
    if (pid < 0) {
        KtPushError("Could not start %s: %s.", what, std::strerror(error));
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // A parent that went before the request took effect is gone already.
        if (deathSignal != 0)
            prctl(PR_SET_PDEATHSIG, deathSignal);
        if (getppid() != parent)
            _exit(1);
        // A copy left open here would keep another child from seeing its channel end when the
        // parent closes it.
        for (int fd : inherited)
            close(fd);
        // With the parent's end still open here, the child would hold its own channel open and
        // never read its end.
        close(fds[0]);
        channel = fds[1];
        return 0;
    }
    close(fds[1]);
    channel = fds[0];
    return pid;
}

pid_t ForkServer(const char* what, const std::vector<int>& inherited, int& channel, int deathSignal, void (*serve)(int))
{
    int fd = -1;
    pid_t pid = ForkWithChannel(what, inherited, fd, deathSignal);
    if (pid == 0) {
        serve(fd);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be run and written twice.
        _exit(1);
    }
    if (pid > 0)
        channel = fd;
    return pid;
}

std::string HowChildEnded(pid_t pid)
{
    int status = 0;
    pid_t waited;
    // A signal can cut the wait short, so it is repeated. When waitpid fails for another reason
    // the status means nothing, and the general answer below is given.
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    if (waited == pid && WIFEXITED(status))
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    return "has ended";
}

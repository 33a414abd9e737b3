#pragma once
// What the renderer's child processes and worker threads hand back: bytes
// over a socket, the messages of their lists, and how a child ended.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class KtMessageList;

// The whole buffer; false when the other end has gone.
bool SendAll(int fd, const void* data, size_t size);
bool ReceiveAll(int fd, void* data, size_t size);

// The messages of `list`, oldest first, after their count.
bool SendMessages(int fd, const KtMessageList& list);
// Pushes what SendMessages sent onto `list` in its order; `anyError` tells
// whether one of them was an error. False when the other end has gone.
bool ReceiveMessages(int fd, KtMessageList& list, bool& anyError);

// What was written to the file `fd` (standard output flushed first) since
// the last call; the file is emptied.
std::string TakeWritten(int fd);

// Pushes the messages of `from` onto `to`, oldest first.
void PushMessages(const KtMessageList& from, KtMessageList& to);

// Forks a child joined to this process by a socket: `channel` gets this
// process's end in the parent and the child's end in the child, which first
// closes `inherited` (the channels of other children). The child ignores the
// interrupts (the parent stops it) and gets `deathSignal` when the parent
// ends, however it ends (none when 0: the child then learns it from its
// channel's end). The pid in the parent, 0 in the child; -1 with "Could not
// start <what>: <reason>." pushed when the child cannot be made.
pid_t ForkWithChannel(const char* what, const std::vector<int>& inherited, int& channel, int deathSignal);

// ForkWithChannel, the child running `serve` with its channel (the child
// ends there); the child's pid, -1 when it cannot be made.
pid_t ForkServer(
    const char* what, const std::vector<int>& inherited, int& channel, int deathSignal, void (*serve)(int channel));

// Waits for the child and tells how it ended: "was killed by signal 9",
// "ended with status 1" or "has ended".
std::string HowChildEnded(pid_t pid);

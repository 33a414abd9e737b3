/*
 * Settles descriptors 0 to 2 and two signal dispositions that the rest of the run relies on.
 */
#include "tool/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

bool OpenClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // It takes the lowest free number, this one: those below are open.
        if (open("/dev/null", O_RDWR) < 0) {
            std::fprintf(stderr, "Could not open /dev/null for a closed standard stream: %s.\n", std::strerror(errno));
            return false;
        }
    }
    return true;
}

void SurviveFailedWrites()
{
    // An ignored signal stays ignored across fork and also across exec, unlike a handler, which
    // exec resets.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

/*
 * Answers small questions about processes, the machine and the user through single POSIX calls,
 * with no state kept between them.
 */
#include "toolkit/system_info.h"

#include <csignal>
#include <pwd.h>
#include <sys/times.h>
#include <unistd.h>

bool KtProcessExists(int pid) { return pid > 0 && kill(pid, 0) == 0; }

int KtCpuCount() { return static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)); }

int64_t KtElapsedTicks()
{
    struct tms t;
    return static_cast<int64_t>(times(&t));
}

KtStr KtHostName()
{
    char name[80] = {};
    // One byte is held back, so the zeroed array stays terminated even when the name fills the
    // rest.
    if (gethostname(name, sizeof name - 1) != 0)
        return KtStr("");
    return KtStr(name);
}

bool KtUserName(KtStr* login, KtStr* fullName)
{
    struct passwd* entry = getpwuid(geteuid());
    if (!entry)
        return false;
    if (login)
        *login = entry->pw_name;
    if (fullName)
        *fullName = entry->pw_gecos;
    return true;
}

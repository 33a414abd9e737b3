/*
 * Reads and writes environment variables, either straight in the process environment or through an
 * environment object passed in. Lookups hand out malloc'd copies, and the string variants pass
 * that copy to takeValue. Each overload without an environment object runs its counterpart on a
 * temporary KtSystemEnv.
 */
#include "toolkit/environment.h"

#include "toolkit/cstring_helpers.h"

#include <cstdio>
#include <cstdlib>

char* KtSystemEnv::getVar(const char* name) { return KtGetEnv(name); }

void KtSystemEnv::setVar(const char* name, const char* value) { KtSetEnv(name, value); }

char* KtGetEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value ? KtStrDup(value) : nullptr;
}

bool KtHasEnv(const char* name) { return std::getenv(name) != nullptr; }

void KtSetEnv(const char* name, const char* value) { setenv(name, value, 1); }

void KtUnsetEnv(const char* name) { unsetenv(name); }

char* KtRequireEnv(const char* name, KtAbstractEnv& env)
{
    char* value = env.getVar(name);
    if (!value) {
        std::fprintf(stderr, "Environment variable '%s' not defined.\n", name);
        std::exit(1);
    }
    return value;
}

char* KtRequireEnv(const char* name)
{
    KtSystemEnv env;
    return KtRequireEnv(name, env);
}

namespace {

// Takes ownership of value and frees it once the string is built; a null reaches both KtStr and
// free, and free ignores it.
KtStr takeValue(char* value)
{
    KtStr s(value);
    std::free(value);
    return s;
}

} // namespace

KtStr KtGetEnvStr(const char* name, KtAbstractEnv& env) { return takeValue(env.getVar(name)); }

KtStr KtGetEnvStr(const char* name)
{
    KtSystemEnv env;
    return KtGetEnvStr(name, env);
}

KtStr KtRequireEnvStr(const char* name, KtAbstractEnv& env) { return takeValue(KtRequireEnv(name, env)); }

KtStr KtRequireEnvStr(const char* name)
{
    KtSystemEnv env;
    return KtRequireEnvStr(name, env);
}

void KtSetEnvDir(const char* name, const KtStr& dir)
{
    KtStr value = dir;
    // The length test keeps an empty string from being indexed at -1. "/usr/" is stored as "/usr",
    // and "/" as the empty string.
    if (value.length() > 0 && value.c_str()[value.length() - 1] == '/')
        value = value.chop(1);
    KtSetEnv(name, value.c_str());
}

#pragma once

#include "toolkit/str.h"

// Access to environment variables, either directly or through an
// environment object, so that path expansion and the script search can ask
// for variables without touching the process environment.
class KtAbstractEnv {
public:
    // A malloc'd copy of the value (the caller frees it), null when unset.
    virtual char* getVar(const char* name) = 0;
    virtual void setVar(const char* name, const char* value) = 0;

protected:
    ~KtAbstractEnv() = default;
};

// The process environment.
class KtSystemEnv : public KtAbstractEnv {
public:
    char* getVar(const char* name) override;
    void setVar(const char* name, const char* value) override;
};

// A malloc'd copy of the value, null when unset.
char* KtGetEnv(const char* name);
// Set counts, also to the empty string.
bool KtHasEnv(const char* name);
void KtSetEnv(const char* name, const char* value);
void KtUnsetEnv(const char* name);

// Like KtGetEnv, but an unset variable ends the process with status 1 after
// "Environment variable '<name>' not defined." on standard error.
char* KtRequireEnv(const char* name);
char* KtRequireEnv(const char* name, KtAbstractEnv& env);

// The value as a string; the null string when unset.
KtStr KtGetEnvStr(const char* name);
KtStr KtGetEnvStr(const char* name, KtAbstractEnv& env);
KtStr KtRequireEnvStr(const char* name);
KtStr KtRequireEnvStr(const char* name, KtAbstractEnv& env);

// Sets the variable to the directory without one trailing '/'.
void KtSetEnvDir(const char* name, const KtStr& dir);

// pixreel [<options>] <anim>: renders an animation into images, depth
// images, a movie and a depth list.
#include "tool/renderer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <unistd.h>

// The leak checker of the sanitizer build needs /proc, and its settings are
// read from there: without it (a chroot, a sandbox) the check is off instead
// of failing the run at its end.
extern "C" const char* __lsan_default_options() { return access("/proc/self/task", F_OK) == 0 ? "" : "detect_leaks=0"; }
#endif

int main(int argc, char** argv) { return RunRenderer(argc, argv); }

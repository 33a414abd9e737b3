#pragma once
// The whole run of the renderer: the option scan, the set-up, the frame loop
// and the teardown. Returns the exit status.

int RunRenderer(int argc, char** argv);

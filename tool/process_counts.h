#pragma once
// How many processes and threads a run starts: the hardware threads it may
// use, the counts the environment asks for, and whether the rasterizer
// threads of the GL library can be started.

// The hardware threads of the process's CPU set.
int HardwareThreads();

// The count that the environment variable `name` asks for with `value`
// (null when it is not set): 0, for the default, when it is not set or when
// the value is not a whole number of at least 1 (with a warning naming the
// variable); at most `hardware`, with a warning when the value is above it,
// since more processes than hardware threads give nothing to a render.
int CountFromEnvironment(const char* name, const char* value, int hardware);

// The threads llvmpipe rasterizes with: LP_NUM_THREADS of them, or its
// default of one per hardware thread; 32 at most.
int RasterThreads();

// The threads llvmpipe starts in a process with one context that
// rasterizes with `rasterizers` threads: a compute thread beside each, and
// one for its shader cache.
long LlvmpipeThreads(int rasterizers);

// Whether `count` threads or processes can be started now, all at once:
// llvmpipe waits for ever for a rasterizer thread it could not start, so
// what its contexts start is tried first. False with an error pushed.
bool DrawingThreadsCanStart(long count);

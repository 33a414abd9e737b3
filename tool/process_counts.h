#pragma once
// How many processes and threads a run starts: the hardware threads it may
// use, and whether the rasterizer threads of the GL library can be started.

// The hardware threads of the process's CPU set.
int HardwareThreads();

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

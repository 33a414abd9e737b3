#pragma once
// The renderer's command line: the settings one run is made with, the scan
// that fills them, and the usage and version text.

#include "scene/camera.h"
#include "toolkit/str.h"

enum DepthImageType { kDepthNone = 0, kDepthMm = 1, kDepthScaled = 2, kDepthMs1 = 3, kDepthMs2 = 4 };

// Largest -size value: the biggest viewport GL gives on the machines we run
// on; a larger pixel buffer cannot be drawn into whole.
constexpr int kMaxImageSide = 16384;

struct RenderOptions {
    const char* moviePath = nullptr;
    KtStr imagePattern;
    int depthImageType = kDepthNone;
    KtStr depthImagePattern;
    KtStr depthsPath;
    int firstFrame = -1; // -1: from the scene
    int lastFrame = -1;
    int baseFrameNumber = 0;
    int width = 640;
    int height = 480;
    int quality = 100;
    bool floorSurfaceOn = true;
    int floorSurfaceColor = 0x7F7F7F; // packed 0x00BBGGRR
    bool floorGridOn = true;
    const char* viewpointPath = nullptr;
    const char* attachBodyName = nullptr;
    KagDofMask attachDofs; // what the attached camera follows
    const char* cameraAnimPath = nullptr;
    int backgroundColor = 0xFF0000;
    bool lightingEnabled = true;
    int transparencyMode = 0; // 0 keep the scene's, 1 blend, 2 add
    const char* animPath = nullptr;
    int outputWorkers = 0; // threads encoding the outputs; 0: one per hardware thread
    int drawers = 0; // processes drawing the frames; 0: one per hardware thread
};

// Walks the argument vector from the first argument after the program name.
// A reader that fails writes its message to standard error and sets
// `failed`; the value it returns then means nothing.
struct ArgCursor {
    int argc;
    char** argv;
    int index = 1;
    bool failed = false;

    const char* nextValue(const char* what);
    int nextColor(const char* what);
    bool nextOnOff(const char* what);
    // At least `bound` (and at most `limit`); the leading decimal number of
    // the argument.
    int nextInt(const char* what, int bound, int limit);
};

// Reads "#RRGGBB" into a packed colour; false after writing the message.
bool ParseColorValue(const char* text, const char* what, int& packed);

void PrintUsage();
void PrintVersionBlock();

// Scans the arguments into `options`. Returns -1 when the run goes on to
// render, else the exit status (0 after the usage text, 1 after a message).
int ScanRenderOptions(int argc, char** argv, RenderOptions& options);

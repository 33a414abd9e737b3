/*
 * Passes the movie frame's JPEG to KgFreeImageBlob when the outputs go.
 */
#include "tool/frame_outputs.h"

#include "graphics/image.h"

FrameOutputs::~FrameOutputs() { KgFreeImageBlob(&jpeg); }

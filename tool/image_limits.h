#pragma once
// The largest images the image library takes: an image it cannot build ends
// the process inside the library, so sizes beyond its limits are refused
// before anything is drawn.

// True when ImageMagick can build an image of width x height pixels under its
// resource limits (width, height, area, and memory or disk for the pixel
// cache); else false with an error naming the limit.
bool CheckImageSizeLimits(int width, int height);

// How many images of width x height ImageMagick can hold at once under its
// memory and disk limits (each encode may hold a copy beside its image); at
// least 1.
int ImagesAtOnce(int width, int height);

// The threads each ImageMagick call may use, so that encodes running side by
// side do not oversubscribe the cores.
void LimitImageLibraryThreads(int threads);

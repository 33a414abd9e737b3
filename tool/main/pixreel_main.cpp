// pixreel [<options>] <anim>: renders an animation into images, depth
// images, a movie and a depth list.
#include "tool/renderer.h"

int main(int argc, char** argv) { return RunRenderer(argc, argv); }

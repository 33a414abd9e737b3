#pragma once
// Bitmap text from X server fonts, in the seven sizes of the wrapper
// layer's font size index, drawn through per-context display lists.

#include <GL/glx.h>
#include <X11/Xlib.h>

// The font of the current size index, loaded on first use. A font the
// server does not have is reported once on standard error and gives null.
XFontStruct* KgxGetFont();
int KgxFontAscent();
int KgxFontDescent();
int KgxFontHeight();
int KgxFontBaseline();
int KgxStringWidth(const char* text);
// Draws at the current raster position in the current colour; nothing
// when the font is missing.
void KgxDrawString(const char* text);

// Drops the font records of a context, deleting their display lists when
// that context is current.
void KgxForgetFonts(GLXContext context, bool deleteLists);
// How many display-list sets have been built (one per context and size).
int KgxFontListCount();

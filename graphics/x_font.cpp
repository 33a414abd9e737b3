/*
 * Measures and draws text with X fonts chosen by the current size index. Fonts are loaded once per
 * size and kept for the whole process, while the display lists made from them belong to a GL
 * context and are recorded by context and size. Drawing looks for a matching record and builds the
 * lists on a miss. KgxForgetFonts has to run when a context goes away, or a later context with the
 * same handle would pick up stale lists.
 */
#include "graphics/x_font.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/drawing_area.h"
#include "graphics/gl_wrapper.h"

namespace {

// The eighth field is the size in tenths of a point, so 120 means 12 points. The position in the
// table is the size index.
const char* const kFontNames[7] = {
    "-adobe-helvetica-medium-r-normal-*-*-120-*-*-*-*-*-*",
    "-adobe-helvetica-bold-r-normal-*-*-180-*-*-*-*-*-*",
    "-adobe-helvetica-bold-r-normal-*-*-240-*-*-*-*-*-*",
    "-*-helvetica-bold-r-normal-*-*-300-*-*-*-*-*-*",
    "-*-helvetica-bold-r-normal-*-*-360-*-*-*-*-*-*",
    "-*-helvetica-bold-r-normal-*-*-480-*-*-*-*-*-*",
    "-*-helvetica-bold-r-normal-*-*-640-*-*-*-*-*-*",
};

XFontStruct* gKgxFonts[7] = {};
bool gKgxFontTried[7] = {}; // a missing font is reported once

struct FontLists {
    GLXContext context;
    int size;
    GLuint base;
    GLsizei count;
};
// Newest first.
std::vector<FontLists> gKgxFontLists;

int sizeIndex()
{
    int index = KgGetFontSize();
    return index < 0 ? 0 : index > 6 ? 6 : index;
}

} // namespace

XFontStruct* KgxGetFont()
{
    int index = sizeIndex();
    // The try is marked only once a display is open, so an earlier call does not use it up.
    if (!gKgxFontTried[index] && gKgxDisplay) {
        gKgxFontTried[index] = true;
        gKgxFonts[index] = XLoadQueryFont(gKgxDisplay, kFontNames[index]);
        if (!gKgxFonts[index]) {
            fprintf(stderr, "Font not found: %s\n", kFontNames[index]);
            fputs("No font found for GL\n", stderr);
        }
    }
    return gKgxFonts[index];
}

int KgxFontAscent()
{
    XFontStruct* font = KgxGetFont();
    return font ? font->ascent : 0;
}

int KgxFontDescent()
{
    XFontStruct* font = KgxGetFont();
    return font ? font->descent : 0;
}

int KgxFontHeight() { return KgxFontAscent() + KgxFontDescent(); }

int KgxFontBaseline() { return KgxFontAscent() - (sizeIndex() == 0 ? 2 : 0); }

int KgxStringWidth(const char* text)
{
    XFontStruct* font = KgxGetFont();
    return font ? XTextWidth(font, text, int(strlen(text))) : 0;
}

void KgxDrawString(const char* text)
{
    GLXContext context = glXGetCurrentContext();
    int size = sizeIndex();
    const FontLists* lists = nullptr;
    for (const FontLists& record : gKgxFontLists)
        if (record.context == context && record.size == size) {
            lists = &record;
            break;
        }
    if (!lists) {
        XFontStruct* font = KgxGetFont();
        if (!font)
            return;
        unsigned first = font->min_char_or_byte2;
        unsigned last = font->max_char_or_byte2;
        // Reserves lists from code 0 so that a byte of text is itself the offset from base. With
        // first 32 and last 255, 256 lists are reserved and 224 are filled from base + 32; the
        // letter A, code 65, calls base + 65.
        GLuint base = glGenLists(GLsizei(last + 1));
        if (base == 0) {
            fputs("Out of display lists for GL font\n", stderr);
            abort();
        }
        glXUseXFont(font->fid, int(first), int(last + 1 - first), int(base + first));
        gKgxFontLists.insert(gKgxFontLists.begin(), FontLists {context, size, base, GLsizei(last + 1)});
        lists = &gKgxFontLists.front();
    }
    // Saves the caller's list base, which glListBase overwrites.
    glPushAttrib(GL_LIST_BIT);
    glListBase(lists->base);
    glCallLists(GLsizei(strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}

void KgxForgetFonts(GLXContext context, bool deleteLists)
{
    for (auto it = gKgxFontLists.begin(); it != gKgxFontLists.end();) {
        if (it->context == context) {
            // glDeleteLists works on the current context, so deleting while another is current
            // would hit that one's lists.
            if (deleteLists)
                glDeleteLists(it->base, it->count);
            it = gKgxFontLists.erase(it);
        } else {
            ++it;
        }
    }
}

// Counts the records held now; forgetting a context lowers it.
int KgxFontListCount() { return int(gKgxFontLists.size()); }

/*
 * Manages a rectangle of pixel words and moves it between the OpenGL framebuffer, image files, XPM
 * text and the screen. The corners are inclusive and alone determine the buffer's size, so they
 * and the buffer must change together. release() zeroes the corners, which is why methods that
 * reshape the rectangle release first, then set the corners, then allocate. Buffers come from the
 * rectangle's own callbacks when those are set, otherwise from new[].
 */
#include "graphics/lrect.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <new>

#include "graphics/gl_wrapper.h"
#include "toolkit/coord_system.h"
#include "toolkit/message_list.h"
#include "toolkit/point.h"
#include "toolkit/str.h"

namespace {
// Corners are inclusive, so 0 to 9 by 0 to 4 holds 10 * 5 = 50 pixels. The differences are taken
// in long long because they can exceed int, and reversed corners give 0.
size_t countOf(int x0, int y0, int x1, int y1)
{
    long long w = (long long)x1 - x0 + 1, h = (long long)y1 - y0 + 1;
    return w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
}
} // namespace

KgLRect::KgLRect(const uint32_t* source, int ax0, int ax1, int ay0, int ay1)
    : x0(ax0)
    , y0(ay0)
    , x1(ax1)
    , y1(ay1)
{
    if (source && allocate())
        memcpy(pixels, source, pixelCount() * 4);
}

// The callbacks are copied before the assignment runs, because operator= does not copy them but
// its allocate() chooses the allocator by them.
KgLRect::KgLRect(const KgLRect& other)
    : allocPixels(other.allocPixels)
    , freePixels(other.freePixels)
{
    *this = other;
}

KgLRect& KgLRect::operator=(const KgLRect& other)
{
    if (this == &other)
        return *this;
    size_t count = other.isEmpty() ? 0 : other.pixelCount();
    // The old count must be taken before the corners change. A buffer with the same count is
    // reused: 4 x 3 pixels fit where 6 x 2 were.
    if (pixels && pixelCount() != count)
        release();
    x0 = other.x0;
    y0 = other.y0;
    x1 = other.x1;
    y1 = other.y1;
    // An empty rectangle has no pixels to copy.
    if (count == 0)
        return *this;
    if (!pixels && !allocate())
        return *this;
    memcpy(pixels, other.pixels, count * 4);
    return *this;
}

KgLRect::~KgLRect() { release(); }

size_t KgLRect::pixelCount() const { return countOf(x0, y0, x1, y1); }

// Sizes the buffer from the current corners and overwrites `pixels` without freeing, so the old
// buffer must be gone already. An empty rectangle returns false.
bool KgLRect::allocate()
{
    size_t count = pixelCount();
    if (count == 0)
        return false;
    if (allocPixels) {
        // The callback takes its count as int, so larger counts are refused instead of being cut.
        if (count > size_t(INT_MAX))
            return false;
        pixels = allocPixels(int(count), userData);
    } else {
        pixels = new uint32_t[count];
    }
    return pixels != nullptr;
}

// The corners are reset even when there was no buffer, so callers assign new ones only afterwards.
void KgLRect::release()
{
    if (pixels) {
        if (freePixels)
            freePixels(pixels, userData);
        else
            delete[] pixels;
        pixels = nullptr;
    }
    x0 = y0 = x1 = y1 = 0;
}

// Needs a current OpenGL context. Returns 1 after reading and 0 when the rectangle is empty or
// allocation fails; the new corners stay set either way.
int KgLRect::readPixels(int ax0, int ay0, int ax1, int ay1)
{
    size_t count = countOf(ax0, ay0, ax1, ay1);
    // A new shape with the same pixel count keeps the buffer.
    if (pixels && pixelCount() != count)
        release();
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    if (!pixels && !allocate())
        return 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x0, y0, width(), height(), GL_ABGR_EXT, GL_UNSIGNED_BYTE, pixels);
    return 1;
}

// Always drops the old buffer, even for an equal size, and does not fill the new one.
bool KgLRect::setSize(int ax0, int ay0, int ax1, int ay1)
{
    release();
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    return allocate();
}

void KgLRect::draw()
{
    // FLT_MAX asks KgDrawPixels for its fixed depth instead of a projected one.
    if (pixels)
        KgDrawPixels(pixels, x0, y0, width(), height(), FLT_MAX, 1);
}

void KgLRect::drawAt(int x, int y)
{
    if (pixels)
        KgDrawPixels(pixels, x, y, width(), height(), FLT_MAX, 1);
}

void KgLRect::replaceKey(const KgLRect& other, uint32_t key)
{
    if (!pixels || !other.pixels)
        return;
    // Only the area common to both sizes is visited. The key is compared as a whole word, so alpha
    // has to match as well.
    int w = width() < other.width() ? width() : other.width();
    int h = height() < other.height() ? height() : other.height();
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
            if (getPixel(column, row) == key)
                setPixel(column, row, other.getPixel(column, row));
}

int KgLRect::toXpm(KtStr& out) const
{
    void* blob = nullptr;
    long size = 0;
    if (pixels)
        KgEncodeXpm(&blob, &size, pixels, width(), height());
    // Without pixels the blob is still null and takes this same error path. The upper limit exists
    // because the string's length is passed as int.
    if (!blob || size > long(INT_MAX)) {
        if (blob)
            KgFreeImageBlob(&blob);
        KtPushError("Unable to convert image.");
        return 0;
    }
    out = KtStr(static_cast<const char*>(blob), int(size));
    KgFreeImageBlob(&blob);
    return 1;
}

void KgLRect::writeImage(const char* path, int quality, int writerCode) const
{
    if (!pixels) {
        KtPushError("No pixels to write to \"%s\".", path);
        return;
    }
    KgWriteImage(path, width(), height(), quality, pixels, writerCode);
}

void KgLRect::readImage(const char* path)
{
    // Releasing first leaves x0 and y0 at 0, so the far corners below are simply the size minus
    // one. A failed read leaves an empty rectangle.
    release();
    int w = 0, h = 0;
    // The buffer must come from the allocator that release() will pair it with: the callback, or
    // new[] through the default.
    uint32_t* read = allocPixels ? KgReadImage(path, w, h, allocPixels, userData) : KgReadImage(path, w, h);
    if (!read)
        return;
    pixels = read;
    x1 = w - 1;
    y1 = h - 1;
}

void KgDrawPixels(const uint32_t* pixels, int x, int y, int width, int height, float depth, float alphaScale)
{
    KgMatrixMode(1);
    float z = -0.9999f;
    // A real depth is projected to find the matching z, then limited at both ends, since OpenGL
    // draws nothing from a raster position that is clipped away.
    if (depth != FLT_MAX) {
        KtCoordSystem projection;
        KgGetProjectionMatrix(projection.m);
        KtPoint p(0, 0, -depth);
        p.transform(projection);
        float e = -p.z;
        z = e > 1 ? 1 : e <= -1 ? -0.9999f : e;
    }
    uint16_t projectionDepth = KgPushMatrix();
    KgMatrixMode(0);
    uint16_t modelviewDepth = KgPushMatrix();
    KgLoadIdentity();
    int64_t viewportWidth, viewportHeight;
    KgGetViewportSize(viewportWidth, viewportHeight);
    KgLoadOrtho2D(0, double(viewportWidth), 0, double(viewportHeight));
    // Move from the origin by a bitmap offset, so that a corner outside the
    // viewport still draws the part inside.
    glRasterPos3f(0, 0, z);
    glBitmap(0, 0, 0, 0, float(x), float(y), nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelTransferf(GL_ALPHA_SCALE, alphaScale);
    glDrawPixels(width, height, GL_ABGR_EXT, GL_UNSIGNED_BYTE, pixels);
    // The alpha scale is global OpenGL state, so it is put back to 1 to keep later pixel transfers
    // unaffected.
    glPixelTransferf(GL_ALPHA_SCALE, 1);
    // The matrices are restored in reverse order, each in its own mode with the value its push
    // returned. Mode 0 is left selected, whatever was active before.
    KgPopMatrix(modelviewDepth);
    KgMatrixMode(1);
    KgPopMatrix(projectionDepth);
    KgMatrixMode(0);
}

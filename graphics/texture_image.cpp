/*
 * Turns image files into padded texel buffers and gives access to single texels in them. Reading
 * goes through separate 16-bit planes: the decoded image is split into channels, released, and the
 * planes are then interleaved row by row into a new buffer. The component count chosen while
 * reading decides the layout, so the same width and count must be passed to the accessors, which
 * find a texel from them without checking bounds.
 */
#include "graphics/texture_image.h"

#include <magick/MagickCore.h>

#include <cstring>
#include <vector>

#include "graphics/image.h"
#include "toolkit/message_list.h"

// Rounds the row up to a multiple of 4: 5 texels of 3 components take 15 bytes, and (15 + 3) / 4 *
// 4 gives 16.
size_t KgTexelStride(int width, int components) { return (size_t(width) * size_t(components) + 3) / 4 * 4; }

bool KgReadImageBytes(Image* image, uint16_t* red, uint16_t* green, uint16_t* blue, uint16_t* alpha)
{
    ExceptionInfo* exception = AcquireExceptionInfo();
    const PixelPacket* p = GetVirtualPixels(image, 0, 0, image->columns, image->rows, exception);
    DestroyExceptionInfo(exception);
    if (!p)
        return false;
    const size_t n = image->columns * image->rows;
    for (size_t i = 0; i < n; ++i) {
        if (red)
            red[i] = uint16_t(p[i].red >> 8);
        if (green)
            green[i] = uint16_t(p[i].green >> 8);
        if (blue)
            blue[i] = uint16_t(p[i].blue >> 8);
        // Opacity runs opposite to alpha: 0 is opaque and becomes 255, while 65535 has the high
        // byte 255 and becomes 0.
        if (alpha)
            alpha[i] = uint16_t(255 - (p[i].opacity >> 8));
    }
    return true;
}

unsigned char* KgReadTextureImage(
    const char* path, int& width, int& height, int& components, bool topDown, bool forceAlpha)
{
    Image* image = KgReadImageFile(path);
    if (!image) {
        KtPushError("Unable to open \"%s\".", path);
        return nullptr;
    }
    const int w = int(image->columns), h = int(image->rows);
    width = w;
    height = h;
    const bool grey = IsGrayImage(image, &image->exception) != MagickFalse;
    // Grey needs only the red plane, since its three channels are equal. The count runs from 1 to
    // 4, and the even counts are the ones with alpha.
    const int c = (grey ? 1 : 3) + (image->matte != MagickFalse || forceAlpha ? 1 : 0);
    components = c;
    const size_t n = size_t(w) * size_t(h);
    std::vector<uint16_t> red(n), green(c >= 3 ? n : 0), blue(c >= 3 ? n : 0), alpha(c == 2 || c == 4 ? n : 0);
    if (!KgReadImageBytes(image, red.data(), c >= 3 ? green.data() : nullptr, c >= 3 ? blue.data() : nullptr,
            alpha.empty() ? nullptr : alpha.data())) {
        KtPushError("Unable to read values from image file.");
        DestroyImage(image);
        return nullptr;
    }
    DestroyImage(image);
    const size_t stride = KgTexelStride(w, c);
    unsigned char* texels = new unsigned char[stride * size_t(h)];
    for (int row = 0; row < h; ++row) {
        // ImageMagick's first row is the top one, so for bottom-up output with h = 3, row 0 is
        // taken from source row 2.
        const size_t src = size_t(topDown ? row : h - 1 - row) * size_t(w);
        unsigned char* out = texels + size_t(row) * stride;
        for (int x = 0; x < w; ++x) {
            const size_t i = src + size_t(x);
            *out++ = uint8_t(red[i]);
            if (c >= 3) {
                *out++ = uint8_t(green[i]);
                *out++ = uint8_t(blue[i]);
            }
            if (c == 2 || c == 4)
                *out++ = uint8_t(alpha[i]);
        }
        // Zeroes what is left of the row: 1 byte for 15 texel bytes in a stride of 16.
        memset(out, 0, size_t(texels + size_t(row + 1) * stride - out));
    }
    return texels;
}

unsigned char* KgReadTextureImageWithAlpha(const char* path, int& width, int& height, int& components, bool topDown)
{
    return KgReadTextureImage(path, width, height, components, topDown, true);
}

// Must match the new[] in KgReadTextureImage; free() would not do.
void KgFreeTexels(unsigned char* texels) { delete[] texels; }

namespace {

// Byte offset of a texel's first component: with width 5 and 3 components, (2, 1) is at 16 + 6 =
// 22. The caller keeps x and y inside the image.
size_t At(int width, int components, int x, int y)
{
    return size_t(y) * KgTexelStride(width, components) + size_t(x) * size_t(components);
}

} // namespace

int KgGetPixelValue(const unsigned char* texels, int width, int, int components, int x, int y)
{
    if (components != 1 && components != 2)
        return 0;
    return texels[At(width, components, x, y)];
}

int KgGetPixelAlpha(const unsigned char* texels, int width, int, int components, int x, int y)
{
    if (components != 2 && components != 4)
        return 255;
    return texels[At(width, components, x, y) + size_t(components - 1)];
}

void KgSetPixelAlpha(unsigned char* texels, int width, int, int components, int x, int y, int alpha)
{
    if (components != 2 && components != 4)
        return;
    // Alpha is the last component. The cast keeps the low 8 bits, so the value should lie within 0
    // to 255.
    texels[At(width, components, x, y) + size_t(components - 1)] = uint8_t(alpha);
}

bool KgHasTransparentTexels(const unsigned char* texels, int width, int height, int components)
{
    if (components != 2 && components != 4)
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (KgGetPixelAlpha(texels, width, height, components, x, y) != 255)
                return true;
    return false;
}

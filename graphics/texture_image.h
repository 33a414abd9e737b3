#pragma once

// Texel images: rows of packed 1- to 4-component bytes (grey; grey, alpha;
// red, green, blue; red, green, blue, alpha), each row padded with zero bytes
// to a multiple of 4, the layout GL unpacks with an alignment of 4. Texel
// (x, y) counts x within a row and y over rows in buffer order.

#include <cstddef>
#include <cstdint>

typedef struct _Image Image; // ImageMagick's image

// Bytes of one padded row.
size_t KgTexelStride(int width, int components);

// Reads any image ImageMagick decodes (format taken from the contents): one
// component for grey, three for colour, one more for a matte channel or when
// alpha is forced. Rows run bottom-up unless `topDown`. Null, with an error
// pushed, on failure; release the result with KgFreeTexels.
unsigned char* KgReadTextureImage(
    const char* path, int& width, int& height, int& components, bool topDown, bool forceAlpha = false);
unsigned char* KgReadTextureImageWithAlpha(const char* path, int& width, int& height, int& components, bool topDown);
void KgFreeTexels(unsigned char* texels);

// The grey value of texel (x, y) for 1 or 2 components, 0 otherwise.
int KgGetPixelValue(const unsigned char* texels, int width, int height, int components, int x, int y);
// The alpha of texel (x, y) for 2 or 4 components, 255 otherwise.
int KgGetPixelAlpha(const unsigned char* texels, int width, int height, int components, int x, int y);
// Stores the alpha for 2 or 4 components; does nothing otherwise.
void KgSetPixelAlpha(unsigned char* texels, int width, int height, int components, int x, int y, int alpha);
// True when the image has alpha and some texel's alpha is not 255.
bool KgHasTransparentTexels(const unsigned char* texels, int width, int height, int components);

// Fills the given planes (each may be null) with one byte value per pixel of
// the whole image: the high byte of red, green and blue, 255 - the high byte
// of the opacity for alpha; false when the pixels cannot be read.
bool KgReadImageBytes(Image* image, uint16_t* red, uint16_t* green, uint16_t* blue, uint16_t* alpha);

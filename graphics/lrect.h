#pragma once
// Rectangles of pixel words read from the frame buffer and drawn back into
// it. A pixel word holds red in bits 24-31, green 16-23, blue 8-15 and alpha
// 0-7 (GL_ABGR_EXT with GL_UNSIGNED_BYTE); rows go bottom-up without gaps.

#include <cstddef>
#include <cstdint>

#include "graphics/image.h"

class KtStr;

typedef void (*KgPixelFree)(uint32_t* pixels, void* userData);

class Kg_Rect {
public:
    virtual ~Kg_Rect() = default;
    virtual bool isEmpty() const = 0;
    virtual void release() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int readPixels(int x0, int y0, int x1, int y1) = 0;
    virtual void draw() = 0;
    virtual void drawAt(int x, int y) = 0;
};

class KgLRect : public Kg_Rect {
public:
    KgLRect() = default;
    // Corners in the order x0, x1, y0, y1.
    KgLRect(const uint32_t* pixels, int x0, int x1, int y0, int y1);
    KgLRect(const KgLRect& other);
    KgLRect& operator=(const KgLRect& other);
    ~KgLRect() override;

    bool isEmpty() const override { return pixels == nullptr; }
    void release() override;
    int width() const override { return x1 - x0 + 1; }
    int height() const override { return y1 - y0 + 1; }
    // Reads the frame buffer; 0 when no memory could be had or the
    // rectangle holds no pixel.
    int readPixels(int x0, int y0, int x1, int y1) override;
    void draw() override;
    void drawAt(int x, int y) override;

    bool setSize(int x0, int y0, int x1, int y1);
    uint32_t getPixel(int column, int row) const { return pixels[column + row * width()]; }
    void setPixel(int column, int row, uint32_t word) { pixels[column + row * width()] = word; }
    // Pixels equal to the key take the other's pixel at the same place, over
    // the area both rectangles cover.
    void replaceKey(const KgLRect& other, uint32_t key);
    // Words the corners hold; 0 for corners that enclose nothing.
    size_t pixelCount() const;

    // The pixels as XPM text; 0 after pushing "Unable to convert image.".
    int toXpm(KtStr& out) const;
    void writeImage(const char* path, int quality, int writerCode) const;
    // A failed read leaves the rectangle empty.
    void readImage(const char* path);

    uint32_t* pixels = nullptr;
    // Set both or neither before the first allocation.
    KgPixelAllocator allocPixels = nullptr;
    KgPixelFree freePixels = nullptr;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void* userData = nullptr;

private:
    bool allocate();
};

// Draws pixel words with their lower left corner at pixel (x, y) of the
// viewport; depth is an eye distance, FLT_MAX for none.
void KgDrawPixels(const uint32_t* pixels, int x, int y, int width, int height, float depth, float alphaScale);

#pragma once
// A display and a current 640 x 480 pixel buffer with stencil for GL tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/pbuffer.h"

class GLTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    void SetUp() override;
    void TearDown() override;

    // The frame buffer read back as pixel words, row 0 at the bottom.
    std::vector<uint32_t> readBack(int x0, int y0, int width, int height);

    Display* display = nullptr;
    KgxPBuffer* area = nullptr;
};

// Counts X errors instead of letting Xlib end the process.
class XErrorCounter {
public:
    explicit XErrorCounter(Display* display);
    ~XErrorCounter();
    int count();

private:
    Display* display_;
    XErrorHandler previous_;
};

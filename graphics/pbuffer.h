#pragma once
// The off-screen GLX pixel buffer the renderer draws every frame into.

#include "graphics/drawing_area.h"

struct KgxPBufferPrivate : KgxContextRecord {
    GLXPbuffer pbuffer = 0;
    bool stencil = false;
    bool alpha = false;
    void destroyContext();
};

class KgxPBuffer : public KgxDrawingArea {
public:
    KgxPBuffer();
    // Releases what init made; the display must still be open.
    ~KgxPBuffer() override;

    bool isValid() const override;
    GLXDrawable glxDrawable() const override;
    KgxContextRecord* privateRecord() const override;

    void requestStencil(bool on);
    void requestAlpha(bool on);
    // Makes a pixel buffer of width x height with its own context. On
    // failure the reason goes to standard output ("Error: ..."), the buffer
    // stays invalid and false comes back; the caller ends with status 1.
    [[nodiscard]] bool init(Display* display, int width, int height, GLXContext* shareSlot = nullptr);
    void release();
    void flush();

private:
    KgxPBufferPrivate* p;
};

#pragma once
// The named drawable base of everything the scene draws, and the drawing of
// a list of drawables as overlays in pixel coordinates.

#include <cstdint>
#include <iosfwd>

#include "toolkit/str.h"

class KgDrawingArea;
class KtDoubleLinkedList;

class KgDrawable {
public:
    static constexpr uint64_t kValidTag = 622883;
    KgDrawable() = default;
    KgDrawable(const KgDrawable&) = default;
    KgDrawable& operator=(const KgDrawable&) = default;
    virtual ~KgDrawable();
    virtual void draw(bool pushMatrix) = 0;

    uint64_t validTag = kValidTag;
    bool hidden = false; // drawing passes skip a hidden drawable
    KtStr name;
};

std::ostream& operator<<(std::ostream& os, const KgDrawable& drawable);

class KgAbstractOverlayDrawer {
public:
    virtual void draw() = 0;

protected:
    ~KgAbstractOverlayDrawer() = default;
};

// Draws drawables over an area with a pixel projection, depth test off.
class OverlayDrawer : public KgAbstractOverlayDrawer {
public:
    explicit OverlayDrawer(KtDoubleLinkedList* list)
        : drawables(list)
    {
    }
    void begin(KgDrawingArea* area);
    void draw() override;
    void end();

    uint16_t projectionDepth = 0;
    uint16_t modelviewDepth = 0;
    KtDoubleLinkedList* drawables;
};

// The list's entries point at KgDrawable objects; hidden ones are skipped.
void KgDrawOverlays(KgDrawingArea* area, KtDoubleLinkedList* list);

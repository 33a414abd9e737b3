/*
 * Draws a list of overlays over the scene in window pixels. KgDrawOverlays gathers the drawables
 * that are not hidden and, if there are some, runs begin, draw and end of an OverlayDrawer in that
 * order, as end needs the matrix depths begin stored.
 */
#include "graphics/drawable.h"

#include <ostream>

#include "graphics/drawing_area.h"
#include "graphics/gl_wrapper.h"
#include "toolkit/linked_list.h"

KgDrawable::~KgDrawable() { validTag = 0; }

std::ostream& operator<<(std::ostream& os, const KgDrawable& drawable)
{
    os << "drawable name = [";
    if (drawable.name.isNull())
        os << "NULL";
    else
        os << drawable.name;
    return os << "]";
}

void OverlayDrawer::begin(KgDrawingArea* area)
{
    KgDisableDepthTest();
    KgMatrixMode(1);
    projectionDepth = KgPushMatrix();
    // The half-pixel shift puts whole coordinates at pixel centres: a width of 640 spans -0.5 to
    // 639.5.
    KgLoadOrtho2D(-0.5, area->width - 1 + 0.5, -0.5, area->height - 1 + 0.5);
    KgMatrixMode(0);
    modelviewDepth = KgPushMatrix();
    KgLoadIdentity();
}

void OverlayDrawer::draw()
{
    KtDLListReadCursor cursor(*drawables);
    while (!cursor.atEnd()) {
        auto* drawable = static_cast<KgDrawable*>(cursor.data());
        // Moved on before drawing, so the argument tells whether another drawable follows: three
        // get true, true, false.
        cursor.next();
        drawable->draw(!cursor.atEnd());
    }
}

void OverlayDrawer::end()
{
    KgMatrixMode(1);
    KgPopMatrix(projectionDepth);
    KgMatrixMode(0);
    KgPopMatrix(modelviewDepth);
    // Switched on whatever its state was before begin.
    KgEnableDepthTest();
}

void KgDrawOverlays(KgDrawingArea* area, KtDoubleLinkedList* list)
{
    // Filtering first keeps that argument right when the last drawable is hidden.
    KtDoubleLinkedList shown;
    {
        KtDLListReadCursor cursor(*list);
        for (; !cursor.atEnd(); cursor.next()) {
            auto* drawable = static_cast<KgDrawable*>(cursor.data());
            if (!drawable->hidden)
                shown.append(drawable);
        }
    }
    if (shown.count() == 0)
        return;
    OverlayDrawer drawer(&shown);
    drawer.begin(area);
    drawer.draw();
    drawer.end();
}

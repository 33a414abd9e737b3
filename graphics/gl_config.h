#pragma once
// How the scene is looked at: the viewed box, an orthographic or perspective
// projection, image shift and anti-alias jitter, and the image region.
// setupProjection loads projection and viewing matrices; it sets no
// viewport.

#include <iosfwd>

#include "toolkit/coord_system.h"
#include "toolkit/point.h"

class KgGLConfig {
public:
    KgGLConfig() = default;
    KgGLConfig(const KgGLConfig&) = default;
    KgGLConfig& operator=(const KgGLConfig&) = default;
    virtual ~KgGLConfig() = default;
    virtual void setZUp() { zUp = 1; }
    virtual void clearZUp() { zUp = 0; }

    void reset();
    void setCenter(float x, float y, float z) { center = KtPoint(x, y, z); }
    void setSize(float x, float y, float z) { size = KtPoint(x, y, z); }
    float nearDistance() const;
    float farDistance() const;

    void setupProjection(int width, int height);
    KtCoordSystem viewingMatrix() const;
    void setJitteredFrustum(float width, float height, float left, float right, float bottom, float top, float near,
        float far, float shiftX, float shiftY, float regionWidth, float regionHeight);
    // The angle (degrees) spans the width; the vertical form spans the height.
    void setJitteredPerspective(float width, float height, float angle, float aspect, float near, float far,
        float shiftX, float shiftY, float regionWidth, float regionHeight);
    void setJitteredPerspectiveVertical(float width, float height, float angle, float aspect, float near, float far,
        float shiftX, float shiftY, float regionWidth, float regionHeight);

    KtPoint center {0, 0, 0};
    KtPoint size {144, 144, 3600};
    float aspectRatio = 1;
    float viewingAspect = 0; // 0: aspectRatio
    float scalingFactor = 1;
    float viewingAngle = 45; // degrees, horizontal
    float nearClip = 1;
    float farClip = 3600;
    float imageShift[2] = {0, 0};
    float imageAaShift[2] = {0, 0};
    float regionSize[2] = {0, 0}; // 0: derived from the viewport
    int orthoMode = 0;
    int zUp = 0;
    // The last perspective frustum loaded.
    float frustumLeft = 0;
    float frustumRight = 0;
    float frustumBottom = 0;
    float frustumTop = 0;
    float frustumClosest = 0;
    float frustumFarthest = 0;
};

std::ostream& operator<<(std::ostream& os, const KgGLConfig& config);

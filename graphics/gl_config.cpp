/*
 * Turns the viewed box and the image region into the GL projection and modelview matrices.
 * setupProjection() either fits the box orthographically or passes through
 * setJitteredPerspective() to setJitteredFrustum(), then loads viewingMatrix() as the modelview.
 * Shifts are given in pixels and converted to scene units on the way. The perspective path also
 * stores the frustum it loaded, which the stream output prints.
 */
#include "graphics/gl_config.h"

#include <cmath>
#include <ostream>

#include "graphics/gl_wrapper.h"

namespace {
const float kPi = 3.1415927f;
}

// Clip distances, scalingFactor, viewingAspect and zUp keep their values. The size becomes zero,
// not the 144 x 144 x 3600 of a new object, so a size must be set before the next projection.
void KgGLConfig::reset()
{
    center = KtPoint(0, 0, 0);
    size = KtPoint(0, 0, 0);
    aspectRatio = 1;
    viewingAngle = 45;
    imageShift[0] = imageShift[1] = 0;
    imageAaShift[0] = imageAaShift[1] = 0;
    regionSize[0] = regionSize[1] = 0;
    orthoMode = 0;
    frustumLeft = frustumRight = frustumBottom = frustumTop = 0;
    frustumClosest = frustumFarthest = 0;
}

// In perspective the answers are 1 and 1 + size.z whatever nearClip and farClip say;
// setupProjection() uses those two fields instead.
float KgGLConfig::nearDistance() const { return orthoMode ? center.z - 0.5f * size.z : 1; }

float KgGLConfig::farDistance() const { return orthoMode ? center.z + 0.5f * size.z : 1 + size.z; }

// Width and height are divisors when no region is set, so both must be above zero. The modelview
// mode is current on return.
void KgGLConfig::setupProjection(int width, int height)
{
    KgMatrixMode(1);
    KgLoadIdentity();
    float W = float(width), H = float(height);
    float rw = regionSize[0] != 0 ? regionSize[0] : W;
    float rh = regionSize[1] != 0 ? regionSize[1] : H;
    float shiftX = imageShift[0] + imageAaShift[0];
    float shiftY = imageShift[1] + imageAaShift[1];
    if (orthoMode) {
        float bx, by;
        if (rh > rw) {
            bx = size.x;
            by = size.y * rh / rw;
        } else {
            // The box grows along the longer side of the region so that its units stay square. A
            // 144 x 144 box in a 400 x 200 region becomes 288 x 144, which is 0.72 units a pixel,
            // and a shift of 10 pixels moves the centre by 7.2.
            bx = size.x * rw / rh;
            by = size.y;
        }
        float ox = center.x - shiftX * bx / rw;
        float oy = center.y - shiftY * by / rh;
        float wx = (W / rw) * bx;
        float wy = (H / rh) * by;
        // KgScale() below stretches depth as well, so the depth range widens with a factor above
        // 1: size.z 3600 around 0 with factor 2 gives -3600 to 3600. A smaller factor leaves the
        // range alone.
        float s = scalingFactor > 1 ? scalingFactor : 1;
        KgOrtho(ox - wx / 2, ox + wx / 2, oy - wy / 2, oy + wy / 2, center.z - 0.5f * size.z * s,
            center.z + 0.5f * size.z * s);
        KgScale(scalingFactor, scalingFactor, scalingFactor);
    } else {
        float aspect = viewingAspect != 0 ? viewingAspect : aspectRatio;
        // The image area of shape aspectRatio fitted into the viewport.
        bool narrower = rw / rh < aspectRatio;
        // With aspectRatio 1 in a 400 x 200 viewport the image area is 200 x 200, and the frustum
        // is then widened by 400 / 200 to fill the viewport.
        float regionWidth = regionSize[0] != 0 ? regionSize[0] : narrower ? rw : rh * aspectRatio;
        float regionHeight = regionSize[1] != 0 ? regionSize[1] : narrower ? rw / aspectRatio : rh;
        setJitteredPerspective(
            W, H, viewingAngle, aspect, nearClip, farClip, shiftX, shiftY, regionWidth, regionHeight);
    }
    KgMatrixMode(0);
    KgLoadMatrix(viewingMatrix().m);
}

KtCoordSystem KgGLConfig::viewingMatrix() const
{
    KtCoordSystem m;
    if (orthoMode) {
        if (zUp) {
            m.rotateY(-kPi / 2);
            m.rotateX(-kPi / 2);
        }
        return m;
    }
    float h = viewingAngle * 0.5f * kPi / 180;
    // Distance at which size.y just fills the viewing angle: 72 / tan(22.5 degrees), about 173.8,
    // for 144 and 45 degrees. An angle of 0 would divide by zero.
    float d = 0.5f * size.y * std::cos(h) / std::sin(h);
    // The eye stands on the x axis, and the roll of 90 degrees brings z upwards and y to the right
    // on the screen.
    if (zUp)
        KgLookAtMatrix(m.m, center.x + d, center.y, center.z, center.x, center.y, center.z, 90);
    else
        KgLookAtMatrix(m.m, center.x, center.y, center.z + d, center.x, center.y, center.z, 0);
    return m;
}

// The limits describe the region and are scaled up to the viewport. With -1 to 1, W 400, region
// 200 and shift 10, dx is -0.05 and the frustum runs from -2.1 to 1.9: 0.01 a pixel, moved by 10
// pixels. KgFrustum() multiplies the current matrix, so projection mode and an identity matrix
// must be set first.
void KgGLConfig::setJitteredFrustum(float W, float H, float l, float r, float b, float t, float n, float f,
    float shiftX, float shiftY, float regionWidth, float regionHeight)
{
    float sx = regionWidth != 0 ? W / regionWidth : 1;
    float sy = regionHeight != 0 ? H / regionHeight : 1;
    frustumClosest = n;
    frustumFarthest = f;
    float dx = -(r - l) * shiftX / W;
    frustumLeft = (l + dx) * sx;
    frustumRight = (r + dx) * sx;
    float dy = -(t - b) * shiftY / H;
    frustumBottom = (b + dy) * sy;
    frustumTop = (t + dy) * sy;
    KgFrustum(frustumLeft, frustumRight, frustumBottom, frustumTop, n, f);
}

void KgGLConfig::setJitteredPerspective(float W, float H, float angle, float aspect, float n, float f, float shiftX,
    float shiftY, float regionWidth, float regionHeight)
{
    float e = n * std::tan(angle / 2 * kPi / 180);
    setJitteredFrustum(W, H, -e, e, -e / aspect, e / aspect, n, f, shiftX, shiftY, regionWidth, regionHeight);
}

// Here the aspect widens x instead of dividing y: 45 degrees, near 1 and aspect 2 give 0.414 for
// the half height and 0.828 for the half width.
void KgGLConfig::setJitteredPerspectiveVertical(float W, float H, float angle, float aspect, float n, float f,
    float shiftX, float shiftY, float regionWidth, float regionHeight)
{
    float e = n * std::tan(angle / 2 * kPi / 180);
    setJitteredFrustum(W, H, -aspect * e, aspect * e, -e, e, n, f, shiftX, shiftY, regionWidth, regionHeight);
}

std::ostream& operator<<(std::ostream& os, const KgGLConfig& c)
{
    os << "GLConfig:\n"
       << "  center: " << c.center.x << ", " << c.center.y << ", " << c.center.z << "\n"
       << "  size: " << c.size.x << ", " << c.size.y << ", " << c.size.z << "\n"
       << "  aspect ratio: " << c.aspectRatio << "\n"
       << "  viewing aspect: " << c.viewingAspect << "\n"
       << "  scaling factor: " << c.scalingFactor << "\n"
       << "  viewing angle: " << c.viewingAngle << "\n"
       << "  near clip: " << c.nearClip << "\n"
       << "  far clip: " << c.farClip << "\n"
       << "  image shift: " << c.imageShift[0] << ", " << c.imageShift[1] << "\n"
       << "  image aa shift: " << c.imageAaShift[0] << ", " << c.imageAaShift[1] << "\n"
       << "  region size: " << c.regionSize[0] << ", " << c.regionSize[1] << "\n"
       << "  ortho mode: " << c.orthoMode << "\n"
       << "  zup: " << c.zUp << "\n"
       << "  frustrum dimensions:\n"
       << "    left: " << c.frustumLeft << "\n"
       << "    right: " << c.frustumRight << "\n"
       << "    bottom: " << c.frustumBottom << "\n"
       << "    top: " << c.frustumTop << "\n"
       << "    closest: " << c.frustumClosest << "\n"
       << "    farthest: " << c.frustumFarthest << "\n";
    return os;
}

#pragma once

// The two drawables every scene owns: a flat floor rectangle with a grid
// on a plane of the scene, and three labelled arrows along the axes.

#include "scene/drawable.h"

#include <iosfwd>

class KagMaterial;

class KagFloor : public KagDrawable {
public:
    KagFloor();
    // Everything but the attachment, which starts empty.
    KagFloor(const KagFloor& other);
    KagFloor& operator=(const KagFloor&) = delete;
    ~KagFloor() override = default;

    // Hidden flag, name, offsets, bounds, surface and grid; the axis order
    // stays and the attachment is emptied.
    void assignExceptAxes(const KagFloor& other);

    void draw(bool pushMatrix) override;
    void setYUp();
    void setZUp();
    // The point with a on the first floor axis, up on the up axis and b on
    // the second floor axis.
    void vertex(float a, float up, float b) const;

    int upAxis = 1;
    int floorAxis1 = 0;
    int floorAxis2 = 2;
    float offset1 = 0;
    float offset2 = 0;
    float upOffset = 0;
    float min1 = -450;
    float min2 = -450;
    float max1 = 450;
    float max2 = 450;
    bool drawSurface = true;
    int surfaceColor = 0x5F5F5F; // 0x00BBGGRR
    bool drawGrid = true;
    int gridColor = 0;
    float gridSpacing = 12; // no grid lines but the centre lines when not positive
};

std::ostream& operator<<(std::ostream& out, const KagFloor& floor);

class KagAxes : public KagDrawable {
public:
    KagAxes();
    // The drawable part and the labels flag; the copy has its own materials.
    KagAxes(const KagAxes& other);
    KagAxes& operator=(const KagAxes&) = delete;
    ~KagAxes() override;

    // Hidden flag, name and labels flag; each keeps its own materials.
    void assign(const KagAxes& other);
    void draw(bool pushMatrix) override;

    KagMaterial* xMaterial;
    KagMaterial* yMaterial;
    KagMaterial* zMaterial;
    int showLabels = 1;
};

#pragma once

#include "bodydraw/body_element.h"
#include "bodydraw/drawable_vertex.h"
#include "toolkit/array.h"
#include "toolkit/point.h"
#include "toolkit/small_values.h"

class KaBone;

// The triangles of a bone's prism with one face normal per corner, drawn
// from client arrays.
struct KagBoneShape {
    // Fans of the polygons, each of at least three corners.
    void build(const KtArray<KagPolygon*>& polygons);
    void draw() const;
    void clear();

    int triangleCount = 0;
    KtDArray<int> indices; // three per triangle
    KtDArray<float> positions; // three per corner
    KtDArray<float> normals; // three per corner
};

// Distance of a bone's prism from its axis.
extern float gKagBoneRadius;

// A segment of a body drawn as a thin prism of its own vertices.
class KagBone : public Kag_BodyElement {
public:
    KagBone()
        : KagBone(KtPoint(), KtPoint())
    {
    }
    // No shape until buildShape.
    KagBone(const KtPoint& start, const KtPoint& end);
    // Sides, points, palette and bounds; no material, overrides or shape.
    KagBone(const KagBone& other);
    ~KagBone() override;

    float minX() const override { return bounds[0]; }
    float maxX() const override { return bounds[3]; }
    float minY() const override { return bounds[1]; }
    float maxY() const override { return bounds[4]; }
    float minZ() const override { return bounds[2]; }
    float maxZ() const override { return bounds[5]; }
    bool hasDeformableVertices() const override { return false; }
    void drawSmooth() override { draw(palette); }
    void drawFlat() override { draw(palette); }
    void drawOutline() override { drawWireframe(palette); }
    void reverseWinding() override { }
    void renameFlex2Body(int oldId, int newId) override;

    void setPoints(const KaBone& src);
    // The prism of `sides` sides around start and end: two end caps and
    // the side quads. Fewer than three sides are taken as three.
    void buildShape();
    // Also forgets the override material.
    void clearShape();
    void shapeBounds(
        float& minX, float& maxX, float& minY, float& maxY, float& minZ, float& maxZ, float radius, int sides) const;

    // A colour draws the mesh unlit; with a palette and no override each
    // side is drawn flat in its palette material.
    void draw(const KtArray<KagMaterial*>* palette);
    void drawWireframe(const KtArray<KagMaterial*>* palette);

    KtDArray<KagVertex> shapeVertices;
    KtDArray<KagPolygon*> shapePolygons; // owned
    KagMaterial* overrideMaterial = nullptr;
    KtNullable<int> colour;
    int sides = 4;
    KtPoint start;
    KtPoint end;
    float bounds[6]; // min x, y, z, then max x, y, z
    const KtArray<KagMaterial*>* palette = nullptr; // not owned
    KagBoneShape shape;
};

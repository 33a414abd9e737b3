#pragma once

// The stencil-shadow mesh of one body: its polygon and strip faces, each
// edge paired with the neighbouring face that runs it the other way, and
// the connected pieces. Per light it decides which faces face the light,
// which edges are silhouettes and whether a piece needs caps, and it draws
// the volume geometry that the stencil passes count.

#include "bodydraw/shadow_mesh_iface.h"
#include "model/light_attr.h"
#include "toolkit/coord_system.h"

#include <vector>

class KagVertex;
class Ka_LightRGBAttr;
struct KagShadowFace;

struct KagShadowEdge {
    KagShadowFace* face = nullptr;
    KagShadowFace* twin = nullptr; // the neighbour running this edge backwards
    KagVertex* start = nullptr;
    KagVertex* end = nullptr;
    bool silhouette = true;
};

// A light position (x, y, z, w) in some space.
struct KagShadowLight {
    float x = 0, y = 0, z = 0, w = 0;
};

struct KagShadowFace {
    // Lit when the light lies on the side the face's normal points to (or
    // in its plane).
    bool isLit(const KagShadowLight& light) const;
    void updateSilhouette();
    bool hasDeformableVertex() const;

    std::vector<KagShadowEdge> edges; // edge i: vertex i to vertex i + 1
    std::vector<KagVertex*> vertices; // the body's, in winding order
    const KtPoint* normal = nullptr; // the element's; null when deformable
    bool lit = false;
};

// What the walks of one light hand every mesh: the light, the matrix into
// the body's object space, the frustum, and what a draw walk emits.
struct KagShadowVolumeState {
    const KagShadowLight* eyeLight = nullptr; // update walks only
    const KagShadowLight* meshLight = nullptr;
    const Ka_LightRGBAttr* lightDiffuse = nullptr;
    KtCoordSystem toObject; // inverse of the modelview at the mesh
    bool drawSides = false;
    bool zpassPieces = false;
    bool drawFarCaps = false;
    bool drawNearCaps = false;
    bool showVolume = false;
    bool skipLitFaces = false;
    float left = 0, right = 0, bottom = 0, top = 0, near = 0, far = 0;
};

struct KagShadowPiece {
    void update(bool changed, const KagShadowLight& light);
    // Whether the near clipping plane can cut the piece's volume.
    bool testNearPlane(const KagShadowVolumeState& state, const KagShadowLight& light) const;
    void draw(const KagShadowVolumeState& state, const KagShadowLight& light) const;

    std::vector<KagShadowFace*> faces; // discovery order
    bool rigid = true;
    bool needsCaps = false;
    bool closed = true; // every edge has a twin
};

class KagSceneShadowMesh : public KagShadowMesh {
public:
    KagSceneShadowMesh() = default;
    KagSceneShadowMesh(const KagSceneShadowMesh&) = delete;
    KagSceneShadowMesh& operator=(const KagSceneShadowMesh&) = delete;

    void addBodyElements(KagBody* body) override;
    void linkEdgeTwins() override;
    void buildPieces() override;

    // Brings the eye-space light into object space with the current
    // modelview and updates every piece.
    void update(KagShadowVolumeState& state);
    // The pieces this draw walk wants, from the light of the last update.
    void draw(KagShadowVolumeState& state) const;

    std::vector<KagShadowPiece> pieces;
    std::vector<KagShadowFace> faces; // fixed once the edges are linked
    // The object-space light of the last update; w = -1 makes the first
    // update a change.
    KagShadowLight lightCache {0, 0, 0, -1};
};

// Installs the factory through which bodies build their shadow meshes.
void KagInstallShadowMeshFactory();

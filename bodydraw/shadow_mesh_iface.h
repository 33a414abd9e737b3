#pragma once

// What a body needs of the stencil-shadow mesh that the scene builds from
// its elements. The scene defines KagShadowMesh and installs the factory;
// without one a body builds no mesh.

class KagBody;

class KagShadowMesh {
public:
    virtual ~KagShadowMesh() = default;
    virtual void addBodyElements(KagBody* body) = 0;
    virtual void linkEdgeTwins() = 0;
    virtual void buildPieces() = 0;
};

// Makes a new empty mesh; the body owns it.
typedef KagShadowMesh* (*KagShadowMeshFactory)();
extern KagShadowMeshFactory gKagShadowMeshFactory;

#pragma once

#include "toolkit/array.h"
#include "toolkit/coord_system.h"

class KaVertex;

// Is handed every vertex of a walk and may change it.
class KaVertexVisitor {
public:
    virtual ~KaVertexVisitor() = default;
    virtual void visit(KaVertex& vertex) = 0;
};

// Is handed every vertex of a walk and only looks at it.
class KaConstVertexVisitor {
public:
    virtual ~KaConstVertexVisitor() = default;
    virtual void visit(const KaVertex& vertex) = 0;
};

// Hands each vertex on to a looking visitor. The visitors below own nothing
// they point at.
class ToConstVertexVisitor : public KaVertexVisitor {
public:
    explicit ToConstVertexVisitor(KaConstVertexVisitor* target)
        : mTarget(target)
    {
    }
    void visit(KaVertex& vertex) override;

private:
    KaConstVertexVisitor* mTarget;
};

// Moves each vertex by a matrix (with its translation, no division by w).
class LocalizeVisitor : public KaVertexVisitor {
public:
    explicit LocalizeVisitor(const KtCoordSystem* matrix)
        : mMatrix(matrix)
    {
    }
    void visit(KaVertex& vertex) override;

private:
    const KtCoordSystem* mMatrix;
};

// Re-poses each vertex through its flex and flex2 effects, then places it by
// the final matrix. The reference and current tables must hold the own body
// and every body a visited flex2 effect names.
class MoveVisitor : public KaVertexVisitor {
public:
    MoveVisitor(int ownBodyId, const KtCoordSystem* finalMatrix, const KtCoordSystem* flexMatrix,
        const KtArray<KtCoordSystem>* referenceMatrices, const KtArray<KtCoordSystem>* currentMatrices,
        bool applyEffects)
        : mOwnBodyId(ownBodyId)
        , mFinal(finalMatrix)
        , mFlex(flexMatrix)
        , mReference(referenceMatrices)
        , mCurrent(currentMatrices)
        , mApplyEffects(applyEffects)
    {
    }
    void visit(KaVertex& vertex) override;

private:
    int mOwnBodyId;
    const KtCoordSystem* mFinal;
    const KtCoordSystem* mFlex;
    const KtArray<KtCoordSystem>* mReference;
    const KtArray<KtCoordSystem>* mCurrent;
    bool mApplyEffects;
};

// Grows a box; start the minima at the largest float and the maxima at its
// negative.
class BoundingBoxVisitor : public KaConstVertexVisitor {
public:
    BoundingBoxVisitor(float* xMin, float* xMax, float* yMin, float* yMax, float* zMin, float* zMax)
        : mXMin(xMin)
        , mXMax(xMax)
        , mYMin(yMin)
        , mYMax(yMax)
        , mZMin(zMin)
        , mZMax(zMax)
    {
    }
    void visit(const KaVertex& vertex) override;

private:
    float *mXMin, *mXMax, *mYMin, *mYMax, *mZMin, *mZMax;
};

// Keeps the largest distance of a vertex from the centre.
class FurthestDistanceVisitor : public KaConstVertexVisitor {
public:
    FurthestDistanceVisitor(float* result, float x, float y, float z)
        : mResult(result)
        , mX(x)
        , mY(y)
        , mZ(z)
    {
    }
    void visit(const KaVertex& vertex) override;

private:
    float* mResult;
    float mX, mY, mZ;
};

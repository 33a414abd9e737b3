#pragma once

// Matrices and points that cross bodies and animation nodes. A body's
// posed matrix to its node's root is S(scale) · motion · rest local ·
// the parent's, the order the drawable body draws with.

#include "toolkit/coord_system.h"
#include "toolkit/point.h"

class KaFrame;
class KaGenericBody;
class KaLockableMapping;
class KaMotion;
class KagAnim;

// Without frame or body map a body contributes no motion.
void KagBodyToRootMatrix(
    KtCoordSystem& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body);
void KagBodyRestGlobalMatrix(KtCoordSystem& out, const KaGenericBody* body);
void KagBodyToRootPoint(
    KtPoint& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body, const KtPoint& p);
void KagRootToBodyPoint(
    KtPoint& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body, const KtPoint& p);
void KagRestBodyToRootPoint(KtPoint& out, const KaGenericBody* body, const KtPoint& p);
void KagRestBodyOrigin(KtPoint& out, const KaGenericBody* body);
void KagRootToRestBodyPoint(KtPoint& out, const KaGenericBody* body, const KtPoint& p);
void KagRootToRestBodyVector(KtPoint& out, const KaGenericBody* body, const KtPoint& v);
void KagRootToBodyVector(
    KtPoint& out, const KaFrame* frame, const KaLockableMapping* mapping, const KaGenericBody* body, const KtPoint& v);
// T(-p) · m · T(p).
void KagAboutPivot(KtCoordSystem& out, const KtCoordSystem& m, const KtPoint& p);

// Node root spaces, up to (not including) the ancestor.
void KagNodeToAncestorNow(const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* node);
void KagAncestorToNodePoint(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p);
void KagNodeToAncestorPoint(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p);
// At each node's current frame number; the identity for node = ancestor.
void KagGetAnimMatrixRelativeTo(const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* node);
void KagAncestorToNodePointCurrent(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p);
void KagNodeToAncestorPointCurrent(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p);
// a's root space into b's.
void KagNodeToNodeMatrix(const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* a, const KagAnim* b);
// n is the node's frame number; it follows the offsets up the path.
void KagNodeToAncestorAt(
    const KagAnim* ancestor, KtCoordSystem& out, const KagAnim* node, int n, const KaMotion* other);
void KagAncestorToNodePointAt(
    const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p, int n, const KaMotion* other);
void KagNodeToAncestorPointAt(const KagAnim* ancestor, KtPoint& out, const KagAnim* node, const KtPoint& p, int n);
void KagBodyToAncestorAt(
    const KagAnim* ancestor, KtCoordSystem& out, int n, const KagAnim* node, const KaGenericBody* body);
void KagBodyIdToAncestorAt(const KagAnim* ancestor, KtCoordSystem& out, int n, const KagAnim* node, int id);

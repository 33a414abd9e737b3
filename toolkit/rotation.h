#pragma once

// Rotation orders, Euler angles and angle helpers. Angles are radians and
// an angle vector is indexed by axis ([0] about x, [1] about y, [2] about
// z); an axis sequence (A, B, C) of axis numbers 1..3 with angles means the
// matrix R(C)·R(B)·R(A).

#include "toolkit/array.h"
#include "toolkit/str.h"

class KtMatrix3;

enum KtEulerOrder : int {
    KtEulerXYZ = 0,
    KtEulerYZX = 1,
    KtEulerZXY = 2,
    KtEulerXZY = 3,
    KtEulerYXZ = 4,
    KtEulerZYX = 5,
};

// The axis sequence of an order, in a new array of three.
KtArray<int> KtRotationOrderAxes(KtEulerOrder order);
// The order of a sequence; sequences that name no other order give "zyx".
KtEulerOrder KtEulerOrderFromAxes(const KtArray<int>& axes);
// Matches "xyz" .. "zyx" without regard to case; out is left on failure.
bool KtEulerOrderFromText(KtEulerOrder& out, const KtStr& text);
// The text of an order, or the null string for an unknown code.
KtStr KtEulerOrderText(KtEulerOrder order);

void KtEulerToMatrix(KtMatrix3& out, const float angles[3], const KtArray<int>& axes);

// The angles of m for the sequence: M = R(C, third)·R(B, mid)·R(A, first).
// Slots of axes not in the sequence are not written.
void KtRotationToEuler(float* angles, const int* axes, const KtMatrix3& m);

// Of the two angle triples that give the same matrix, the one nearest the
// reference, each angle moved by whole turns towards it. The method is
// chosen by KtSetNearestEulerMethod: 1 by quadrants, anything else by least
// squares.
void KtNearestEulerAngles(float* out, const float* reference, const float* angles, const int* axes);
// The same on triples already in sequence order.
void KtNearestEulerSolution(float* out, const float* reference, const float* angles);
void KtNearestEulerAngles(
    KtArray<float>& out, const KtArray<float>& reference, const KtArray<float>& angles, const KtArray<int>& axes);
void KtNearestEulerSolution(KtArray<float>& out, const KtArray<float>& reference, const KtArray<float>& angles);

void KtSetNearestEulerMethod(int method);
int KtGetNearestEulerMethod();
// Kept for callers that store it; nothing reads it.
void KtSetRotationUnitOption(int option);
int KtGetRotationUnitOption();

// The angle moved by whole turns into [reference - pi, reference + pi].
float KtUnwrapAngle(float reference, float angle);
// angle + 2pi·floor((reference - angle)/2pi + 0.5).
float KtNearestEquivalentAngle(float angle, float reference);
// asin of the clamped sine, mirrored to pi - asin when the cosine is negative.
float KtAngleFromSine(float sine, float cosine);

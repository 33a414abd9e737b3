#pragma once

#include "toolkit/str.h"

class KaMaterial;

// The two well-known materials: the importers, the drawable model and the
// model-data conversion rely on their names and values.
KtStr KaGetBoneMaterialName();
KtStr KaGetDefaultMaterialName();

// Append the six attributes (emission first, alpha last) and set id and
// name; attributes the material already has stay.
void KaSetToBoneMaterial(KaMaterial& material, int id);
void KaSetToDefaultMaterial(KaMaterial& material, int id);

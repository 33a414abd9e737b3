#pragma once

#include "toolkit/linked_list.h"

#include <vector>

class KaBone;
class KaFlexiblePolygon;
class KaMaterial;
class KaMuscle;
class KaPolygon;
class KaTexturedPolygon;
class KaTexturedTMesh;
class KaTMesh;

// Appends each material of the list (null entries skipped) to used when an
// element of the vectors carries its id, else to unused. Only ids are
// compared.
void KaSortMaterialsByUse(KtList<KaMaterial*>& used, KtList<KaMaterial*>& unused, const KtList<KaMaterial*>& materials,
    const std::vector<KaPolygon*>& polygons, const std::vector<KaBone*>& bones,
    const std::vector<KaTexturedPolygon*>& texturedPolygons, const std::vector<KaFlexiblePolygon*>& flexiblePolygons,
    const std::vector<KaMuscle*>& muscles, const std::vector<KaTMesh*>& tmeshes,
    const std::vector<KaTexturedTMesh*>& texturedTMeshes);

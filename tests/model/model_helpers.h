#pragma once

#include "toolkit/coord_system.h"

// The identity moved by (x, y, z).
KtCoordSystem Translation(float x, float y, float z);

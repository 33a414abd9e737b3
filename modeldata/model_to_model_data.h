#pragma once

class KaBody;
class KaMaterial;
class KaModel;
class KaModelData;
struct KaMDMaterial;

// Appends the records of a body model to model data: BODY records (parents
// first), MATERIAL records, then per body with geometry a VERTICES record
// of its pooled positions and a GEOMETRY record grouped by material. The
// slider groups are replaced, the units and the normals flag copied. Every
// body name written has its blanks replaced by "_". pooling 0 writes every
// vertex as its own coordinate.
void KaModelToModelData(KaModelData& data, const KaModel& model, unsigned pooling);
// The BODY, MATERIAL, VERTICES and GEOMETRY records of one body only.
void KaBodyToModelData(KaModelData& data, const KaModel& model, int bodyId, int pooling);
// The colours, shininess, alpha and textures of a material record.
void KaMaterialToModelData(KaMDMaterial& record, const KaMaterial& material);

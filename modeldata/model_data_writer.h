#pragma once

class KaModel;

// KaModel::writeV2File once installed: the model through model data into a
// version-2 file. Failures are errors on the message list.
void KaWriteModelV2(const KaModel& model, const char* path);

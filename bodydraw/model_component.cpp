/*
 * Gives the virtual destructor its single out-of-line definition in this translation unit.
 */
#include "bodydraw/model_component.h"

Kag_ModelComponent::~Kag_ModelComponent() = default;

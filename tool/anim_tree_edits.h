#pragma once
// What the renderer does to the loaded animation tree: hiding the bodies a
// frame names, flat unlit materials, and the search of a body by name.

class KagAnim;
class KagBody;

// Shows every body again, then hides the bodies named by the HIDDEN_BODY_IDS
// tag of each animation's current motion frame, over the whole subtree.
void HideBodiesOfFrame(KagAnim* anim);

// Turns every material of the models of the subtree into its flat diffuse
// colour with its alpha, drawn without lighting.
void MakeMaterialsUnlit(KagAnim* anim);

// Depth first: the first body of that name of a model of the subtree, and
// the animation holding it; false when there is none.
bool FindBodyInTree(KagAnim*& foundAnim, KagBody*& foundBody, KagAnim* anim, const char* name);

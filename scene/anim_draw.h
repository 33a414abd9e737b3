#pragma once

// Program-wide settings of animation drawing, and the stack of nodes being
// drawn through which a pick learns the animation of each body it sees.

class KagAnim;
class KagMaterial;

// 0: selected bodies are outlined; 1: they take a highlight material.
extern int gKagHighlightMode;
// The current body, then the other selected bodies (packed R, G<<8, B<<16).
extern int gKagHighlightColours[2];
// Used in mode 1 when set; not owned.
extern KagMaterial* gKagHighlightMaterials[2];

// The texture frame (from 0) that a motion value selects among count > 0
// frames: the value truncated to 1..count. It is clamped before the
// conversion, so NaN and huge values select a frame in range.
int KagTextureFrameIndex(float value, int count);

// The node being drawn, innermost; null while a node's root drawables draw
// or when nothing is being drawn.
KagAnim* KagDrawnAnim();

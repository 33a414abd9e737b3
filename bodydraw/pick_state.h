#pragma once

// What a body needs of the scene's pick state: whether a pick is in
// progress and the selection name of a body. The scene installs its pick
// state here; null means no pick is in progress.

class KagBody;

class KagBodyPickState {
public:
    virtual ~KagBodyPickState() = default;
    virtual bool pickInProgress() const = 0;
    // The GL selection name that stands for the body in the hit records.
    virtual unsigned addBody(KagBody* body) = 0;
};

extern KagBodyPickState* gKagBodyPickState;

// True while a pick is in progress.
bool KagPickInProgress();

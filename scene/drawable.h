#pragma once

// Something that can hang on an animation node, on its root or on one of
// its bodies. The node's lists hold the drawable; the drawable only
// remembers where it hangs.

#include "graphics/drawable.h"
#include "toolkit/coord_system.h"

class KagAnim;
class KagBody;

class KagDrawable : public KgDrawable {
public:
    KagDrawable() = default;
    // A copy follows the same reference body but starts detached.
    KagDrawable(const KagDrawable& other)
        : KgDrawable(other)
        , referenceBody(other.referenceBody)
        , attachMode(other.attachMode)
    {
    }
    KagDrawable& operator=(const KagDrawable&) = delete;
    ~KagDrawable() override = default;

    virtual bool isPickable() const { return false; }
    // Only remembers the node and the body's id (-1 for none); the caller
    // has put the drawable into the right list already.
    virtual void attachTo(KagAnim* anim, KagBody* body);
    virtual void detach();
    // The rotation that turns the attached body's orientation into the
    // reference body's; mode 1 also takes out the reference body's motion
    // rotation in the current frame. Translations never enter.
    virtual void attachmentMatrix(KtCoordSystem& out) const;

    // Null when not attached to a body the node's model has.
    KagBody* attachedBody() const;
    void setReferenceBody(KagBody* body) { referenceBody = body; }

    KagAnim* anim = nullptr; // not owned
    int bodyId = -1; // -1: the node's root, or not attached
    KagBody* referenceBody = nullptr; // not owned
    int attachMode = 2;
};

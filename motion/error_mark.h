#pragma once

#include "toolkit/message_list.h"

// Remembers the newest message of gMessageList, so that a step is judged by
// what it pushed itself and never by an older error.
class KaErrorMark {
public:
    KaErrorMark()
        : mTop(gMessageList.top())
    {
    }

    // Any error pushed since counts, even under later warnings.
    bool errorSince() const
    {
        for (const KtMessage* m = gMessageList.top(); m && m != mTop; m = m->next())
            if (m->isError())
                return true;
        return false;
    }
    // Makes every message pushed since the mark a warning.
    void warnSince() const
    {
        for (KtMessage* m = gMessageList.top(); m && m != mTop; m = m->next())
            m->setWarning();
    }
    // Removes the messages pushed since the mark.
    void popSince() const
    {
        while (gMessageList.top() && gMessageList.top() != mTop)
            gMessageList.pop();
    }

private:
    const KtMessage* mTop;
};

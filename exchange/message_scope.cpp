/*
 * Swaps the pending messages out for a scope's life and merges them back at its end.
 */
#include "exchange/message_scope.h"

#include <vector>

KaMessageScope::KaMessageScope()
    : mOlder(gMessageList)
{
    gMessageList.clear();
}

KaMessageScope::~KaMessageScope()
{
    std::vector<const KtMessage*> newer;
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        newer.push_back(m);
    KtMessageList result(mOlder);
    // The walk from top gives the newest first, so pushing runs backwards.
    for (auto it = newer.rbegin(); it != newer.rend(); ++it) {
        if ((*it)->isWarning())
            result.pushWarning((*it)->text());
        else
            result.pushError((*it)->text());
    }
    gMessageList = result;
}

#pragma once

#include "toolkit/message_list.h"

// Sets the messages pending on gMessageList aside while a reader or writer
// runs, so that "an error is pending" inside it means an error it pushed;
// on leaving, the older messages go back below the new ones.
class KaMessageScope {
public:
    KaMessageScope();
    KaMessageScope(const KaMessageScope&) = delete;
    KaMessageScope& operator=(const KaMessageScope&) = delete;
    ~KaMessageScope();

private:
    KtMessageList mOlder;
};

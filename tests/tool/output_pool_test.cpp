// The output pool's worker threads leave nothing behind when they end.
#include "tool/output_pool.h"

#include "tests/toolkit/heap_in_use.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pools of one worker whose job leaves messages on the worker's list, as a
// job that ended by an exception leaves them.
void RunPools(int count)
{
    const std::string text(200, 'x');
    for (int i = 0; i < count; ++i) {
        OutputPool pool(1, {});
        ASSERT_TRUE(pool.started());
        pool.run([&text](EncoderProcess&) {
                for (int m = 0; m < 1000; ++m)
                    KtPushError(KtStr(text.c_str()));
            })
            .get();
    }
}

// A thread's message list has no destructor: the worker empties it as its
// thread ends, or each pool would leave its worker's messages.
TEST(OutputPool, WorkerThreadThatEndsFreesItsMessages)
{
    // The first pools make what the threads reuse (the heap's arenas, the
    // threads' stacks).
    RunPools(5);
    const size_t before = HeapInUse();
    RunPools(20);
    // Each pool's messages are some 250 KB.
    EXPECT_LT(HeapInUse(), before + 100000) << "before: " << before;
}

} // namespace

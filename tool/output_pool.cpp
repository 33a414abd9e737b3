/*
 * Runs output jobs on worker threads that share one queue, each thread with its own encoder
 * process. The constructor forks all the encoders before it starts a thread, since a fork copies
 * only the calling thread and locks held by others would stay locked in the child. The mutex
 * guards the queue and the stop flag, and workers end only when stopping is set and the queue is
 * empty.
 */
#include "tool/output_pool.h"

#include "tool/interrupts.h"
#include "toolkit/message_list.h"

#include <system_error>

OutputPool::OutputPool(int workers, const std::vector<int>& inherited)
{
    std::vector<int> channels = inherited;
    for (int i = 0; i < workers; ++i) {
        encoders_.push_back(std::make_unique<EncoderProcess>());
        if (!encoders_.back()->start(channels))
            return;
        // Each later encoder closes the channels of the earlier ones.
        channels.push_back(encoders_.back()->channel());
    }
    // The interrupts are taken by the frame loop's thread: in a worker they
    // could cut short a call of the image libraries.
    sigset_t mask;
    BlockInterrupts(mask);
    try {
        for (auto& encoder : encoders_)
            threads_.emplace_back([this, e = encoder.get()] { work(*e); });
    } catch (const std::system_error& e) {
        // Out of threads (a limit on processes, or on memory): no pool.
        KtPushError("Could not start an output worker thread: %s.", e.code().message().c_str());
    }
    RestoreSignalMask(mask);
    // With 4 encoders and 2 threads started, those 2 are joined here and started_ stays false.
    if (threads_.size() < encoders_.size()) {
        stop();
        return;
    }
    started_ = true;
}

OutputPool::~OutputPool() { stop(); }

void OutputPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, or a worker about to wait could miss the notice.
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

std::future<void> OutputPool::run(std::function<void(EncoderProcess&)> job)
{
    // The task passes an exception of the job to the future, so the worker goes on.
    std::packaged_task<void(EncoderProcess&)> task(std::move(job));
    std::future<void> done = task.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(task));
    }
    ready_.notify_one();
    return done;
}

std::vector<int> OutputPool::channels() const
{
    std::vector<int> fds;
    for (const auto& encoder : encoders_)
        fds.push_back(encoder->channel());
    return fds;
}

void OutputPool::work(EncoderProcess& encoder)
{
    for (;;) {
        std::packaged_task<void(EncoderProcess&)> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                // The thread's messages have no destructor to free them.
                gMessageList.clear();
                return;
            }
            task = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run without the lock, so that jobs run side by side.
        task(encoder);
    }
}

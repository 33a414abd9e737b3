#pragma once
// A small pool of worker threads that encodes and writes the outputs of the
// frames while the frame loop draws the next ones.

#include "tool/encoder_process.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OutputPool {
public:
    // `workers` threads, each with an encoder process of its own, forked
    // before any thread starts: make the pool before the display is opened.
    // The encoders close `inherited`, the channels of other children.
    OutputPool(int workers, const std::vector<int>& inherited);
    // Runs what is queued, then ends the workers and their encoders.
    ~OutputPool();
    OutputPool(const OutputPool&) = delete;
    OutputPool& operator=(const OutputPool&) = delete;

    // False when an encoder process or a worker thread could not be started
    // (the error pushed); the pool then has no worker.
    bool started() const { return started_; }

    // Queues a job for the next free worker, which hands it its encoder; the
    // future tells when it is done.
    std::future<void> run(std::function<void(EncoderProcess&)> job);
    // The channels of the encoder processes, which other children close.
    std::vector<int> channels() const;

private:
    void work(EncoderProcess& encoder);
    // Runs what is queued and ends the workers.
    void stop();

    std::vector<std::unique_ptr<EncoderProcess>> encoders_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<void(EncoderProcess&)>> jobs_;
    bool stopping_ = false;
    bool started_ = false;
    std::vector<std::thread> threads_;
};

#pragma once
// A small pool of worker threads that encodes and writes the outputs of the
// frames while the frame loop draws the next ones.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class OutputPool {
 public:
  explicit OutputPool(int workers);
  // Runs what is queued, then ends the workers.
  ~OutputPool();
  OutputPool(const OutputPool&) = delete;
  OutputPool& operator=(const OutputPool&) = delete;

  // Queues a job for the next free worker; the future tells when it is done.
  std::future<void> run(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

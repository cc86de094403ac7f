#include "common/workers.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <signal.h>

// The threads start with every signal blocked (a new thread inherits its creator's mask): signals
// are the calling thread's, so a handler that cleans up after it (common/output_file.h) never runs
// beside it on another thread.
Workers::Workers(int count) : count_(std::max(count, 1)) {
  threads_.reserve(static_cast<std::size_t>(count_ - 1));
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    for (int part = 1; part < count_; ++part)
      threads_.emplace_back([this, part] { serve(part); });
  } catch (const std::system_error &failure) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    stopAll();
    throw std::system_error(failure.code(), "cannot start " + std::to_string(count_) + " threads");
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    stopAll();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Workers::~Workers() { stopAll(); }

void Workers::stopAll() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread &thread : threads_)
    thread.join();
}

void Workers::run(const std::function<void(int)> &job) {
  if (count_ == 1) {
    job(0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    running_ = count_ - 1;
    ++generation_;
  }
  started_.notify_all();
  std::exception_ptr failure;
  try {
    job(0);
  } catch (...) {
    failure = std::current_exception();
  }
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
  job_ = nullptr;
  if (!failure)
    failure = std::exchange(partFailure_, nullptr);
  partFailure_ = nullptr;
  if (failure)
    std::rethrow_exception(failure);
}

// A part that throws (out of memory, say) hands its exception to run(), which throws it on the
// calling thread once every part has ended.
void Workers::serve(int part) {
  std::size_t seen = 0;
  for (;;) {
    const std::function<void(int)> *job;
    {
      std::unique_lock lock(mutex_);
      started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_)
        return;
      seen = generation_;
      job = job_;
    }
    std::exception_ptr failure;
    try {
      (*job)(part);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      if (failure && !partFailure_)
        partFailure_ = failure;
      --running_;
    }
    finished_.notify_one();
  }
}

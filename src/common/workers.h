// A fixed team of threads for work split into as many equal parts as there are workers: run(job)
// calls job(t) once for every t < count(), part 0 on the calling thread, and returns when all parts
// are done. Which thread runs a part never changes what the part computes, so results that depend
// only on t are the same for every team size. A part that throws does not stop the others; run()
// throws the calling thread's exception, else the first another part threw. The team's own
// threads block every signal, so asynchronous signals reach the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Workers {
public:
  // A thread that cannot be created (a process or address-space limit) is a std::system_error
  // whose what() says "cannot start <count> threads: <reason>", thrown once the threads already
  // started have ended.
  explicit Workers(int count);
  ~Workers();
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;

  int count() const { return count_; }
  void run(const std::function<void(int)> &job);

  // Items [first, last) of part t when n items are split into count() near-equal parts, in order.
  struct Span {
    std::size_t first, last;
  };
  Span part(std::size_t n, int t) const {
    const auto parts = static_cast<std::size_t>(count_);
    return {n * static_cast<std::size_t>(t) / parts, n * static_cast<std::size_t>(t + 1) / parts};
  }

private:
  void serve(int part);
  void stopAll();

  int count_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable started_, finished_;
  const std::function<void(int)> *job_ = nullptr;
  std::exception_ptr partFailure_; // the first exception of a part on another thread
  std::size_t generation_ = 0;
  int running_ = 0;
  bool stopping_ = false;
};

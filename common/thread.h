// Threads that run for the life of the process (or, for workers, until their
// job is done) and are never joined, and threads whose owner joins them.
#pragma once

#include <pthread.h>

#include <functional>

namespace qbx {

// Starts `body` on a new detached thread; false when no thread could be made.
bool start_detached_thread(std::function<void()> body);

// A thread that its owner joins when the owner goes; the owner makes `body`
// return first.
class JoinedThread {
 public:
  JoinedThread() = default;
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  ~JoinedThread();

  // False when no thread could be made (or one runs already).
  bool start(std::function<void()> body);

 private:
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace qbx

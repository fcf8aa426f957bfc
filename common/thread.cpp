#include "common/thread.h"

#include <memory>

namespace qbx {
namespace {

void* run_body(void* raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

bool start_thread(pthread_t& thread, std::function<void()> body, bool detached) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  const int result = pthread_create(&thread, &attributes, run_body, owned.get());
  pthread_attr_destroy(&attributes);
  if (result != 0) return false;
  static_cast<void>(owned.release());
  return true;
}

}  // namespace

bool start_detached_thread(std::function<void()> body) {
  pthread_t thread;
  return start_thread(thread, std::move(body), true);
}

bool JoinedThread::start(std::function<void()> body) {
  if (started_) return false;
  started_ = start_thread(thread_, std::move(body), false);
  return started_;
}

JoinedThread::~JoinedThread() {
  if (started_) pthread_join(thread_, nullptr);
}

}  // namespace qbx

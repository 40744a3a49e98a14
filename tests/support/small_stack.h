// Runs a callable on a thread with a small stack, as hosts that create their worker threads with
// 64 KiB stacks do: an export whose work area lives on the stack overflows it and the test dies.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace qelta::test {

constexpr size_t kHostThreadStack = 64 * 1024;

inline void run_on_small_stack(const std::function<void()>& body, size_t stack_size = kHostThreadStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_create(&thread, &attr, trampoline, const_cast<void*>(static_cast<const void*>(&body)));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace qelta::test

#include "support/stack.h"

#include <pthread.h>

namespace velk::support {

void run_on_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        work();
        return;
    }
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool started =
        pthread_attr_setstacksize(&attr, bytes) == 0 &&
        pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        work();
        return;
    }
    pthread_join(thread, nullptr);
}

} // namespace velk::support

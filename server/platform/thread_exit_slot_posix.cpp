/*
 * Keeps the pointer under a pthread key; pthreads calls the key's destructor at thread exit only
 * for a non-null value, so set(nullptr) calls off the cleanup.
 */
#include "platform/thread_exit_slot.h"

#include <pthread.h>

#include <system_error>

namespace vantri::platform {

ThreadExitSlot::ThreadExitSlot(void (*cleanup)(void* value)) {
    pthread_key_t key;
    if (const int error = pthread_key_create(&key, cleanup); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_key_create");
    }
    key_ = static_cast<std::uintptr_t>(key);
}

void ThreadExitSlot::set(void* value) { pthread_setspecific(static_cast<pthread_key_t>(key_), value); }

}  // namespace vantri::platform

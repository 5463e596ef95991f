// ThreadExitSlot: one pointer per thread, with a cleanup the system calls with a thread's
// pointer when that thread ends. For per-thread objects that own memory: MinGW's
// thread_local destructors are not safe to rely on. A slot is made once and never freed:
// threads may still run while the process ends. set acts on the calling thread's pointer
// only. Throws std::system_error when the system has no slot left.
#pragma once

#include <cstdint>

namespace vantri::platform {

class ThreadExitSlot {
public:
    explicit ThreadExitSlot(void (*cleanup)(void* value));
    ThreadExitSlot(const ThreadExitSlot&) = delete;
    ThreadExitSlot& operator=(const ThreadExitSlot&) = delete;

    // Sets the calling thread's pointer, handed to the cleanup when the thread ends.
    void set(void* value);

private:
    std::uintptr_t key_;
};

}  // namespace vantri::platform

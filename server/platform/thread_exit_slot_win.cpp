#include "platform/thread_exit_slot.h"

#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

// Fiber-local storage, whose callback runs when a thread ends. On x64 the callback's
// calling convention is the C one.
ThreadExitSlot::ThreadExitSlot(void (*cleanup)(void* value)) {
    const DWORD index = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(cleanup));
    if (index == FLS_OUT_OF_INDEXES) throw std::system_error(last_error(), "FlsAlloc");
    key_ = index;
}

void ThreadExitSlot::set(void* value) { FlsSetValue(static_cast<DWORD>(key_), value); }

}  // namespace vantri::platform

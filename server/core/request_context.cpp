#include "core/request_context.h"

#include "core/text/time_text.h"
#include "platform/thread_exit_slot.h"

#include <thread>

namespace vantri {

namespace {

// The program's first thread, whose end is the process's. Its record is never freed: on
// Windows the C runtime releases its memory before the ending thread's cleanups run.
const std::thread::id main_thread = std::this_thread::get_id();

}  // namespace

// Each thread's record is made on first use and freed when the thread ends, through the
// platform's slot rather than a thread_local destructor (see thread_exit_slot.h).
RequestContext& request_context() {
    static platform::ThreadExitSlot* const slot =
        new platform::ThreadExitSlot([](void* value) { delete static_cast<RequestContext*>(value); });
    thread_local RequestContext* context = nullptr;
    if (context == nullptr) {
        context = new RequestContext();
        if (std::this_thread::get_id() != main_thread) slot->set(context);
    }
    return *context;
}

void adopt_request_id(std::string_view request_id) {
    if (!request_id.empty()) request_context().request_id = request_id;
}

std::string current_actor() { return request_context().actor; }

Stamp current_stamp() {
    const std::string& actor = request_context().actor;
    return Stamp{now_text(), actor.empty() ? std::string("system") : actor};
}

}  // namespace vantri

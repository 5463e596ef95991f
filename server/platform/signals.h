// Process signals. install_stop_handler routes the two stop requests (interrupt from the
// terminal, termination by another process) to one handler; the handler runs in signal
// context, so it may only touch lock-free atomics. ignore_broken_pipe keeps a write to a
// closed socket or pipe from killing the process (the write fails with an error instead).
#pragma once

namespace vantri::platform {

using SignalHandler = void (*)(int);

// Installs handler for SIGINT and SIGTERM. Throws std::system_error when the system
// refuses.
void install_stop_handler(SignalHandler handler);

void ignore_broken_pipe();

}  // namespace vantri::platform

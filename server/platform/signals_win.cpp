#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <system_error>

namespace vantri::platform {

namespace {

std::atomic<SignalHandler> stop_handler{nullptr};

// Runs on a thread the system starts for the event. Ctrl+C and Ctrl+Break are stop
// requests like SIGINT; closing the console window, logging off and shutting down are
// like SIGTERM. For those three Windows ends the process once this returns, so it waits
// for the server to finish its stop (the system allows some seconds).
BOOL WINAPI on_console_event(DWORD event) {
    const SignalHandler handler = stop_handler.load();
    if (handler == nullptr) return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        handler(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        handler(SIGTERM);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void install_stop_handler(SignalHandler handler) {
    // The C runtime's signals serve raise() within the process; the console handler,
    // installed after them, sees the console's events first.
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
    stop_handler.store(handler);
    if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetConsoleCtrlHandler");
    }
}

// Windows raises no signal for a write to a closed socket or pipe: the write fails.
void ignore_broken_pipe() {}

}  // namespace vantri::platform

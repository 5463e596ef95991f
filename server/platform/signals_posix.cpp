/*
 * Installs handlers through sigaction, one signal at a time, throwing on the first refusal.
 */
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <system_error>

namespace vantri::platform {

namespace {

void set_action(int signo, SignalHandler handler) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted calls that can be restarted resume by themselves; others, poll among them, still
    // return EINTR and need their own retry.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signo, &action, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigaction");
    }
}

}  // namespace

void install_stop_handler(SignalHandler handler) {
    set_action(SIGINT, handler);
    set_action(SIGTERM, handler);
}

void ignore_broken_pipe() { set_action(SIGPIPE, SIG_IGN); }

}  // namespace vantri::platform

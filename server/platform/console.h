// Console set-up at process start. Where the console has code pages it is switched to
// UTF-8 for output and input; a terminal here already passes our UTF-8 bytes through
// unchanged, so there is nothing to do.
//
// A program started by the update's replacement script on Windows shares the script's
// hidden console; the script's environment carries kDetachConsoleVariable = "1", and the
// restarted server then leaves that console and runs detached from any, as it ran
// before (its standard streams go to the null device). Elsewhere the script starts it
// in a session of its own and the call does nothing.
#pragma once

namespace vantri::platform {

inline constexpr const char* kDetachConsoleVariable = "VANTRI_DETACH_CONSOLE";

void use_utf8_console();

// Leaves the console when kDetachConsoleVariable is "1", and removes the variable so that
// the programs this one starts do not see it.
void detach_console_if_asked();

}  // namespace vantri::platform

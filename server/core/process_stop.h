// Whether the process is stopping. Noted once by the stop signal's handler, the console's
// control handler or a route that has committed to stopping the server, and never cleared
// (but by tests). One lock-free atomic, so noting it is safe in signal context.
// A step that must not begin once a stop is asked for (an update installation about to
// start its replacement script) asks here at its one decision point: a stop noted before
// that question refuses the step; a stop noted after it lets the step go on.
#pragma once

namespace vantri {

void note_process_stopping() noexcept;
bool process_stopping() noexcept;

// For tests, which stop nothing and go on.
void clear_process_stopping() noexcept;

}  // namespace vantri

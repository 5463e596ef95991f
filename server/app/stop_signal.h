// The process-wide stop request. SIGINT and SIGTERM request it through handle_stop_signal,
// and the routes that stop the server (shutdown, restore apply, update installation)
// through request_stop, the HTTP server's stop hook, once they have committed to it. Either
// way the stop is noted (core/process_stop.h: an update installation not yet committed is
// refused from then on) and the backups under way are interrupted at once
// (maintenance/backup/backup_interrupt.h), so that none holds up the stop; the main thread polls
// process_stopping() while serving and then stops the server, and a one-shot backup ends
// through the interruption.
// A restore at start-up runs with the handler installed: the stop cancels it while the
// database is untouched and lets it finish once the database is being replaced; the start
// then ends before serving.
#pragma once

namespace vantri {

// Notes the stop and interrupts backups; both are lock-free atomics, so it is safe in
// signal context. Nothing clears them before the process ends.
void request_stop() noexcept;

// Signal handler: request_stop.
void handle_stop_signal(int signo);

}  // namespace vantri

/*
 * Notes the stop before interrupting backups, so whatever follows an interrupted backup already
 * finds the process stopping.
 */
#include "app/stop_signal.h"

#include "core/process_stop.h"
#include "maintenance/backup/backup_interrupt.h"

namespace vantri {

void request_stop() noexcept {
    note_process_stopping();
    interrupt_backups();
}

void handle_stop_signal(int) { request_stop(); }

}  // namespace vantri

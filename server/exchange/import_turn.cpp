/*
 * Serialises imports through one process-wide timed mutex, which each ImportTurn keeps locked
 * through its member until it is destroyed.
 */
#include "exchange/import_turn.h"

#include "core/app_error.h"

namespace vantri {

namespace {

std::timed_mutex& import_turns() {
    static std::timed_mutex turns;
    return turns;
}

}  // namespace

ImportTurn::ImportTurn(std::chrono::milliseconds wait) : held_(import_turns(), std::defer_lock) {
    if (!held_.try_lock_for(wait)) throw AppError("IMPORT_BUSY", "另一个导入正在进行，请稍后重试");
}

}  // namespace vantri

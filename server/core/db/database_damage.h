// DatabaseDamage: whether the live database file has been found damaged, by the
// structural check at start or by SQLITE_CORRUPT / SQLITE_NOTADB from any statement,
// and what was found. Once found it stays found until the process ends: the server then
// refuses writes, answers DB_CORRUPT where the damage is read and copies the file into
// no backup, until a good backup is restored at the next start. The first finding is
// logged once at ERROR ("数据库文件已损坏: " + what was found). While the structure check
// runs behind a serving server its verdict is pending (check_begun to check_ended):
// a backup waits for it before it counts as made. Thread-safe.
#pragma once

#include "core/app_error.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace vantri {

inline constexpr std::string_view kDatabaseDamagedMessage =
    "数据库文件已损坏，已停止写入。请在「备份与恢复」中恢复最近的完好备份。";

class DatabaseDamage {
public:
    void note(std::string_view finding);
    bool found() const { return found_.load(); }
    // What was found first, and the local time it was found ("" while nothing is).
    std::string finding() const;
    std::string found_at() const;

    // The structure check's verdict is pending from check_begun until check_ended (also
    // when the check stops without one). await_verdict returns once none is pending,
    // with found().
    void check_begun();
    void check_ended();
    bool await_verdict();

    // Runs fn; an AppError "DB_CORRUPT" leaving it is noted and raised again with
    // kDatabaseDamagedMessage, so callers never see SQLite's own text for it.
    template <typename Fn>
    decltype(auto) watch(Fn&& fn) {
        try {
            return fn();
        } catch (const AppError& e) {
            if (e.code != "DB_CORRUPT") throw;
            note(e.what());
            throw AppError("DB_CORRUPT", std::string(kDatabaseDamagedMessage));
        }
    }

private:
    std::atomic<bool> found_{false};
    mutable std::mutex mutex_;
    std::condition_variable verdict_cv_;
    int checks_pending_ = 0;
    std::string finding_;
    std::string found_at_;
};

}  // namespace vantri

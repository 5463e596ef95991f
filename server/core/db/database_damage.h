// DatabaseDamage: whether the live database file has been found damaged, by the
// structural check at start or by SQLITE_CORRUPT / SQLITE_NOTADB from any statement,
// and what was found. Once found it stays found until the process ends: the server then
// refuses writes, answers DB_CORRUPT where the damage is read and copies the file into
// no backup, until a good backup is restored at the next start. The first finding is
// logged once at ERROR ("数据库文件已损坏: " + what was found). While the structure check
// runs behind a serving server its verdict is pending (check_begun to check_ended):
// a backup waits for it before it counts as made. When the damage reaches what signing
// in or the restore wizard's permission reads, the wizard cannot be reached and every
// refusal names the command line's restore instead. Thread-safe.
#pragma once

#include "core/app_error.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vantri {

inline constexpr std::string_view kDatabaseDamagedMessage =
    "数据库文件已损坏，已停止写入。请在「备份与恢复」中恢复最近的完好备份。";

// The sentence for a file whose damage keeps anyone from reaching the restore wizard:
// the command that mends it, with the data directory, and where the backups are.
std::string wizard_lost_message(std::string_view data_dir, std::string_view backups_dir);

class DatabaseDamage {
public:
    void note(std::string_view finding);
    bool found() const { return found_.load(); }
    // What was found first, and the local time it was found ("" while nothing is).
    std::string finding() const;
    std::string found_at() const;

    // The damage reaches what signing in or the wizard's permission needs (`what`: the
    // role grants, the sessions, the sign-in): nobody can reach the restore wizard. Logged
    // once at ERROR, then `hook` runs (set once, before any connection is used). Stays
    // until the process ends.
    void note_wizard_lost(std::string_view what);
    bool wizard_lost() const { return wizard_lost_.load(); }
    void on_wizard_lost(std::function<void()> hook) { wizard_lost_hook_ = std::move(hook); }
    // What a refusal for the damage says: kDatabaseDamagedMessage, or once the wizard is
    // lost, wizard_lost_message.
    std::string refusal(std::string_view data_dir, std::string_view backups_dir) const;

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
    std::atomic<bool> wizard_lost_{false};
    std::function<void()> wizard_lost_hook_;
    mutable std::mutex mutex_;
    std::condition_variable verdict_cv_;
    int checks_pending_ = 0;
    std::string finding_;
    std::string found_at_;
};

}  // namespace vantri

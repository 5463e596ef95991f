// The restores carried out on this data folder, kept in ".restore-ledger.json" beside the
// database, where neither a restore (which replaces the database and its request journal)
// nor 清除记录 (which clears ".restore-result.json") reaches:
// - `restores`: each restore carried out, by the wizard (with the id the page gave its
//   confirmation, also when the database was damaged and kept no journal) or by
//   --restore (no id); which backup, when, and its outcome. A confirmation sent again is
//   answered from here. The newest kKeptRestores are kept.
// - `carries`: the request journals owed to the database in place: a restore records the
//   database it replaces (its safety copy) before the database changes, and the next
//   start that migrates the database carries that journal in and then settles it
//   (journal_carry.h). Carrying a journal twice, or carrying that of a database the
//   restore then rolled back to, adds nothing, so a kill anywhere leaves a carry owed, never
//   one lost. The oldest is carried first; at most kKeptCarries are owed.
// Written as a state file (core/state_file.h): whole or not at all. A damaged file
// is set aside when the start finds it, and the start makes the ledger again from what the
// database and its safety copies still tell (restore_ledger_recovery.h) before anything
// reads it as empty. Only the start, holding the data folder's instance lock, writes it;
// routes only look, and leave a damaged file where it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantri {

inline constexpr std::size_t kKeptRestores = 100;
inline constexpr std::size_t kKeptCarries = 20;

struct CarriedOutRestore {
    std::string client_request_id;  // the page's id of the confirmation; empty for --restore
    std::string request_id;         // the staged request's own id; empty for --restore
    std::string backup;             // the backup's file name
    std::string restored_at;        // local "%Y-%m-%d %H:%M:%S", when the attempt began
    bool ok = false;
    std::string error_code;
    std::string error_message;
    std::string origin;         // "网页向导" or "命令行"
    std::string safety_backup;  // the safety copy's file name; empty when none was made
};

struct OwedCarry {
    std::string replaced;     // the safety copy's path (UTF-8)
    std::string backup;       // the backup restored, its file name
    std::string restored_at;  // as in CarriedOutRestore
};

struct RestoreLedger {
    std::vector<CarriedOutRestore> restores;  // oldest first
    std::vector<OwedCarry> carries;           // oldest first
};

std::filesystem::path restore_ledger_path(const std::filesystem::path& data_dir);

RestoreLedger read_restore_ledger(const std::filesystem::path& data_dir);

// The ledger as the start finds it: `damaged` when something is there that is not a whole
// ledger (set aside, where it went in `set_aside`; empty when it could not be moved).
struct FoundRestoreLedger {
    RestoreLedger ledger;
    bool damaged = false;
    std::filesystem::path set_aside;
};
FoundRestoreLedger find_restore_ledger(const std::filesystem::path& data_dir);

// Replaces the ledger with `ledger`; false with `error` set when it could not be written.
bool write_restore_ledger(const std::filesystem::path& data_dir, const RestoreLedger& ledger, std::string& error);

// Adds the restore, in place of one recorded under the same request id. False with
// `error` set when the ledger could not be written (it stays as it was).
bool record_carried_out_restore(const std::filesystem::path& data_dir, const CarriedOutRestore& restore,
                                std::string& error);

// Owes the journal of `carry.replaced` to the database, unless it is owed already; for a
// restore, before the database changes. AppError RESTORE_FAILED "无法记录恢复前的请求日志：<why>"
// when the ledger cannot be written (the restore is then not to go on).
void owe_journal_carry(const std::filesystem::path& data_dir, const OwedCarry& carry);

// The carry of `replaced` is done (or can never be done).
bool settle_journal_carry(const std::filesystem::path& data_dir, const std::string& replaced, std::string& error);

// The restore a confirmation with the page's id `client_request_id` led to; nothing for an
// empty id, or while the ledger is damaged (it is left for the next start).
std::optional<CarriedOutRestore> find_carried_out_confirmation(const std::filesystem::path& data_dir,
                                                               const std::string& client_request_id);

}  // namespace vantri

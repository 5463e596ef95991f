// The restores carried out on this data folder, kept in ".restore-ledger.json" beside the
// database, where neither a restore (which replaces the database and its request journal)
// nor 清除记录 (which clears ".restore-result.json") reaches:
// - `restores`: each restore carried out, by the wizard (with the id the page gave its
//   confirmation, also when the database was damaged and kept no journal) or by
//   --restore (no id); which backup, when, and its outcome. A confirmation sent again is
//   answered from here. The newest kKeptRestores are kept. A restore the ledger was made
//   again without being able to place (`uncertain`, restore_ledger_recovery.h) is one a
//   confirmation may have carried out: found by its id, it is answered in words, never
//   staged again; without an id, it stands for every confirmation of its backup (of any
//   backup when that is not known either) written before it began.
// - `carries`: the request journals owed to the database in place: a restore records the
//   database it replaces (its safety copy) before the database changes, and the next
//   start that migrates the database carries that journal in and then settles it
//   (journal_carry.h). Carrying a journal twice, or carrying that of a database the
//   restore then rolled back to, adds nothing, so a kill anywhere leaves a carry owed, never
//   one lost. The oldest is carried first; at most kKeptCarries are owed.
// Written as a state file (core/state_file.h): whole or not at all. A damaged file
// is never read as empty and never moved by a reader: changes to it are refused, and the
// start makes the ledger again (restore_ledger_recovery.h), replacing the damaged file
// only once the new one is on the disk. Only the start, holding the data folder's instance
// lock, writes it; routes only look.
#pragma once

#include "core/state_file.h"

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
    // Made again from what was left, and not placed for sure: which confirmation (when
    // `client_request_id` is empty), or what it did.
    bool uncertain = false;
    // Not kept in the ledger: known only from the request journal, which keeps that the
    // confirmation's database was restored over (confirmation_reading.h).
    bool told_by_journal = false;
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

// Where a ledger made again is written before it takes the place of the damaged one
// (restore_ledger_recovery.h).
std::filesystem::path rebuilt_restore_ledger_path(const std::filesystem::path& data_dir);

// The ledger a read of its file holds; nothing when the file is not a whole ledger.
std::optional<RestoreLedger> restore_ledger_in(const SmallFileRead& read);

// The ledger as it is; an empty one when no file is there, nothing when something is there
// that is not a whole ledger (it stays where it is).
std::optional<RestoreLedger> look_at_restore_ledger(const std::filesystem::path& data_dir);

// The ledger; a damaged one reads as empty (and stays where it is).
RestoreLedger read_restore_ledger(const std::filesystem::path& data_dir);

// Replaces the ledger with `ledger`; false with `error` set when it could not be written.
bool write_restore_ledger(const std::filesystem::path& data_dir, const RestoreLedger& ledger, std::string& error);
// The same into `file`.
bool write_restore_ledger_file(const std::filesystem::path& file, const RestoreLedger& ledger, std::string& error);

// Adds the restore, in place of one recorded under the same request id. False with
// `error` set when the ledger could not be written or is damaged (it stays as it was).
bool record_carried_out_restore(const std::filesystem::path& data_dir, const CarriedOutRestore& restore,
                                std::string& error);

// Owes the journal of `carry.replaced` to the database, unless it is owed already; for a
// restore, before the database changes. AppError RESTORE_FAILED "无法记录恢复前的请求日志：<why>"
// when the ledger cannot be written or is damaged (the restore is then not to go on).
void owe_journal_carry(const std::filesystem::path& data_dir, const OwedCarry& carry);

// The carry of `replaced` is done (or can never be done). False with `error` set when the
// ledger could not be written or is damaged.
bool settle_journal_carry(const std::filesystem::path& data_dir, const std::string& replaced, std::string& error);

// The restore a confirmation with the page's id `client_request_id` led to, as `ledger`
// keeps it (known_restores, restore_ledger_recovery.h); nothing for an empty id.
std::optional<CarriedOutRestore> find_carried_out_confirmation(const RestoreLedger& ledger,
                                                               const std::string& client_request_id);

// The restore, placed by the ledger's rebuild without its confirmation's id, that a
// confirmation of `backup`, last written at `backup_made_at` (local "%Y-%m-%d %H:%M:%S";
// empty when not known), not found by its id may have carried out; the newest. An unplaced
// restore's `restored_at` is the latest it can have begun (empty: not known): a backup
// written after that is not one it restored.
std::optional<CarriedOutRestore> find_unplaced_restore_of(const RestoreLedger& ledger, const std::string& backup,
                                                          const std::string& backup_made_at);

// Keeps the newest kKeptRestores of `restores` (oldest first), after dropping the unplaced
// restores without a confirmation's id that an unplaced restore of any backup, as late or
// later, stands for.
void keep_restores(std::vector<CarriedOutRestore>& restores);

}  // namespace vantri

// The restore ledger (restore_ledger.h) made again when the start finds it damaged, so that
// a damaged ledger is never taken for "nothing owed, nothing done". What it held is found
// where the restores left it:
// - every restore writes its audit row (backup, source, outcome, safety copy, and as its
//   request id the page's id of the confirmation carried out) into the database it leaves
//   at the target; each safety copy is the database that restore replaced, holding the
//   audit rows of the restores before it. Walked back from the database, newest first,
//   that chain names each restore, its confirmation and its safety copy;
// - a restore carried out owes its safety copy's journal (kept in the backups folder): each
//   safety copy of the chain is owed again, oldest first (a journal carried already adds
//   nothing when carried again);
// - a wizard restore whose row keeps no id (written by an older version) is known by the
//   newest confirmation in its safety copy's journal that staged the backup restored.
// The chain ends at a database without such a row, at a restore that found no database,
// or after kKeptRestores restores. What it cannot place is kept as `uncertain`, never
// dropped: a wizard restore whose confirmation's id it cannot read; a chain cut short (a
// database or a safety copy gone or unreadable) stands for restores before its end, of
// any backup; a safety copy in the backups folder that no restore read names stands for
// the restore that made it (with the confirmation its journal staged last, when it kept
// one). An unplaced restore's `restored_at` is the latest it can have begun: its safety
// copy's time, or that of the restore the chain was cut short at. The damaged file is set
// aside for inspection.
#pragma once

#include "maintenance/restore/restore_ledger.h"

#include <filesystem>

namespace vantri {

// What the database `database` and the safety copies in `backups_dir` (empty: "backups"
// beside the database) tell of the restores carried out.
RestoreLedger rebuild_restore_ledger(const std::filesystem::path& database, const std::filesystem::path& backups_dir);

// What is known of the restores carried out on the data folder, for everything that decides
// whether a confirmation was carried out (the start that carries out a staged restore, the
// wizard's routes): the ledger when it is whole and, if it holds no restore, the database
// audits none either; otherwise (damaged, missing or without restores while the database
// audits one) what rebuild_restore_ledger makes of the database and the safety copies, with
// the carries a whole ledger owes (`made_again`). Reads only: the start puts it in place
// (recover_damaged_restore_ledger).
struct KnownRestores {
    RestoreLedger ledger;
    bool made_again = false;
};
KnownRestores known_restores(const std::filesystem::path& data_dir, const std::filesystem::path& database,
                             const std::filesystem::path& backups_dir);

// At start-up, holding the data folder's instance lock, before a restore or the journal
// carry reads the ledger: a ledger known_restores makes again (damaged, missing, or without
// restores while the database audits one) is made again (WARN), written beside it
// (rebuilt_restore_ledger_path), and only then a damaged file set aside and the new one
// renamed into its place, so that a kill or a power cut at any
// moment leaves one of them for the next start (which puts a rebuilt one in place when it
// finds no ledger). AppError RESTORE_LEDGER_DAMAGED "恢复记录无法读取或已损坏，且无法重建：<why>…"
// when the new ledger cannot be written (a ledger another program holds open without
// sharing reads as damaged and cannot be replaced either): the start must not go on
// without it, and a staged restore stays staged.
void recover_damaged_restore_ledger(const std::filesystem::path& data_dir, const std::filesystem::path& database,
                                    const std::filesystem::path& backups_dir);

}  // namespace vantri

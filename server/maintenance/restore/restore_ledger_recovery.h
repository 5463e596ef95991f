// The restore ledger (restore_ledger.h) made again when the start finds it damaged, so that
// a damaged ledger is never taken for "nothing owed, nothing done". What it held is found
// where the restores left it:
// - every restore writes its audit row (backup, source, outcome, safety copy) into the
//   database it leaves at the target; each safety copy is the database that restore
//   replaced, holding the audit rows of the restores before it. Walked back from the
//   database, newest first, that chain names each restore and its safety copy;
// - a restore carried out owes its safety copy's journal (kept in the backups folder): each
//   safety copy of the chain is owed again, oldest first (a journal carried already adds
//   nothing when carried again);
// - a safety copy is the database as the wizard's confirmation left it: the newest
//   confirmation in its journal that staged the backup restored is the one that restore
//   carried out, recorded under the page's id, so that it is answered when sent again.
// The chain ends at a database without such a row or whose safety copy is gone or cannot
// be read; it is followed for at most kKeptCarries restores. The damaged file stays set
// aside for inspection.
#pragma once

#include "maintenance/restore/restore_ledger.h"

#include <filesystem>

namespace vantri {

// What the database `database` and the safety copies in `backups_dir` (empty: "backups"
// beside the database) tell of the restores carried out.
RestoreLedger rebuild_restore_ledger(const std::filesystem::path& database, const std::filesystem::path& backups_dir);

// At start-up, holding the data folder's instance lock, before a restore or the journal
// carry reads the ledger: a damaged ledger is set aside and written anew from
// rebuild_restore_ledger (WARN). AppError RESTORE_LEDGER_DAMAGED "恢复记录无法读取或已损坏，且无法重建：<why>…"
// when the new ledger cannot be written (a ledger another program holds open without
// sharing reads as damaged and cannot be replaced either): the start must not go on
// without it, and a staged restore stays staged.
void recover_damaged_restore_ledger(const std::filesystem::path& data_dir, const std::filesystem::path& database,
                                    const std::filesystem::path& backups_dir);

}  // namespace vantri

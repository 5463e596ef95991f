// The start-up half of the web wizard's restore: a request staged by POST
// /api/restore/apply is carried out with restore_database before the database is opened,
// and its outcome left in ".restore-result.json" (naming the safety copy made, whatever
// the outcome, and the request it answers); once the result is on the disk the request is
// deleted whatever the outcome (a failed restore is not repeated). A result that cannot
// be written (a full disk) keeps the request, logged at ERROR and set in the result's
// `unrecorded`: the caller must not go on to serve, or a later start would carry the
// restore out over what was written meanwhile. A start that finds a request beside the
// result that answers it (a kill between the two steps) deletes the request and carries
// nothing out again. The safety copy is recorded in the request before the database
// changes: a start after a kill in the middle finds the request still staged and carries
// the restore on with that safety copy (no copy of what the cut-short attempt left) and
// names it in the result. The restore ledger (restore_ledger.h) is owed the replaced
// database's journal at the same moment, and records the restore carried out (the page's
// id of its confirmation with it) after the result and before the request is deleted; a
// ledger that cannot then be written keeps the request (set in the result's `unledgered`),
// and the next start records it without carrying it out again. A ledger that cannot be
// owed the replaced journal ends the restore before the database changes: it stays staged
// with its safety copy and writes no result (RESTORE_LEDGER_UNWRITABLE), so that the next
// start carries it out; so does a restore interrupted by a stop of the process
// (RESTORE_INTERRUPTED, database untouched). The caller must not serve after either. A
// request whose confirmation was carried out (confirmation_reading.h, as the wizard's routes
// read it: a request left behind, or copied back) is removed and carried out not again.
// Called by the start-up code on the main thread while it holds the data directory's
// instance lock.
#pragma once

#include "maintenance/restore/restore.h"
#include "maintenance/restore/restore_ledger.h"
#include "maintenance/restore/restore_request.h"

#include <filesystem>
#include <optional>

namespace vantri {

class Env;

// Nothing when no request file is there. Otherwise the result: ok with the backup's
// schema version and the safety copy's file name (and what of the restore is missing: its
// flush to the disk, its audit row), or the error: BACKUP_CHANGED when the backup differs
// from what the apply's check found of it (the database untouched), RESTORE_REQUEST_INVALID
// when the file cannot be read or lacks its backup, or when its source is not the file of
// that name in this data folder's backups folder (a request copied in from another data
// folder, "恢复请求所指的备份不在本数据目录的备份目录（<folder>）中：<source>…": it is set
// aside as a damaged state file, nothing is restored, no ledger entry is made), RESTORE_SOURCE_MISSING "待恢复的备份文件已不存在：<file>，恢复已取消" when the
// staged backup is gone (the database untouched), or the restore's own. Files and clock
// through `env`; how far the copy of the backup has gone to `progress`, how far the safety
// copy has to `safety_copy_progress`.
std::optional<RestoreResult> apply_pending_web_restore(const std::filesystem::path& data_dir,
                                                       const std::filesystem::path& database,
                                                       const std::filesystem::path& backups_dir, Env& env,
                                                       const RestoreProgress& progress = {},
                                                       const PercentProgress& safety_copy_progress = {});

// For a restore by hand (--restore): AppError RESTORE_STAGED, naming the staged request
// and how to cancel it, when one is staged, since the next start would carry it out over
// the restore made by hand. Reads the request as it is and changes nothing.
void refuse_if_restore_staged(const std::filesystem::path& data_dir);

}  // namespace vantri

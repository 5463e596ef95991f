// Whether a restore confirmation was carried out: one reading for every road that asks it
// (the start that carries out a staged request, the wizard's apply route, a confirmation
// sent again, the wizard's look-up). First what is known of the restores (known_restores:
// the ledger, else what the database's audit rows and the safety copies tell); then the
// request journal of the database in place: a confirmation whose row came in with the
// journal of a database a restore replaced (journal_carry.h) was taken up by a start, even
// when the ledger and the safety copies that told more are gone. Reads only; a database that
// cannot be read tells nothing.
#pragma once

#include "maintenance/restore/restore_ledger.h"
#include "maintenance/restore/restore_request.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vantri {

// The files the reading is made from.
struct RestoreFiles {
    std::filesystem::path data_dir;
    std::filesystem::path database;
    std::filesystem::path backups_dir;  // empty: "backups" beside the database

    // known_restores of these files.
    RestoreLedger known() const;
};

// The restore the confirmation with the page's id `client_request_id` led to, as `known`
// (RestoreFiles::known) keeps it, else as the journal of `database` tells (`uncertain` and
// `told_by_journal` set, `restored_at` when its database was restored over); nothing for an
// empty id.
std::optional<CarriedOutRestore> carried_out_confirmation(const RestoreLedger& known,
                                                          const std::filesystem::path& database,
                                                          const std::string& client_request_id);

// The restore `request` led to: found by the request's id or by its confirmation's, as
// carried_out_confirmation reads. A failed or unplaced attempt the ledger's rebuild found
// (no request id) may be the request's own that kept it staged, and is not counted.
std::optional<CarriedOutRestore> carried_out_request(const RestoreLedger& known, const std::filesystem::path& database,
                                                     const RestoreRequest& request);

// Words for a restore that may have carried out a confirmation but was not placed for sure:
// "恢复记录曾损坏，重建时一次恢复（备份 <file>，<time>）无法确定由哪次确认执行", or, told only by
// the journal, "该确认所在的数据库已于 <time> 被恢复覆盖，此前的启动已处理了它，而恢复记录与恢复前备份已无从查证".
std::string unplaced_restore_words(const CarriedOutRestore& r);

}  // namespace vantri

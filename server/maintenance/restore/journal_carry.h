// The request journal of a database a restore replaced, carried into the restored one at
// the next start that migrates it (before serving): a write carried out before the
// restore, sent again after it, is answered for what became of it, not carried out over
// the restored data, and a restore confirmation sent again is not restored again.
// - Ids the restored database holds already are kept as they are (their writes are in it).
// - An id only the replaced database held stands for a write the restored database does
//   not hold: it is marked undone by the restore (undone_backup, the backup's file name;
//   undone_at, when it was restored), unless it was refused (status 400 and above, nothing
//   was written) or it is a restore confirmation (answered from the restore ledger,
//   restore_ledger.h); a mark an earlier restore set stays.
// - Its sender is the restored database's account of the same user name; an id whose
//   sender is not there is left out (logged).
// - A digest the replaced database kept under another journal key than the one in use (as
//   its fingerprint tells, request_journal_cleaning.h) is marked so as it comes in; one kept
//   under the key in use keeps counting as such, whatever key the restored file kept its own
//   under.
// - A restore confirmation's row keeps, in undone_at, when the database it was staged in was
//   restored over: that confirmation was taken up by a start (confirmation_reading.h).
// - The pruner's reading of the clock (request_journal_clock) goes with them where the
//   replaced database trusted a later time than the restored one.
// `replaced` is the restore's safety copy; one that cannot be read, or that kept no
// journal, carries nothing (logged). Carrying the same journal twice adds nothing.
#pragma once

#include "core/startup_step.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri {

class Db;

// The journal key in use (journal_key.h), and whether a replaced database that kept no
// fingerprint of its key counts as kept under another; an empty key: digests are carried as
// they are.
struct JournalKeyInUse {
    std::string key;
    bool none_kept_is_another_key = false;
};

// The number of ids carried. `progress`, when given, hears the whole percent of the
// journal's rows gone through.
std::int64_t carry_request_journal(Db& db, const std::filesystem::path& replaced, const std::string& backup,
                                   const std::string& restored_at, const JournalKeyInUse& key = {},
                                   const PercentProgress& progress = {});

// Carries every journal the restore ledger of `data_dir` owes, oldest first, settling each
// in the ledger once it is committed (a settlement that cannot be written is logged, and
// the carry is made again, to no effect, at the next start). `progress`, when given and
// when anything is owed, is told 0 first, then how far the carries have gone.
void carry_owed_request_journals(Db& db, const std::filesystem::path& data_dir, const JournalKeyInUse& key = {},
                                 const PercentProgress& progress = {});

}  // namespace vantri

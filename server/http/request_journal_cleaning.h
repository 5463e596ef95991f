// Cleaning of request journal rows kept before the journal kept no secret: their digest a
// plain SHA-256 of the content (64 hex digits, which let whoever holds the file test a
// password guess against it) and their answer perhaps a credential. Each such row gets
// the keyed digest of the same SHA-256 (so that the same request sent again still matches)
// and its answer without credentials; a remember-me token found in such an answer is
// forgotten by the remember-me store as well, since the backups made before hold it in
// clear. Rows kept since are found clean through the partial index and cost nothing.
//
// Rows kept under another journal key (journal_key.h) than the data folder's now (the key
// made anew, or the database from another folder or a time before the key was replaced, as
// told by the key's fingerprint kept in app_setting "request_journal_key_fingerprint") can
// no longer be compared with a repeat: their digest is marked (kAnotherKeyMark before it),
// and the journal answers a repeat of one that it cannot tell (request_journal.h). A journal
// that kept no fingerprint yet (an older release's, in service in this folder) was kept
// under the key the folder holds, unless that key was made anew; a restored database that
// kept none (a backup an older release made, perhaps under a key replaced since) cannot
// vouch for its digests either: the caller says which (`none_kept_is_another_key`).
//
// It works on the journal in the form the release that kept those rows left it (before
// the partial index and the undone marks; no journal at all: nothing to clean), so that
// the start cleans an older database before the backup it makes ahead of migrating it,
// and that backup holds no secret either. The start runs it again after migrating and
// after any restore or carry of a journal, so that a restored or carried-in database is
// cleaned before it serves. All in one write transaction: a start killed meanwhile leaves
// the journal and the remember-me store as they were, and the next start cleans them.
#pragma once

#include <cstdint>
#include <string_view>

struct sqlite3;

namespace vantri {

class Db;

// Cleans every row awaiting it and marks those of another key, in one write transaction;
// the number cleaned.
std::int64_t clean_request_journal(Db& db, std::string_view key, bool none_kept_is_another_key = false);

// Whether the keyed rows of the journal in the database `c` were kept under another key than
// `key`: the fingerprint it keeps is another key's, or it keeps none and
// `none_kept_is_another_key`.
bool journal_of_another_key(sqlite3* c, std::string_view key, bool none_kept_is_another_key);

}  // namespace vantri

// The secret that keys the request journal's content digests: 32 random bytes from the
// system's secure generator, as 64 lowercase hex digits (the key is that text), in the file
// ".request-journal-key" of the data folder, owner-only, created at
// the first start that finds none. It lives outside the database file, so neither that
// file nor a backup of it lets anyone test a guess of what a request carried (a password)
// against its digest. A file that is unreadable or not 64 hex digits is replaced by a new
// key (logged; something there that cannot be read, a folder, a device or a link, is first set
// aside as a damaged state file, core/state_file.h): ids kept under the old one can no
// longer be compared when sent again, and are answered so (request_journal_cleaning.h).
// Raises AppError "JOURNAL_KEY" only when no key can be kept at all.
#pragma once

#include <filesystem>
#include <string>

namespace vantri {

inline constexpr const char* kJournalKeyFileName = ".request-journal-key";

// The key of `data_dir`, made when missing.
std::string request_journal_key(const std::filesystem::path& data_dir);

// Whether this process made the key of `data_dir` (none was there, or no key was): every
// id its journal kept before was kept under another key.
bool journal_key_made_here(const std::filesystem::path& data_dir);

// A key for a journal whose server has no data folder (it lasts while the process runs).
std::string fresh_journal_key();

}  // namespace vantri

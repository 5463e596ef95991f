// The identity of one data folder's database, as the web client keys what it keeps in the
// browser (submissions waiting for their outcome, settled ids, local drafts) and checks the
// answers it believes: 32 lowercase hex digits of HMAC-SHA256, keyed by the folder's
// request journal key (journal_key.h), of the folder's canonical path.
//
// So it is the same across restarts of the folder and across restores into it (neither
// touches the key file or the path; a restore puts back the same shop's database), and it
// differs for a byte copy of the folder at another path (same key, other path), for a
// backup restored into another folder (other key), for a folder whose key file was lost
// (new key) and for a server without a data folder (a key of its own per start). Without
// the key it tells nothing of the path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantri {

std::string database_identity(const std::filesystem::path& data_dir, std::string_view journal_key);

}  // namespace vantri

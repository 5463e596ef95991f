/*
 * Brings a data folder's path into one normal form, then hashes it under the journal key.
 */
#include "http/database_identity.h"

#include "core/hmac_sha256.h"
#include "core/sha256.h"
#include "core/text/path_text.h"

#include <system_error>

namespace vantri {

std::string database_identity(const std::filesystem::path& data_dir, std::string_view journal_key) {
    std::error_code ec;
    std::filesystem::path where = data_dir.empty() ? data_dir : std::filesystem::weakly_canonical(data_dir, ec);
    // A fallback that succeeds clears ec, so the path as given is used only when both lookups
    // failed.
    if (ec) where = std::filesystem::absolute(data_dir, ec);
    if (ec) where = data_dir;
    where = where.lexically_normal();
    // "/srv/data/" and "/srv/data" are one folder.
    if (!where.has_filename() && where.has_relative_path()) where = where.parent_path();
    return sha256_hex(hmac_sha256(journal_key, "database\n" + path_to_utf8(where))).substr(0, 32);
}

}  // namespace vantri

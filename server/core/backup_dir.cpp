/*
 * Tests for empty text first, because joining an empty path would yield base itself rather than a
 * folder inside it.
 */
#include "core/backup_dir.h"

#include "core/text/path_text.h"

namespace vantri {

std::filesystem::path resolve_backup_dir(const std::filesystem::path& base, std::string_view configured) {
    if (configured.empty()) return base / "backups";
    const std::filesystem::path p = path_from_utf8(configured);
    if (p.is_absolute()) return p;
    return base / p;
}

}  // namespace vantri

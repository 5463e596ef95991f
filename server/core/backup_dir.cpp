#include "core/backup_dir.h"

namespace vantri {

std::filesystem::path resolve_backup_dir(const std::filesystem::path& base, std::string_view configured) {
    if (configured.empty()) return base / "backups";
    std::filesystem::path p(configured);
    if (p.is_absolute()) return p;
    return base / p;
}

}  // namespace vantri

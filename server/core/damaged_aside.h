// Moving a damaged file out of its place: it is renamed beside itself to
// "<name>.damaged-<%Y%m%d-%H%M%S>" (local time), with "-1", "-2", … when that name is
// taken, never over another file. Shared by the state files (state_file.h) and the log's
// own file (logger.h), so it logs nothing itself; the caller knows the file is the damaged
// one and says so. Safe from any thread.
#pragma once

#include <filesystem>
#include <system_error>

namespace vantri {

struct MovedAside {
    std::filesystem::path aside;  // where the file went; empty when it stayed
    std::error_code error;        // why it stayed
};

MovedAside move_damaged_aside(const std::filesystem::path& file);

}  // namespace vantri

#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace vantri::platform {

bool flush_file_to_disk(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace vantri::platform

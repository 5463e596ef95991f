// Stand-in until the Windows implementation lands: compiles, and fails with a clear
// message (or an error result) when called.
#include "platform/file_lock.h"

#include <stdexcept>
#include <system_error>

namespace vantri::platform {

namespace {
[[maybe_unused]] constexpr const char* kMissing = "file_lock: not yet implemented on Windows";
}  // namespace

FileLock::~FileLock() { release(); }

FileLock::Result FileLock::try_lock(const std::filesystem::path&) {
    error_ = std::make_error_code(std::errc::function_not_supported);
    return Result::failed;
}

bool FileLock::replace_contents(std::string_view) { return false; }

void FileLock::release() { fd_ = -1; }

}  // namespace vantri::platform

// Stand-in until the Windows implementation lands: compiles, and fails with a clear
// message (or an error result) when called.
#include "platform/owner_only_file.h"

#include <stdexcept>
#include <system_error>

namespace vantri::platform {

namespace {
[[maybe_unused]] constexpr const char* kMissing = "owner_only_file: not yet implemented on Windows";
}  // namespace

void ensure_owner_only_file(const std::filesystem::path&) { throw std::runtime_error(kMissing); }
void restrict_to_owner(const std::filesystem::path&) { throw std::runtime_error(kMissing); }

PrivateFileWrite write_private_file(const std::filesystem::path&, std::string_view) {
    PrivateFileWrite write;
    write.error = std::make_error_code(std::errc::function_not_supported);
    return write;
}

}  // namespace vantri::platform

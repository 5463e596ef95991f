// Stand-in until the Windows implementation lands: compiles, and fails with a clear
// message (or an error result) when called.
#include "platform/new_private_file.h"

#include <stdexcept>
#include <system_error>

namespace vantri::platform {

namespace {
[[maybe_unused]] constexpr const char* kMissing = "new_private_file: not yet implemented on Windows";
}  // namespace

NewPrivateFile create_new_private_file(const std::filesystem::path&) {
    NewPrivateFile made;
    made.error = std::make_error_code(std::errc::function_not_supported);
    return made;
}

}  // namespace vantri::platform

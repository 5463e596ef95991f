#include "shell/platform/file_mode.h"

namespace vantri::shell {

// Files the user's account creates are the user's alone by the folder's inherited rights;
// nothing is set here.
bool make_owner_executable(const std::filesystem::path&) { return true; }

}  // namespace vantri::shell

/*
 * Replaces the file's whole permission set through chmod, rather than adding bits.
 */
#include "shell/platform/file_mode.h"

#include <sys/stat.h>

namespace vantri::shell {

bool make_owner_executable(const std::filesystem::path& file) { return ::chmod(file.c_str(), S_IRWXU) == 0; }

}  // namespace vantri::shell

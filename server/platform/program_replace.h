// Whether the update's replacement script will be able to put a new program in the place
// of `program` once this process has ended: the program's folder must take a new file,
// and the program file must be renamable by this user (Windows: it opens for deletion
// while it runs; POSIX: a sticky folder lets only the file's or the folder's owner
// rename it). Nothing is left behind: the probe file is removed at once.
#pragma once

#include <filesystem>

namespace vantri::platform {

enum class ProgramReplace { possible, folder_not_writable, file_not_renamable };

ProgramReplace check_program_replaceable(const std::filesystem::path& program);

}  // namespace vantri::platform

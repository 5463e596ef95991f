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

// Whether a running program keeps its file from being replaced at its path (Windows): a
// process that runs it makes the script's rename over it fail.
#if defined(_WIN32)
inline constexpr bool kRunningProgramBlocksReplace = true;
#else
inline constexpr bool kRunningProgramBlocksReplace = false;
#endif

}  // namespace vantri::platform

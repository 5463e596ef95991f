// The platform's side of the replacement script (apply_script_posix.cpp and
// apply_script_win.cpp): its file name, how arguments are quoted and which characters
// values may not hold, the text made from resolved values, and its detached start. The
// shared part (apply_script.cpp) resolves and checks the values and writes the file.
#pragma once

#include "maintenance/update/apply_script.h"
#include "platform/file_lock.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantri::apply_script_parts {

extern const char* const kScriptName;
extern const char* const kUnsafeCharacters;

std::string quoted(const std::string& value);

// The plan's values as the script uses them, every one is_script_safe.
struct ScriptValues {
    std::int64_t pid = 0;
    std::string start_time;  // the process's start as the platform tells it
    int wait_seconds = 1;
    std::string exe;
    std::string payload;  // the checked new program beside the program, which the script renames
    std::uint64_t payload_size = 0;
    std::string payload_sha256;  // 64 lower-case hexadecimal digits
    std::string log;
    std::string working_dir;
    std::string arguments;  // joined, quoted
    std::string powershell;  // Windows: the plan's, may be empty
};

std::string script_text(const ScriptValues& values);

// False with the reason in `error` when the script did not start. The script holds
// the installation's locks (update_files.h) from then on and hands them to the program it
// starts.
bool start_detached(const std::filesystem::path& script, const ScriptValues& values, std::string& error,
                    const std::vector<const platform::FileLock*>& install);

}  // namespace vantri::apply_script_parts

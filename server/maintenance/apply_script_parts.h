// The platform's side of the replacement script (apply_script_posix.cpp and
// apply_script_win.cpp): its file name, how arguments are quoted and which characters
// values may not hold, the text made from resolved values, and its detached start. The
// shared part (apply_script.cpp) resolves and checks the values and writes the file.
#pragma once

#include "maintenance/apply_script.h"

#include <cstdint>
#include <filesystem>
#include <string>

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
    std::string payload;
    std::uint64_t payload_size = 0;
    std::string payload_sha256;  // 64 lower-case hexadecimal digits
    std::string log;
    std::string working_dir;
    std::string arguments;  // joined, quoted
    std::string powershell;  // Windows: the plan's, may be empty
};

std::string script_text(const ScriptValues& values);

// Windows: writes the checked program to "<program>.new" and checks what it wrote (size
// and SHA-256); false with UPDATE_SHA256_MISMATCH or UPDATE_APPLY_FAILED in `r`, nothing
// left behind. POSIX: nothing to do, the script copies and checks the program itself.
bool write_new_program(const ScriptValues& values, PackageResult& r);

// False with the reason in `error` when the script did not start.
bool start_detached(const std::filesystem::path& script, const ScriptValues& values, std::string& error);

}  // namespace vantri::apply_script_parts

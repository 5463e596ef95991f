#include "platform/started_program.h"

#include "platform/process_runner.h"

#include <windows.h>

#include <string>

namespace vantri::platform {

std::filesystem::path long_spelling(const std::filesystem::path& path) {
    const std::wstring given = path.wstring();
    const DWORD needed = GetLongPathNameW(given.c_str(), nullptr, 0);
    if (needed == 0) return path;
    std::wstring buffer(needed, L'\0');
    const DWORD units = GetLongPathNameW(given.c_str(), buffer.data(), needed);
    if (units == 0 || units >= needed) return path;
    buffer.resize(units);
    return std::filesystem::path(buffer);
}

// The running image cannot be replaced at its path, so the file there at the start is
// the one this process runs.
const StartedProgram& started_program() {
    static const StartedProgram started = [] {
        const std::filesystem::path path = long_spelling(current_program_path());
        return StartedProgram{path, file_identity(path)};
    }();
    return started;
}

}  // namespace vantri::platform

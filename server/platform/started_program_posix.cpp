#include "platform/started_program.h"

#include "platform/process_runner.h"

namespace vantri::platform {

std::filesystem::path long_spelling(const std::filesystem::path& path) { return path; }

// "/proc/self/exe" leads to the file this process runs, whatever is at its path now.
const StartedProgram& started_program() {
    static const StartedProgram started = [] {
        StartedProgram program{current_program_path(), file_identity("/proc/self/exe")};
        if (program.identity == FileIdentity{}) program.identity = file_identity(program.path);
        return program;
    }();
    return started;
}

}  // namespace vantri::platform

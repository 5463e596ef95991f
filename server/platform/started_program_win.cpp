#include "platform/started_program.h"

#include "platform/process_runner.h"

namespace vantri::platform {

// The running image cannot be replaced at its path, so the file there at the start is
// the one this process runs.
const StartedProgram& started_program() {
    static const StartedProgram started = [] {
        const std::filesystem::path path = current_program_path();
        return StartedProgram{path, file_identity(path)};
    }();
    return started;
}

}  // namespace vantri::platform

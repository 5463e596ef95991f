/*
 * Hands the run to the platform's process runner; it counts as ran only when the exit code is
 * known, and `output` carries the runner's error if nothing started.
 */
#include "support/host_program.h"

#include "platform/process_runner.h"

namespace vantri::test {

HostRun run_host_program(const std::string& program, const std::vector<std::string>& arguments) {
    const platform::ProcessResult run = platform::run_process(program, arguments);
    HostRun result;
    result.ran = run.started && run.exit_code_known;
    result.exit_code = run.exit_code;
    result.output = run.started ? run.output : run.error;
    return result;
}

std::string host_path(const std::filesystem::path& path) { return path.string(); }

}  // namespace vantri::test

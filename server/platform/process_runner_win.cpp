// Stand-in until the Windows implementation lands: compiles, and fails with a clear
// message (or an error result) when called.
#include "platform/process_runner.h"

#include <stdexcept>
#include <system_error>

namespace vantri::platform {

namespace {
[[maybe_unused]] constexpr const char* kMissing = "process_runner: not yet implemented on Windows";
}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>&, const std::atomic<bool>*) {
    ProcessResult result;
    result.error = "Windows 版尚不能启动程序: " + program;
    return result;
}

bool start_detached(const std::string& program, const std::vector<std::string>&, std::string& error) {
    error = "Windows 版尚不能启动程序: " + program;
    return false;
}

std::filesystem::path current_program_path() { throw std::runtime_error(kMissing); }

std::filesystem::path current_directory() { return std::filesystem::current_path(); }

std::string system_error_text(int error_number) { return std::system_category().message(error_number); }

}  // namespace vantri::platform

// Starting a program that outlives the shell: it runs in a session of its own with its
// standard streams on /dev/null, is found by its path alone (no PATH search) and gets its
// arguments as they are (no shell). The caller waits only until the program has been
// executed, never for it to end, and leaves no child behind to reap.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantri::shell {

// True once `program` runs; false with the reason in `error` when it could not be started
// (fork failed, or exec failed with the given errno).
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    std::string& error);

}  // namespace vantri::shell

// Running a program of the Linux machine the tests run on (Debian's python3 and what it
// starts) from a test program: on Linux directly, under Wine through Wine's start of Unix
// programs. Wine hands such a program neither this program's pipes nor its exit status,
// so there the program runs under /bin/sh, which writes its output and then its exit
// status into files of a fresh temporary folder; the run waits for the status file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantri::test {

struct HostRun {
    bool ran = false;  // false: it could not be started (the reason in `output`)
    int exit_code = -1;
    std::string output;  // standard output and standard error
};

// `program` is the host's path of the program; arguments that are paths of this program
// go through host_path first.
HostRun run_host_program(const std::string& program, const std::vector<std::string>& arguments);

// The host's name for a path of this program: the path itself on Linux, the Unix path
// of a Wine drive's path under Wine.
std::string host_path(const std::filesystem::path& path);

}  // namespace vantri::test

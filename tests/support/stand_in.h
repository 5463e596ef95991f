// Programs put first on the search path in place of those the server starts (curl, the
// interpreter of the update verification tool). The server relies only on their argument
// lists, exit codes, output and the files they write, so a stand-in does just that, as
// its plan says. On Linux the plan is written as a shell script; on Windows the test
// build's stand-in program (tests/windows/stand_in.cpp) is copied under the name, with
// the plan beside it as "<name>.plan.json".
#pragma once

#include <filesystem>
#include <string>

namespace vantri::test {

// Its steps, in this order, each only when given.
struct StandIn {
    std::filesystem::path hold_lock = {};   // locked (platform/file_lock.h, the file must exist) and
                                            // held until it ends; exit code 23 when it cannot be
    std::filesystem::path hold_open = {};   // opened for reading and held open until it ends,
                                            // shared with no other opener (Windows); 23 when it
                                            // cannot be
    bool share_read_write = false;          // hold_open shares reading and writing, as SQLite holds
                                            // a database (neither deleting nor renaming it)
    bool share_delete = false;              // hold_open shares deleting and renaming too
    bool share_read = false;                // hold_open shares reading (not writing)
    std::filesystem::path count = {};       // a line "run" appended
    std::filesystem::path records = {};     // its working directory, then each argument, one a line
    std::filesystem::path wait_for = {};    // waited for (at most a minute) until it exists
    std::filesystem::path fail_while = {};  // exit code 22, nothing else done, while this file exists
    std::filesystem::path touch = {};       // created empty
    std::filesystem::path serves = {};      // copied to the file named after "--output"
    std::string error_text = {};            // one line on standard error
    std::string host_program = {};          // the host's program run with the same arguments; its
                                            // output and exit code are the stand-in's
    int exit_code = 0;
};

// Writes the stand-in `name` into `dir` and returns the file to run (".exe" added on
// Windows).
std::filesystem::path write_stand_in(const std::filesystem::path& dir, const std::string& name, const StandIn& plan);

}  // namespace vantri::test

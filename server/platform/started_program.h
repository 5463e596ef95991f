// The program file this process was started from, as it was when the process started:
// its path and its identity (file_identity.h). Taken at the first call, which run_server
// makes first thing, and the same for the whole run; an update that later puts another
// file at the path changes neither. Empty when the system cannot tell.
// On Windows the path is the long spelling of every component, however the program was
// started (an 8.3 name, say): the update's files beside the program, its lock first, are
// named from it, so every start of one program file meets the same ones. POSIX gives
// the path with links resolved already.
#pragma once

#include "platform/file_identity.h"

#include <filesystem>

namespace vantri::platform {

struct StartedProgram {
    std::filesystem::path path;
    FileIdentity identity;  // of the file this process runs
};

const StartedProgram& started_program();

// The path with every component in its long spelling (Windows: an 8.3 name such as
// "VANT~I2L.EXE" expanded); as given where the system has no other spelling (POSIX) or
// cannot tell. A program started through an 8.3 name names the same files beside it as
// one started through its long name.
std::filesystem::path long_spelling(const std::filesystem::path& path);

}  // namespace vantri::platform

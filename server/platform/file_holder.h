// Other programs that hold a file open. Windows refuses an access that the sharing of a
// holder's handle does not allow, and keeps a file that anyone (this program included)
// holds open without delete sharing, as SQLite holds a database, from being removed or
// replaced until it is closed. POSIX refuses neither.
#pragma once

#include <filesystem>
#include <system_error>

namespace vantri::platform {

enum class HeldAccess {
    read_as_database,  // opened for reading with read and write sharing, as SQLite opens a database
    write,             // opened for reading and writing, sharing everything
    replace,           // removed, or renamed over
    open_at_all,       // opened by anyone, whatever its sharing: a file open even with delete
                       // sharing cannot be renamed over
};

// The refusal that a holder of `file` gives the access now: an error for which
// held_by_another_program() (file_copy.h) is true. Empty when the access is possible, when
// the file cannot be opened for another reason, and always on POSIX.
std::error_code refusal_by_holder(const std::filesystem::path& file, HeldAccess access);

// Whether a file this program holds open can be removed or renamed over while it stays
// open: true on POSIX, false on Windows, where it must be closed first.
bool open_files_can_be_replaced();

}  // namespace vantri::platform

// Creating a file that did not exist, readable and writable by its owner only, for
// temporary files in a shared directory: the name must be free (an existing file or a
// symbolic link in its place is never opened), and the descriptor is not inherited by
// child programs. The result is an output stream over that file.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

namespace vantri::platform {

enum class NewFileResult { created, name_taken, failed };

// An output stream (binary, buffered) that owns its file descriptor and closes it when
// destroyed; `close` flushes and closes earlier and reports whether both succeeded.
// After a failed write the stream is bad, stays so, and `error` tells why.
class PrivateOutputFile {
public:
    virtual ~PrivateOutputFile() = default;
    virtual std::ostream& stream() = 0;
    virtual bool close() = 0;
    // The first failed write or close; empty while all went well.
    virtual std::error_code error() const = 0;
};

struct NewPrivateFile {
    NewFileResult result = NewFileResult::failed;
    std::unique_ptr<PrivateOutputFile> file;  // set when created
    std::error_code error;                    // why it was not created
};

// open(2) with O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC and mode 0600 (0700 when
// `executable`). On Windows CreateFileW with CREATE_NEW; the file keeps the access list
// it inherits from its folder (owner-only in the user's profile) and needs no mode.
NewPrivateFile create_new_private_file(const std::filesystem::path& path, bool executable = false);

}  // namespace vantri::platform

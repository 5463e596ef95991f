// A file held open for reading, so that a later look at its name tells whether the name
// still names this very file, unchanged: the same file (volume and number), not a link, of
// the same size and last write time as the held file has now. The open never waits on what
// is not a file (a pipe whose other end nobody opens, a device): anything but a regular
// file, a link at the end of the name included, is refused. Used by the restore, which
// holds the copy it checked until the moment it renames it.
#pragma once

#include "platform/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace vantri::platform {

class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Nothing held, with `ec` set, when `file` cannot be opened or is no regular file
    // (std::errc::invalid_argument for a link, folder, pipe or device).
    static HeldFile open(const std::filesystem::path& file, std::error_code& ec);

    bool is_open() const;
    // The held file as it is now; empty when nothing is held.
    FileIdentity identity() const;
    // Whether `file`, read without following a link at its end, is the held file with the
    // identity it has now.
    bool named_by(const std::filesystem::path& file) const;
    void close();

private:
    std::intptr_t handle_ = -1;
};

}  // namespace vantri::platform

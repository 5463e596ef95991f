// The probe that proves a file can be written in a backup directory. The probe file,
// ".write-probe-<%Y%m%d-%H%M%S>-<steady clock count in nanoseconds>" holding "probe", is
// held under an operating-system lock (platform/file_lock.h) from its creation until it
// is gone, so one left by a prober that was killed is known as such: its lock can be
// taken. remove_stranded_write_probes removes those, and nothing of any other name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace vantri {

// Writes and removes a probe file in `dir`; the error of the create or the write that
// failed, empty when the probe was written.
std::error_code probe_directory_write(const std::filesystem::path& dir);

// Whether the file name is a probe file's (the shape above, exactly).
bool is_write_probe_name(const std::filesystem::path& file);

// Removes the probe files of `dir` whose lock can be taken (their prober no longer
// runs); returns how many. Safe at any time.
std::size_t remove_stranded_write_probes(const std::filesystem::path& dir);

}  // namespace vantri

/*
 * Tests a directory by creating, writing and deleting a small locked file, and sweeps up such
 * files when a prober died in between. Both halves rely on the lock: the prober holds it until its
 * file is deleted, so the sweep passes over a probe still in progress.
 */
#include "maintenance/backup/write_probe.h"

#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_file.h"
#include "platform/file_lock.h"

#include <chrono>
#include <string>
#include <string_view>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProbePrefix = ".write-probe-";
constexpr std::string_view kProbeText = "probe";
// Two probes named in the same tick of the clock: the later one takes the next tick.
constexpr int kProbeNameAttempts = 3;

fs::path new_probe_path(const fs::path& dir) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return dir / path_from_utf8(std::string(kProbePrefix) + backup_stamp() + "-" + std::to_string(ns));
}

}  // namespace

std::error_code probe_directory_write(const fs::path& dir) {
    platform::FileLock probe;
    fs::path file;
    platform::FileLock::Result locked = platform::FileLock::Result::busy;
    // Only a busy name is worth another try, since the next pass builds a new one from the clock;
    // a failed create ends the loop at once and its error is returned.
    for (int attempt = 0; attempt < kProbeNameAttempts && locked == platform::FileLock::Result::busy; ++attempt) {
        file = new_probe_path(dir);
        locked = probe.try_lock(file);
    }
    if (locked == platform::FileLock::Result::busy) return std::make_error_code(std::errc::device_or_resource_busy);
    if (locked == platform::FileLock::Result::failed) return probe.error();
    // The outcome is fixed here, so a removal that fails below does not change the answer.
    const std::error_code written = probe.replace_contents(kProbeText) ? std::error_code() : probe.error();
    // Removed while still held (the lock's file is open with delete sharing on Windows):
    // a kill up to here leaves a file whose lock anyone may take.
    std::error_code ignored;
    fs::remove(file, ignored);
    probe.release();
    return written;
}

bool is_write_probe_name(const fs::path& file) {
    const std::string name = path_to_utf8(file.filename());
    if (!name.starts_with(kProbePrefix)) return false;
    // The length test comes first and keeps the indexes and substr calls below in range. In
    // "20240102-030405-7" the dashes stand at 8 and 15, and the length of 17 leaves one digit for
    // the last part.
    const std::string_view rest = std::string_view(name).substr(kProbePrefix.size());
    // <8 digits>-<6 digits>-<digits>
    return rest.size() > 16 && ascii_digits(rest.substr(0, 8)) && rest[8] == '-' && ascii_digits(rest.substr(9, 6)) &&
           rest[15] == '-' && ascii_digits(rest.substr(16));
}

std::size_t remove_stranded_write_probes(const fs::path& dir) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        // is_regular_file follows links, hence the separate symlink test: a link with a probe's
        // name is left alone.
        if (!it->is_regular_file(type_error) || it->is_symlink(type_error) || !is_write_probe_name(it->path())) continue;
        platform::FileLock stranded;
        if (stranded.try_lock_existing(it->path()) != platform::FileLock::Result::acquired) continue;
        std::error_code remove_error;
        if (fs::remove(it->path(), remove_error)) ++removed;
    }
    return removed;
}

}  // namespace vantri

// The small files the server keeps beside its data and can do without: the JSON state
// files of backup and restore ("backup-status.json", ".restore-request.json",
// ".restore-result.json"), the update check's manifest cache and error note, and the
// files a start reads and makes anew when they are missing ("standalone-port.txt",
// ".request-journal-key", the instance lock "app.lock").
//
// Writing (JSON state files): one JSON object, indented by two spaces, UTF-8 as it is,
// keys in ascending order, one final line feed. The text goes to a temporary file of the
// writer's own (a new owner-only "<file>.<pid>-<n>.tmp", so two writers never share one),
// which is flushed to the disk, then renamed over the file and the folder flushed: a
// reader, a crash or a power cut sees the old or the whole new file, never a part. The
// writer holds an OS lock (platform/file_lock.h) on its temporary file from when it is
// complete until after the rename, so a temporary file nobody holds was left by a writer
// that ended midway, whatever its process id (another PID namespace may share the folder).
// Any thread may write; the writers of one process take turns.
//
// Every state file is read and written as itself: a link in its place (a symbolic link,
// dangling or not; on Windows any reparse point) is never followed, so nothing outside the
// folder is read or written through it: it is damaged (below), and a write replaces it. A
// fifo or a device in its place is never opened for writing nor waited on, and a file a
// start writes in place (the lock, the shutdown token, the journal key) with another name
// as well (a hard link) is never written: both are damaged too, and set aside first.
//
// Reading: a file that is there but cannot be read (a folder, a fifo, a device or a link in
// its place, an I/O error),
// is empty, cut short, not UTF-8, or of the wrong shape for its reader is damaged. It is
// never an error: it is set aside as "<file>.damaged-<%Y%m%d-%H%M%S>" (with "-1", "-2", …
// when taken), logged at WARN with its path once, and the reader goes on as if it were
// absent, so the next write makes it anew. A file that changed since it was read (a
// writer replaced it meanwhile) is not set aside.
#pragma once

#include "platform/file_identity.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantri {

// True when the file now holds the value. Otherwise false with `error` set to
// "无法写入 <file>：<reason>" or "无法替换 <file>：<reason>"; the old file (or none) stays and
// the temporary file is removed.
bool write_state_file(const std::filesystem::path& file, const nlohmann::json& value, std::string& error);

// The same for a state file of another form: `text` as it is, by the same road.
bool write_state_text(const std::filesystem::path& file, std::string_view text, std::string& error);

// At start-up: removes, beside the state file `file`, each of its own temporary files
// ("<file name>.<digits>-<digits>.tmp", nothing else) whose lock it can take, the
// leftover of a writer that no longer runs (an INFO line each); those held stay, and so
// does every other name. Errors leave a file in place. Returns how many were removed.
std::size_t remove_abandoned_state_temporaries(const std::filesystem::path& file);

// The bytes of a small file, read without raising.
struct SmallFileRead {
    bool found = false;     // something is at the path
    bool read = false;      // it was read whole into `bytes`
    std::string bytes;
    std::string problem;    // why it could not be read
    bool shared = false;    // read, but the file has another name as well (a hard link)
    platform::FileIdentity identity;  // of what was read
};
SmallFileRead read_small_file(const std::filesystem::path& file);

// Sets a damaged file aside (see above) and logs it; where it went, or empty when it
// stays (changed since it was read, or the rename failed: logged once per path, and why
// in `why_not` when given).
std::filesystem::path set_aside_damaged_file(const std::filesystem::path& file, const SmallFileRead& read,
                                             const std::string& problem, std::string* why_not = nullptr);

// For a file its reader makes anew when it is missing, and writes in place: what is at
// `file` but cannot be read whole (a folder, a fifo, a device, a link, an I/O error), and a
// file with another name as well (a hard link, "是硬链接", whose other name a write in place
// would reach), is set aside as damaged (above) and read as missing. The bytes, when the
// file was read whole and is a file of its own.
struct OwnFileRead {
    std::optional<std::string> bytes;
    std::filesystem::path set_aside;  // where what could not be read went
    std::string not_set_aside;        // why it stays, when it could not be set aside
};
OwnFileRead read_or_set_aside(const std::filesystem::path& file);

// Reads a JSON state file with `members`, which takes the object's members and returns
// false (or raises nlohmann::json::exception) when they are not of the expected shape.
struct StateFileRead {
    bool found = false;  // something was at the path
    bool read = false;   // an object that `members` took
    std::filesystem::path set_aside;  // where a damaged file went
};
StateFileRead read_state_file(const std::filesystem::path& file,
                              const std::function<bool(const nlohmann::json& object)>& members);

}  // namespace vantri

// The update's files beside the program, and who owns them.
// - "<program>.update.lock": the installation's lock (platform/file_lock.h). An
//   installation takes it before it writes anything beside the program and it stays
//   held until the restarted program holds its data folder: the server hands it to the
//   replacement script (apply_script.h), the script to the program it starts, which lets
//   go of it (release_handed_lock) once it has its data folder. While it is held, an
//   installation of this program is under way; of two installations (servers of other
//   data folders sharing one program file), the second finds it held. Once its staged
//   program is written, the installation records in the lock file what it installs
//   (InstallRecord): the record stays after it and tells which file the installation
//   made and whether it went in.
// - ".update-install.lock" in the data folder of the server that installs: the same lock
//   for that data folder, taken right after the one beside the program, holding the same
//   record, handed on and let go of with it. A start of that data folder finds the
//   installation under way by it, whatever became of the file beside the program (removed,
//   or replaced by a file of someone else's, which a start then locks at will).
// - "<program>.<writer tag>.new" (maintenance/writer_tag.h): the checked new program of one
//   installation, written under the lock under a name nothing held before, held by the
//   lock against other writers from before the server reads it back (on Windows; the POSIX
//   script hashes it again), and renamed over the program by the script.
// - "<program>.new" and "<program>.old": what the scripts of earlier versions left.
// A file under these names is the user's unless the record shows it is the installation's.
#pragma once

#include "platform/file_identity.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantri {

std::filesystem::path update_lock_path(const std::filesystem::path& program);
std::filesystem::path data_install_lock_path(const std::filesystem::path& data_dir);

// "<program>.<a new writer tag>.new", a name under which nothing exists yet.
std::filesystem::path new_staged_program_path(const std::filesystem::path& program);

// Whether the file is a staged program of `program`: "<its name>.<writer tag>.new".
bool is_staged_program(const std::filesystem::path& file, const std::filesystem::path& program);

// What an installation wrote into its lock file.
struct InstallRecord {
    std::string version;                     // the version it installs
    std::filesystem::path data_dir;          // of the server that installs it
    std::filesystem::path staged;            // the staged program
    platform::FileIdentity staged_identity;  // of the staged program as written
    std::filesystem::path log;               // the script's log
};

std::string install_record_text(const InstallRecord& record);

// The record in the lock file; none when it holds no whole record.
std::optional<InstallRecord> read_install_record(const std::filesystem::path& lock_file);

// Whether the installation the record tells of went in: the program file is the staged
// program it made.
bool install_went_in(const InstallRecord& record, const std::filesystem::path& program);

struct UpdateLeftovers {
    bool install_under_way = false;       // the lock stayed held: nothing was looked at or removed
    std::optional<InstallRecord> install;  // while one is under way: the record in its lock file
    std::vector<std::string> lines;       // what was found and done, also logged (warning)
};

// What a start finds beside its program. The installation's lock held by another start
// (which holds it only while it looks) is waited for; held for seconds, it is an
// installation's, and the start looks at nothing. When no installation is under way, each
// staged program and each earlier version's "<program>.new" and "<program>.old" that is a
// plain file is named in a line. The one the record in the lock file names, unchanged since
// it was written, and only while the lock taken is the file still at the lock's name, is
// an installation's leftover and removed: "上次更新的替换未走完，程序旁留有未安装的新程序
// <path>，已删除". Any other is left: "程序旁的 <path> 不是本程序的更新留下的，未删除".
UpdateLeftovers tidy_update_leftovers(const std::filesystem::path& program);

// Whether an installation that restarts this data folder is under way (its lock in the
// data folder is held), and its record. Creates nothing.
struct DataFolderInstall {
    bool under_way = false;
    std::optional<InstallRecord> record;
};
DataFolderInstall install_of_data_folder(const std::filesystem::path& data_dir);

struct InstallEnd {
    bool ended = false;
    std::optional<InstallRecord> record;  // read once the lock was free, the data folder's first
};

// Waits, looking every 250 ms, until no installation of the program, nor (when given) one
// that restarts the data folder, is under way, for at most `bound`.
InstallEnd wait_for_install_end(const std::filesystem::path& program, std::chrono::milliseconds bound,
                                const std::filesystem::path& data_dir = {});

}  // namespace vantri

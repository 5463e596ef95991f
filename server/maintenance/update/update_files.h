// The update's files beside the program, and who owns them.
// - "<program>.update.lock": the installation's lock (platform/file_lock.h). An
//   installation takes it before it writes anything beside the program and it stays
//   held until the restarted program holds its data folder: the server hands it to the
//   replacement script (apply_script.h), the script to the program it starts, which lets
//   go of it (release_handed_lock) once it has its data folder. While it is held, an
//   installation of this program is under way; of two installations (servers of other
//   data folders sharing one program file), the second finds it held.
// - "<program>.<writer tag>.new" (maintenance/writer_tag.h): the checked new program of one
//   installation, written under the lock under a name nothing held before, held by the
//   lock against other writers from before the server reads it back (on Windows; the POSIX
//   script hashes it again), and renamed over the program by the script.
// - "<program>.new" and "<program>.old": what the scripts of earlier versions left.
// Whatever of these is left once the lock can be taken is no installation's any more.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantri {

std::filesystem::path update_lock_path(const std::filesystem::path& program);

// "<program>.<a new writer tag>.new", a name under which nothing exists yet.
std::filesystem::path new_staged_program_path(const std::filesystem::path& program);

// Whether the file is a staged program of `program`: "<its name>.<writer tag>.new".
bool is_staged_program(const std::filesystem::path& file, const std::filesystem::path& program);

struct UpdateLeftovers {
    bool install_under_way = false;  // the lock stayed held: nothing was looked at or removed
    std::vector<std::string> lines;  // what was found and done, also logged (warning)
};

// What a start finds beside its program. The installation's lock held by another start
// (which holds it only while it looks) is waited for; held for seconds, it is an
// installation's, and the start looks at nothing. When no installation is under way, every staged
// program and every earlier version's "<program>.new" and "<program>.old" that is a plain
// file is removed (a directory, a link or anything else under those names is left alone),
// each named in a line, "上次更新的替换未走完，程序旁留有未安装的新程序 <path>，已删除".
UpdateLeftovers tidy_update_leftovers(const std::filesystem::path& program);

// Waits, looking every 250 ms, until no installation of the program is under way, for
// at most `bound`; true once none is.
bool wait_for_install_end(const std::filesystem::path& program, std::chrono::milliseconds bound);

}  // namespace vantri

/*
 * Names, locks and records the files an installation leaves beside the program and in the data
 * folder, and reads them back at a start. Whether an installation is under way is told by a lock
 * being busy, not by a lock file existing. The record inside the lock file outlives the lock and
 * proves which staged file was the installation's; tidying deletes nothing without that proof.
 * Waiting for an end looks at both locks and then returns the record that fits best.
 */
#include "maintenance/update/update_files.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/writer_tag.h"
#include "platform/file_lock.h"
#include "platform/whole_file_read.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// Shared by new_staged_program_path and is_staged_program, which must agree on it, or leftovers
// would no longer be recognised.
constexpr std::string_view kStagedEnd = ".new";
constexpr auto kInstallLookEvery = std::chrono::milliseconds(250);
// Another start of this program holds the installation's lock only while it lists the
// program's folder; an installation holds it from its write until the restarted program
// lets go. A lock still held after this long is an installation's.
constexpr auto kOtherStartsLook = std::chrono::seconds(5);
constexpr auto kOtherStartLookEvery = std::chrono::milliseconds(20);
// Must open the file exactly, newline included; an empty lock file therefore holds no record.
constexpr std::string_view kRecordFirstLine = "vantri-install 1\n";
constexpr std::uintmax_t kRecordLimit = 64 * 1024;

// Appends to the file name itself, where the / operator would make a child path: "server.exe" and
// ".old" give "server.exe.old" in the same folder.
fs::path beside_program(fs::path file, const std::string& suffix) {
    file += path_from_utf8(suffix);
    return file;
}

// The line for a leftover, once its removal was tried.
std::string update_removal_line(const fs::path& file, const char* what) {
    std::string line = "上次更新的替换未走完，程序旁留有" + std::string(what) + " " + path_to_utf8(file);
    std::error_code ec;
    if (fs::remove(file, ec)) {
        line += "，已删除";
    } else {
        line += "，无法删除：" + ec.message();
    }
    log_message(LogLevel::WARN, line);
    return line;
}

std::string left_alone_line(const fs::path& file) {
    std::string line = "程序旁的 " + path_to_utf8(file) + " 不是本程序的更新留下的，未删除";
    log_message(LogLevel::WARN, line);
    return line;
}

// The order and the single spaces are what parse_identity reads back; change both together.
std::string identity_text(const platform::FileIdentity& id) {
    return std::to_string(id.device) + " " + std::to_string(id.file_number) + " " + std::to_string(id.size) + " " +
           std::to_string(id.mtime_ns);
}

template <typename Number>
bool take_number(std::string_view& text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return true;
}

// All four numbers must be there and nothing may follow: "1 42 9000 77" is device 1, file number
// 42, size 9000 and modification time 77, while "1 42 9000" is refused.
bool parse_identity(std::string_view text, platform::FileIdentity& id) {
    return take_number(text, id.device) && take_number(text, id.file_number) && take_number(text, id.size) &&
           take_number(text, id.mtime_ns) && text.empty();
}

// The status is taken without following links, so a symbolic link is not a plain file, nor is a
// folder or a missing name.
bool plain_update_file(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

}  // namespace

fs::path update_lock_path(const fs::path& program) { return beside_program(program, ".update.lock"); }

fs::path data_install_lock_path(const fs::path& data_dir) { return data_dir / ".update-install.lock"; }

fs::path new_staged_program_path(const fs::path& program) {
    for (;;) {
        std::string suffix = ".";
        suffix += next_writer_tag();
        suffix += kStagedEnd;
        const fs::path staged = beside_program(program, suffix);
        std::error_code ec;
        // A dangling link also counts as taken, since links are not followed here.
        if (fs::symlink_status(staged, ec).type() == fs::file_type::not_found) return staged;
    }
}

bool is_staged_program(const fs::path& file, const fs::path& program) {
    // Compares the folders as written, without asking the disk, so both paths must spell the
    // folder alike.
    if (file.parent_path() != program.parent_path()) return false;
    const std::string name = path_to_utf8(file.filename());
    const std::string stem = path_to_utf8(program.filename()) + ".";
    if (!name.starts_with(stem) || !name.ends_with(kStagedEnd)) return false;
    return is_writer_tag(std::string_view(name).substr(stem.size(), name.size() - stem.size() - kStagedEnd.size()));
}

// Each line ends in a newline, the last one too, because read_install_record takes a line without
// one as a record cut short. The order is free, as the reader goes by key.
std::string install_record_text(const InstallRecord& record) {
    std::string text(kRecordFirstLine);
    text += "version=" + record.version + "\n";
    text += "data=" + path_to_utf8(record.data_dir) + "\n";
    text += "staged=" + path_to_utf8(record.staged) + "\n";
    text += "identity=" + identity_text(record.staged_identity) + "\n";
    text += "log=" + path_to_utf8(record.log) + "\n";
    return text;
}

std::optional<InstallRecord> read_install_record(const fs::path& lock_file) {
    const platform::WholeFileRead read = platform::read_whole_file(lock_file, kRecordLimit);
    if (!read.opened || read.error || read.too_large || !read.bytes.starts_with(kRecordFirstLine)) return std::nullopt;
    InstallRecord record;
    int fields = 0;
    std::string_view rest = std::string_view(read.bytes).substr(kRecordFirstLine.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        // Splits at the first "=", so a path that contains one is read whole.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "version") {
            record.version = value;
        } else if (key == "data") {
            record.data_dir = path_from_utf8(value);
        } else if (key == "staged") {
            record.staged = path_from_utf8(value);
        } else if (key == "identity") {
            if (!parse_identity(value, record.staged_identity)) return std::nullopt;
        } else if (key == "log") {
            record.log = path_from_utf8(value);
        } else {
            // An unknown key is passed over without being counted, so an added line does not spoil
            // the total of five below.
            continue;
        }
        ++fields;
    }
    if (fields != 5 || record.staged.empty()) return std::nullopt;
    return record;
}

// Works because a rename within a folder keeps file number, size and modification time: the staged
// program is still recognised under the program's name. The empty identity is refused first, so
// that two empty ones cannot pass for a match.
bool install_went_in(const InstallRecord& record, const fs::path& program) {
    return record.staged_identity != platform::FileIdentity{} &&
           platform::file_identity(program) == record.staged_identity;
}

UpdateLeftovers tidy_update_leftovers(const fs::path& program) {
    UpdateLeftovers found;
    if (program.empty()) return found;
    // Held while looking, so that no installation begins meanwhile.
    platform::FileLock lock;
    const fs::path lock_path = update_lock_path(program);
    const auto others_look_until = std::chrono::steady_clock::now() + kOtherStartsLook;
    // Only a busy lock is waited for. Any other result ends the loop, even one that did not get
    // the lock; then no record is read below and whatever is found stays in place.
    while (lock.try_lock_unlinked(lock_path) == platform::FileLock::Result::busy) {
        if (std::chrono::steady_clock::now() >= others_look_until) {
            found.install_under_way = true;
            // Can be empty, as an installation writes its record only after its staged program.
            found.install = read_install_record(lock_path);
            return found;
        }
        std::this_thread::sleep_for(kOtherStartLookEvery);
    }
    // A lock file removed and made anew while an installation held the old one guards
    // nothing of it: only the record in the file still at the lock's name counts.
    const std::optional<InstallRecord> record =
        lock.held() && lock.still_named(lock_path) ? read_install_record(lock_path) : std::nullopt;
    // The path alone is not enough: a file written anew under the recorded name has another
    // identity and is kept. The lock's name is asked about for each file, because the lock file
    // may be replaced while the folder is being walked.
    const auto left_by_install = [&](const fs::path& file) {
        return record && file == record->staged && platform::file_identity(file) == record->staged_identity &&
               lock.still_named(lock_path);
    };
    const auto look_at = [&](const fs::path& file, const char* what) {
        if (!plain_update_file(file)) return;
        found.lines.push_back(left_by_install(file) ? update_removal_line(file, what) : left_alone_line(file));
    };
    std::error_code ec;
    // A folder that cannot be read, or an error on the way, ends the loop without throwing; the
    // two fixed names are still looked at.
    for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (is_staged_program(it->path(), program)) look_at(it->path(), "未安装的新程序");
    }
    look_at(beside_program(program, ".new"), "未安装的新程序");
    look_at(beside_program(program, ".old"), "替换前的旧程序");
    return found;
}

DataFolderInstall install_of_data_folder(const fs::path& data_dir) {
    DataFolderInstall found;
    const fs::path lock_path = data_install_lock_path(data_dir);
    platform::FileLock lock;
    // Only a busy lock means an installation. A data folder without a lock file reports none, and
    // its record stays empty.
    if (lock.try_lock_existing(lock_path) == platform::FileLock::Result::busy) {
        found.under_way = true;
        found.record = read_install_record(lock_path);
    }
    return found;
}

// Looks at least once, even with a bound of zero, since the time is tested after the locks.
// Running out of time returns ended false and no record.
InstallEnd wait_for_install_end(const fs::path& program, std::chrono::milliseconds bound, const fs::path& data_dir) {
    const auto end = std::chrono::steady_clock::now() + bound;
    InstallEnd result;
    bool restarts_data_dir = false;  // the installation waited for is the data folder's own
    for (;;) {
        platform::FileLock lock;
        const bool program_free = lock.try_lock_unlinked(update_lock_path(program)) != platform::FileLock::Result::busy;
        // Asked even while the program's lock is busy, so that the data folder's own installation
        // is noticed early.
        const bool data_busy = !data_dir.empty() && install_of_data_folder(data_dir).under_way;
        // Once seen, it stays true: by the last round that lock is free again and no longer shows
        // whose installation was waited for.
        restarts_data_dir = restarts_data_dir || data_busy;
        if (program_free && !data_busy) {
            result.ended = true;
            // The data folder's record comes first because the lock beside the program may hold
            // that of another server sharing the program file. The program's record serves when
            // this one cannot be read.
            if (restarts_data_dir) result.record = read_install_record(data_install_lock_path(data_dir));
            if (!result.record) result.record = read_install_record(update_lock_path(program));
            return result;
        }
        if (std::chrono::steady_clock::now() >= end) return result;
        std::this_thread::sleep_for(kInstallLookEvery);
    }
}

}  // namespace vantri

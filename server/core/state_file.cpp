#include "core/state_file.h"

#include "core/damaged_aside.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "platform/file_lock.h"
#include "platform/file_sync.h"
#include "platform/new_private_file.h"
#include "platform/process_info.h"
#include "platform/whole_file_read.h"

#include <atomic>
#include <mutex>
#include <set>

namespace vantri {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Larger than any state file or manifest the server writes.
constexpr std::uintmax_t kLargestSmallFile = 16u << 20;

// Times a write starts over with a new temporary file that a sweep removed meanwhile.
constexpr int kWriteAttempts = 3;

std::atomic<unsigned> temporary_files{0};

// One writer at a time in this process. On Windows a file cannot be renamed over while it
// is open, and each writer holds its file open until just after its rename: writers of
// one file taking turns there could keep a writer out past its retries.
std::mutex writing_mutex;

std::string reason_of(const std::error_code& error) { return file_error_reason(error); }

// A new, empty, owner-only temporary file beside `file` that no other writer uses.
platform::NewPrivateFile new_temporary_file(const fs::path& file, fs::path& tmp) {
    const std::string prefix = "." + std::to_string(platform::current_process_id()) + "-";
    for (;;) {
        tmp = file;
        tmp += prefix + std::to_string(temporary_files.fetch_add(1)) + ".tmp";
        platform::NewPrivateFile made = platform::create_new_private_file(tmp);
        // A name left by an earlier process with the same id is passed over.
        if (made.result != platform::NewFileResult::name_taken) return made;
    }
}

// Paths of damaged files that could not be set aside and were logged; guarded by its mutex.
std::mutex stuck_mutex;
std::set<fs::path> stuck_files;

}  // namespace

bool write_state_file(const fs::path& file, const json& value, std::string& error) {
    return write_state_text(file, value.dump(2, ' ', false, json::error_handler_t::replace) + "\n", error);
}

bool write_state_text(const fs::path& file, std::string_view text, std::string& error) {
    const std::lock_guard one_writer(writing_mutex);
    for (int attempt = 1;; ++attempt) {
        fs::path tmp;
        platform::NewPrivateFile made = new_temporary_file(file, tmp);
        const auto fail = [&](const std::string& message) {
            error = message;
            made.file.reset();
            std::error_code ignored;
            fs::remove(tmp, ignored);
            return false;
        };
        if (made.result != platform::NewFileResult::created) {
            error = "无法写入 " + path_to_utf8(file) + "：" + reason_of(made.error);
            return false;
        }
        made.file->stream().write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!made.file->close()) return fail("无法写入 " + path_to_utf8(file) + "：" + reason_of(made.file->error()));
        // Held until after the rename, so that the start-up sweep (below) leaves the file
        // alone. Taken once the file is closed: Windows shares no write access to it before.
        platform::FileLock writing;
        const platform::FileLock::Result locked = writing.try_lock_existing(tmp);
        if (locked == platform::FileLock::Result::busy ||
            (locked == platform::FileLock::Result::failed && writing.error() == std::errc::no_such_file_or_directory)) {
            // A sweep took it for a dead writer's in the moment before the lock. The sweep
            // removes it; so does this writer, whose file it is, whoever holds it.
            if (attempt < kWriteAttempts) {
                made.file.reset();
                std::error_code ignored;
                fs::remove(tmp, ignored);
                continue;
            }
            return fail("无法写入 " + path_to_utf8(file) + "：" +
                        reason_of(std::make_error_code(std::errc::device_or_resource_busy)));
        }
        // Any other failure: a file system without locks, where no sweep can lock it either.
        platform::FileSync& sync = platform::file_sync();
        if (const std::error_code ec = sync.flush_file(tmp)) {
            return fail("无法写入 " + path_to_utf8(file) + "：" + reason_of(ec));
        }
        if (const std::error_code ec = sync.rename_over(tmp, file)) {
            return fail("无法替换 " + path_to_utf8(file) + "：" + reason_of(ec));
        }
        return true;
    }
}

namespace {

// "<state file name>.<digits>-<digits>.tmp", as new_temporary_file names them.
bool is_writer_temporary(const std::string& name, const std::string& state_name) {
    constexpr std::string_view kEnd = ".tmp";
    if (!name.starts_with(state_name + ".") || !name.ends_with(kEnd)) return false;
    const std::string_view writer =
        std::string_view(name).substr(state_name.size() + 1, name.size() - state_name.size() - 1 - kEnd.size());
    const std::size_t dash = writer.find('-');
    return dash != std::string_view::npos && ascii_digits(writer.substr(0, dash)) &&
           ascii_digits(writer.substr(dash + 1));
}

}  // namespace

std::size_t remove_abandoned_state_temporaries(const fs::path& file) {
    const std::string state_name = path_to_utf8(file.filename());
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(file.parent_path(), ec);
    if (ec) return 0;
    for (const fs::directory_entry& entry : it) {
        std::error_code type_error;
        if (!entry.is_regular_file(type_error) || entry.is_symlink(type_error)) continue;
        if (!is_writer_temporary(path_to_utf8(entry.path().filename()), state_name)) continue;
        // A live writer holds the lock from when its file is complete until after the
        // rename. Before, Windows refuses the lock (the file is open without sharing); on
        // POSIX the file goes and its writer starts over with a new one.
        platform::FileLock abandoned;
        if (abandoned.try_lock_existing(entry.path()) != platform::FileLock::Result::acquired) continue;
        std::error_code remove_error;
        if (fs::remove(entry.path(), remove_error)) {
            ++removed;
            log_message(LogLevel::INFO, "已删除中断的写入留下的临时文件：" + path_to_utf8(entry.path()));
        }
    }
    return removed;
}

SmallFileRead read_small_file(const fs::path& file) {
    SmallFileRead r;
    r.identity = platform::file_identity(file);
    platform::WholeFileRead whole = platform::read_whole_file(file, kLargestSmallFile);
    // Nothing there (or gone since a writer renamed it away, a lock was let go): no damage.
    if (whole.error == std::errc::no_such_file_or_directory || whole.error == std::errc::not_a_directory) {
        return SmallFileRead{};
    }
    r.found = true;
    if (whole.link) {
        r.problem = "是链接";
        return r;
    }
    if (whole.not_regular) {
        r.problem = "不是普通文件";
        return r;
    }
    if (!whole.opened) {
        r.problem = "无法读取：" + reason_of(whole.error);
        return r;
    }
    if (whole.too_large) {
        r.problem = "文件过大";
        return r;
    }
    if (whole.error) {
        r.problem = "读取出错";
        return r;
    }
    r.bytes = std::move(whole.bytes);
    r.read = true;
    r.shared = whole.shared;
    return r;
}

fs::path set_aside_damaged_file(const fs::path& file, const SmallFileRead& read, const std::string& problem,
                                std::string* why_not) {
    // Replaced by a writer since it was read: the file there now is not the damaged one.
    if (platform::file_identity(file) != read.identity) {
        if (why_not != nullptr) *why_not = "无法移开 " + path_to_utf8(file) + "：读取后已被替换";
        return {};
    }
    const MovedAside moved = move_damaged_aside(file);
    const std::error_code& ec = moved.error;
    const std::string what = "状态文件损坏（" + problem + "）：" + path_to_utf8(file);
    std::lock_guard lock(stuck_mutex);
    if (!ec) {
        stuck_files.erase(file);
        log_message(LogLevel::WARN, what + "，已改名为 " + path_to_utf8(moved.aside.filename()) + "，将重新生成");
        return moved.aside;
    }
    if (why_not != nullptr) *why_not = "无法移开 " + path_to_utf8(file) + "：" + reason_of(ec);
    if (stuck_files.insert(file).second) {
        log_message(LogLevel::WARN, what + "，无法移开（" + reason_of(ec) + "），按不存在处理");
    }
    return {};
}

OwnFileRead read_or_set_aside(const fs::path& file) {
    SmallFileRead read = read_small_file(file);
    if (read.read && !read.shared) return {std::move(read.bytes), {}, {}};
    if (!read.found) return {};
    OwnFileRead own;
    own.set_aside = set_aside_damaged_file(file, read, read.shared ? "是硬链接" : read.problem, &own.not_set_aside);
    return own;
}

StateFileRead read_state_file(const fs::path& file, const std::function<bool(const json& object)>& members) {
    StateFileRead result;
    const SmallFileRead read = read_small_file(file);
    result.found = read.found;
    if (!read.found) return result;
    std::string problem = read.problem;
    if (read.read) {
        const json value = json::parse(read.bytes, nullptr, false);
        if (value.is_discarded()) {
            problem = read.bytes.empty() ? "文件为空" : "不是完整的 UTF-8 JSON";
        } else if (!value.is_object()) {
            problem = "不是 JSON 对象";
        } else {
            try {
                if (members(value)) {
                    result.read = true;
                    return result;
                }
                problem = "内容不完整";
            } catch (const json::exception&) {
                problem = "成员类型不符";
            }
        }
    }
    result.set_aside = set_aside_damaged_file(file, read, problem);
    return result;
}

}  // namespace vantri

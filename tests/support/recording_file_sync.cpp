#include "support/recording_file_sync.h"

namespace vantri::test {

namespace fs = std::filesystem;

RecordingFileSync::RecordingFileSync(std::function<std::string(const FileSyncCall&)> before)
    : before_(std::move(before)) {
    platform::set_file_sync(this);
}

RecordingFileSync::~RecordingFileSync() { platform::set_file_sync(nullptr); }

std::vector<FileSyncCall> RecordingFileSync::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingFileSync::record(FileSyncCall call) {
    if (before_) call.seen = before_(call);
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void RecordingFileSync::fail_flushes_in(const fs::path& dir, std::errc error) {
    std::lock_guard lock(mutex_);
    failing_dir_ = dir;
    flush_error_ = error;
}

std::error_code RecordingFileSync::flush_fault(const fs::path& path, const fs::path& dir) const {
    std::lock_guard lock(mutex_);
    if (failing_dir_.empty() || (path != failing_dir_ && dir != failing_dir_)) return {};
    return std::make_error_code(flush_error_);
}

std::error_code RecordingFileSync::flush_file(const fs::path& file) {
    record({"flush_file", file, {}, {}});
    if (const std::error_code fault = flush_fault(file, platform::folder_of(file))) return fault;
    return platform::system_file_sync().flush_file(file);
}

std::error_code RecordingFileSync::flush_directory(const fs::path& dir) {
    record({"flush_directory", dir, {}, {}});
    if (const std::error_code fault = flush_fault(dir, dir)) return fault;
    return platform::system_file_sync().flush_directory(dir);
}

void RecordingFileSync::fail_renames_over(const fs::path& to, std::errc error, int times) {
    std::lock_guard lock(mutex_);
    failing_target_ = to;
    target_error_ = error;
    target_failures_ = times;
}

void RecordingFileSync::fail_flushes_after_renames_over(const fs::path& to, std::errc error) {
    std::lock_guard lock(mutex_);
    flush_failing_target_ = to;
    after_rename_error_ = error;
}

std::error_code RecordingFileSync::rename_over(const fs::path& from, const fs::path& to, bool& renamed) {
    record({"rename_over", from, to, {}});
    renamed = false;
    if (const int error = rename_error_.load()) return std::make_error_code(static_cast<std::errc>(error));
    std::error_code after_rename;
    {
        std::lock_guard lock(mutex_);
        if (target_failures_ != 0 && to == failing_target_) {
            if (target_failures_ > 0) --target_failures_;
            return std::make_error_code(target_error_);
        }
        if (!flush_failing_target_.empty() && to == flush_failing_target_) {
            after_rename = std::make_error_code(after_rename_error_);
        }
    }
    const std::error_code error = platform::system_file_sync().rename_over(from, to, renamed);
    return error || !renamed ? error : after_rename;
}

}  // namespace vantri::test

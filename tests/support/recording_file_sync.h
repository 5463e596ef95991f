// RecordingFileSync: the platform's file sync (platform/file_sync.h) as a test watches it.
// While it lives it is the one in use; every call is recorded in order, `before` (when
// given) looks at the files at the moment of the call, and then the system's call runs,
// unless the test made that operation fail (fail_renames, fail_flushes_in).
#pragma once

#include "platform/file_sync.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantri::test {

struct FileSyncCall {
    std::string op;  // "flush_file", "flush_directory" or "rename_over"
    std::filesystem::path path;  // the file or folder; for rename_over the source
    std::filesystem::path to;    // rename_over's target
    std::string seen;            // what `before` returned
};

class RecordingFileSync final : public platform::FileSync {
public:
    explicit RecordingFileSync(std::function<std::string(const FileSyncCall&)> before = {});
    ~RecordingFileSync() override;
    RecordingFileSync(const RecordingFileSync&) = delete;
    RecordingFileSync& operator=(const RecordingFileSync&) = delete;

    std::vector<FileSyncCall> calls() const;
    // Each rename_over from now on fails with `error` without renaming.
    void fail_renames(std::errc error) { rename_error_ = static_cast<int>(error); }
    // The next `times` renames over `to` fail with `error` without renaming (every one from
    // now on when `times` is negative); the other renames run.
    void fail_renames_over(const std::filesystem::path& to, std::errc error, int times = -1);
    // Each rename over `to` from now on is done, and then reported as failed with `error`
    // (renamed), as a folder flush that fails after the rename leaves it.
    void fail_flushes_after_renames_over(const std::filesystem::path& to, std::errc error);
    // Each flush of `dir` or of a file directly in it from now on fails with `error`.
    void fail_flushes_in(const std::filesystem::path& dir, std::errc error);

    std::error_code flush_file(const std::filesystem::path& file) override;
    std::error_code flush_directory(const std::filesystem::path& dir) override;
    using platform::FileSync::rename_over;
    std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool& renamed) override;

private:
    void record(FileSyncCall call);

    std::function<std::string(const FileSyncCall&)> before_;
    // The error the flush of `path` is made to fail with, or none.
    std::error_code flush_fault(const std::filesystem::path& path, const std::filesystem::path& dir) const;

    std::atomic<int> rename_error_{0};
    std::filesystem::path failing_target_;  // guarded by mutex_
    std::errc target_error_{};
    int target_failures_ = 0;
    mutable std::mutex mutex_;
    std::vector<FileSyncCall> calls_;
    std::filesystem::path flush_failing_target_;  // guarded by mutex_
    std::errc after_rename_error_{};
    std::filesystem::path failing_dir_;  // guarded by mutex_
    std::errc flush_error_{};
};

}  // namespace vantri::test

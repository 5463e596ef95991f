// What the process tests of backups cut short read of a sandbox's backup directory: its
// files, the file the backup lock's holder says it is writing, and the status file; and
// today's daily backup recorded beforehand, so that a server started on the large database
// runs only the backups a test asks for.
#pragma once

#include "core/text/time_text.h"
#include "maintenance/backup/backup_status.h"
#include "support/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantri::test {

// Long enough for a backup of the large file, however slow the machine.
inline constexpr std::chrono::minutes kBackupLimit{10};

class BackupWatch {
public:
    explicit BackupWatch(std::filesystem::path dir) : dir_(std::move(dir)) {}

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path lock() const { return dir_ / ".backup.lock"; }

    // The names of the directory's entries, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Those that end with `ending`.
    std::vector<std::string> files_ending(std::string_view ending) const {
        std::vector<std::string> names = files();
        std::erase_if(names, [&](const std::string& name) { return !name.ends_with(ending); });
        return names;
    }

    // Whether an entry's name holds `part` (a backup's tag while its copy is written).
    bool has_file_with(std::string_view part) const {
        const std::vector<std::string> names = files();
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return name.find(part) != std::string::npos; });
    }

    // The file the lock's holder says it is writing; empty while it names none.
    std::string file_being_written() const {
        try {
            const auto holder = nlohmann::json::parse(read_file(lock() / "holder.json"));
            return holder.value("file", std::string());
        } catch (const std::exception&) {
            return {};
        }
    }

    bool backed_up_today() const { return read_backup_status(dir_).last_success_at.starts_with(today_text()); }

    // Records a daily backup made today at midnight, so that none is due.
    void record_daily_backup_today() const {
        std::filesystem::create_directories(dir_);
        BackupStatus status;
        status.last_success_at = today_text() + " 00:00:00";
        status.last_success_file = kRecordedDaily;
        status.last_success_bytes = 1;
        write_backup_status(dir_, status);
    }

    static constexpr std::string_view kRecordedDaily = "app-recorded-daily.db";

private:
    std::filesystem::path dir_;
};

}  // namespace vantri::test

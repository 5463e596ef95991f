/*
 * Makes, reads or replaces the key file of a data folder, and keeps a process-wide set of the key
 * files made here. request_journal_key tries to create the file first and reads what stands there
 * only when that fails. journal_key_made_here answers from the set, so it can be true only after
 * request_journal_key has run for that folder.
 */
#include "http/journal_key.h"

#include "core/app_error.h"
#include "core/logger.h"
#include "core/state_file.h"
#include "core/text/path_text.h"
#include "core/token.h"
#include "platform/new_private_file.h"
#include "platform/owner_only_file.h"

#include <mutex>
#include <set>
#include <string_view>

namespace vantri {

namespace {

bool is_key_text(std::string_view text) {
    // The match is exact: a trailing newline or an uppercase digit makes the key invalid, and the
    // file is then replaced.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::mutex made_mutex;
std::set<std::filesystem::path> made_files;  // key files this process made; guarded by made_mutex

std::string made_here(const std::filesystem::path& file, std::string key) {
    const std::lock_guard lock(made_mutex);
    made_files.insert(file);
    return key;
}

}  // namespace

std::string fresh_journal_key() { return random_hex(32); }

bool journal_key_made_here(const std::filesystem::path& data_dir) {
    const std::lock_guard lock(made_mutex);
    // Paths compare as written, so the folder must be spelled the same way in both calls.
    return made_files.contains(data_dir / kJournalKeyFileName);
}

std::string request_journal_key(const std::filesystem::path& data_dir) {
    const std::filesystem::path file = data_dir / kJournalKeyFileName;
    std::string key = fresh_journal_key();
    const platform::NewPrivateFile made = platform::create_new_private_file(file);
    if (made.result == platform::NewFileResult::created) {
        made.file->stream() << key;
        // When the close fails, the same key goes through the replacing write below.
        if (made.file->close()) return made_here(file, key);
    } else {
        // Something stands there (a folder may refuse the new file rather than be named taken).
        const OwnFileRead read = read_or_set_aside(file);
        if (read.bytes && is_key_text(*read.bytes)) return *read.bytes;
    }
    log_message(LogLevel::WARN, "请求日志密钥文件无效，已换用新密钥: " + path_to_utf8(file));
    const platform::PrivateFileWrite written = platform::write_private_file(file, key);
    if (!written.written) {
        throw AppError("JOURNAL_KEY", "请求日志密钥文件无法写入: " + path_to_utf8(file) + "（" +
                                          written.error.message() + "）");
    }
    return made_here(file, key);
}

}  // namespace vantri

#include "http/journal_key.h"

#include "core/app_error.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "platform/new_private_file.h"
#include "platform/owner_only_file.h"
#include "platform/secure_random.h"
#include "platform/whole_file_read.h"

#include <optional>

namespace vantri {

namespace {

constexpr std::size_t kKeyBytes = 32;

std::string hex_of(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::optional<std::string> bytes_of(std::string_view hex) {
    if (hex.size() != 2 * kKeyBytes) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace

std::string fresh_journal_key() {
    std::string key(kKeyBytes, '\0');
    platform::fill_secure_random(key.data(), key.size());
    return key;
}

std::string request_journal_key(const std::filesystem::path& data_dir) {
    const std::filesystem::path file = data_dir / kJournalKeyFileName;
    std::string key = fresh_journal_key();
    const platform::NewPrivateFile made = platform::create_new_private_file(file);
    if (made.result == platform::NewFileResult::created) {
        made.file->stream() << hex_of(key);
        if (made.file->close()) return key;
    } else if (made.result == platform::NewFileResult::name_taken) {
        const platform::WholeFileRead read = platform::read_whole_file(file, 4 * kKeyBytes);
        if (const std::optional<std::string> kept = read.opened ? bytes_of(read.bytes) : std::nullopt) return *kept;
    }
    log_message(LogLevel::WARN, "请求日志密钥文件无效，已换用新密钥: " + path_to_utf8(file));
    const platform::PrivateFileWrite written = platform::write_private_file(file, hex_of(key));
    if (!written.written) {
        throw AppError("JOURNAL_KEY", "请求日志密钥文件无法写入: " + path_to_utf8(file) + "（" +
                                          written.error.message() + "）");
    }
    return key;
}

}  // namespace vantri

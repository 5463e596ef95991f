/*
 * Issues the stop token and accepts it once. write_file resets the state, writes a fresh random
 * token and only then keeps it in memory; consume compares a presented value with that copy, not
 * with the file. One mutex covers both, so neither sees the other half done.
 */
#include "http/shutdown_token.h"

#include "core/logger.h"
#include "core/state_file.h"
#include "core/text/path_text.h"
#include "core/token.h"
#include "platform/owner_only_file.h"

namespace vantri {

namespace {

std::string failure_text(std::string_view what, const std::filesystem::path& file, const std::error_code& ec) {
    return std::string(what) + path_to_utf8(file) + "（" + ec.message() + "）";
}

}  // namespace

bool ShutdownToken::write_file(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    token_.clear();
    file_.clear();
    consumed_ = false;
    std::string token = random_hex(32);
    platform::PrivateFileWrite result = platform::write_private_file(file, token);
    // Anything in the file's place that is not a regular file of its own is set aside, never
    // written through, and the file made anew.
    if (!result.written && !read_or_set_aside(file).set_aside.empty()) result = platform::write_private_file(file, token);
    if (!result.written) return false;
    if (result.narrow_error) {
        log_message(LogLevel::WARN, failure_text("关闭令牌文件权限收紧失败: ", file, result.narrow_error));
    }
    token_ = std::move(token);
    file_ = file;
    return true;
}

bool ShutdownToken::consume(std::string_view presented) {
    std::lock_guard lock(mutex_);
    // An empty token_ means none is live, so an empty header value must not match it.
    if (consumed_ || token_.empty() || presented.empty()) return false;
    if (!constant_time_equals(presented, token_)) return false;
    // Spent before the file is removed, so a failed removal is only logged and the token still
    // cannot be used again.
    consumed_ = true;
    token_.clear();
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    if (ec) log_message(LogLevel::WARN, failure_text("关闭令牌文件删除失败: ", file_, ec));
    return true;
}

}  // namespace vantri

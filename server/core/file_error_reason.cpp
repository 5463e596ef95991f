/*
 * Finds the reason by going from the specific to the general: the platform's own checks, then the
 * portable condition, then the system's message, then the bare number.
 */
#include "core/file_error_reason.h"

#include "platform/disk_space.h"
#include "platform/file_copy.h"

namespace vantri {

std::string file_error_reason(const std::error_code& error) {
    // Asked before the switch, which would otherwise settle the code by its broader portable
    // condition.
    if (platform::held_by_another_program(error)) return std::string(kHeldFileReason);
    if (error.category() == std::system_category() && platform::is_no_space_error(error.value())) {
        return std::string(kNoSpaceReason);
    }
    const std::error_condition condition = error.default_error_condition();
    // A code with no portable equivalent keeps its own category here, and its number must not be
    // read as a std::errc value.
    if (condition.category() == std::generic_category()) {
        switch (static_cast<std::errc>(condition.value())) {
            case std::errc::permission_denied:
            case std::errc::operation_not_permitted:
                return "没有权限";
            case std::errc::not_a_directory:
                return "路径上有同名文件，不是目录";
            case std::errc::is_a_directory:
                return "路径上有同名目录，不是文件";
            case std::errc::file_exists:
                return "已有同名文件";
            case std::errc::no_space_on_device:
                return std::string(kNoSpaceReason);
            case std::errc::read_only_file_system:
                return "磁盘只读";
            case std::errc::io_error:
                return "磁盘读写出错";
            case std::errc::filename_too_long:
                return "路径过长";
            case std::errc::no_such_file_or_directory:
                return "路径不存在";
            case std::errc::too_many_symbolic_link_levels:
                return "符号链接层数过多";
            default:
                break;
        }
    }
    const std::string text = error.message();
    // The number stands in for an empty message, so the result has text either way.
    return text.empty() ? "错误码 " + std::to_string(error.value()) : text;
}

}  // namespace vantri

#include "platform/process_start_texts.h"

namespace vantri::platform {

bool refuse_start(const std::string& program, const std::atomic<bool>* cancel, ProcessResult& result) {
    if (program.empty()) {
        result.error = "程序路径为空";
        return true;
    }
    if (cancel != nullptr && cancel->load()) {
        result.canceled = true;
        result.error = "已取消";
        return true;
    }
    return false;
}

std::string start_failure_text(int error_number) {
    std::string text = "无法启动程序（系统错误 " + std::to_string(error_number);
    const std::string system_text = system_error_text(error_number);
    if (!system_text.empty()) text += "：" + system_text;
    return text + "）";
}

}  // namespace vantri::platform

#include "maintenance/apply_script.h"

#include "core/logger.h"
#include "core/path_text.h"

#include <fstream>

namespace vantri {

namespace fs = std::filesystem;

PackageResult start_apply_script(const fs::path& payload, ApplyPlan plan, const fs::path& script_dir) {
    PackageResult r;
    r.path = payload;
    r.mode = "replace";
    if (plan.log_path.empty()) plan.log_path = script_dir / "update-apply.log";
    const std::string text = build_apply_script(plan, payload);
    if (text.empty()) {
        r.fail("UPDATE_APPLY_UNSUPPORTED", "无法生成替换脚本：程序路径或启动参数包含不支持的字符");
        log_message(LogLevel::WARN, "更新替换脚本生成失败：" + r.message);
        return r;
    }
    std::error_code ec;
    fs::create_directories(script_dir, ec);
    if (ec) return r.fail("UPDATE_APPLY_FAILED", "无法创建替换目录：" + ec.message());
    const fs::path script = script_dir / kApplyScriptName;
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return r.fail("UPDATE_APPLY_FAILED", "无法写入替换脚本：" + path_to_utf8(script));
    }
    std::string error;
    if (!start_script_detached(script, error)) {
        r.fail("UPDATE_APPLY_FAILED", "无法启动替换脚本：" + error);
        log_message(LogLevel::WARN, "更新替换脚本启动失败：" + r.message);
        return r;
    }
    r.ok = true;
    r.message = "已准备替换：服务将退出，随后自动替换程序并重启";
    log_message(LogLevel::INFO, "更新：替换脚本已启动 " + path_to_utf8(script));
    return r;
}

}  // namespace vantri

/*
 * Turns an update plan into a script file and starts it, so that the program is replaced once the
 * plan's process has ended. start_apply_script settles the log path, has build_apply_script fill
 * in the other defaults and refuse unsafe values, then writes the text and launches it. The
 * platform's parts supply the quoting, the refused characters, the script's text and the launch.
 * An empty text means refusal, and failures go back in the PackageResult.
 */
#include "maintenance/apply_script.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/apply_script_parts.h"
#include "platform/process_info.h"

#include <fstream>

namespace vantri {

namespace fs = std::filesystem;
namespace parts = apply_script_parts;

bool is_script_safe(const std::string& text) {
    return text.find_first_of(parts::kUnsafeCharacters) == std::string::npos;
}

bool join_script_arguments(const std::vector<std::string>& arguments, std::string& joined) {
    joined.clear();
    for (const std::string& argument : arguments) {
        if (!is_script_safe(argument)) {
            joined.clear();
            return false;
        }
        // Quoting adds at least its two quote characters, so joined is empty here just before the
        // first argument; an empty argument still gets its place and its space.
        if (!joined.empty()) joined += ' ';
        joined += parts::quoted(argument);
    }
    return true;
}

std::string build_apply_script(const ApplyPlan& plan, const fs::path& payload) {
    if (plan.program.empty() || payload.empty()) return {};
    parts::ScriptValues values;
    values.pid = plan.pid >= 1 ? plan.pid : static_cast<std::int64_t>(platform::current_process_id());
    const fs::path working_dir = plan.working_dir.empty() ? plan.program.parent_path() : plan.working_dir;
    values.exe = path_to_utf8(plan.program);
    values.payload = path_to_utf8(payload);
    values.log = path_to_utf8(plan.log_path.empty() ? working_dir / "update-apply.log" : plan.log_path);
    values.working_dir = path_to_utf8(working_dir);
    for (const std::string* value : {&values.exe, &values.payload, &values.log, &values.working_dir}) {
        if (!is_script_safe(*value)) return {};
    }
    if (!join_script_arguments(plan.arguments, values.arguments)) return {};
    return parts::script_text(plan, values);
}

PackageResult start_apply_script(const fs::path& payload, ApplyPlan plan, const fs::path& script_dir) {
    PackageResult r;
    r.path = payload;
    r.mode = "replace";
    if (plan.log_path.empty()) plan.log_path = script_dir / "update-apply.log";
    // The text is built before anything touches the disk, so a refused plan leaves no folder or
    // file.
    const std::string text = build_apply_script(plan, payload);
    if (text.empty()) {
        r.fail("UPDATE_APPLY_UNSUPPORTED", "无法生成替换脚本：程序路径或启动参数包含不支持的字符");
        log_message(LogLevel::WARN, "更新替换脚本生成失败：" + r.message);
        return r;
    }
    std::error_code ec;
    fs::create_directories(script_dir, ec);
    if (ec) return r.fail("UPDATE_APPLY_FAILED", "无法创建替换目录：" + ec.message());
    const fs::path script = script_dir / parts::kScriptName;
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered text may reach the disk as late as the close, so the stream is tested after it;
        // the file is also closed before the script starts.
        out.close();
        if (!out) return r.fail("UPDATE_APPLY_FAILED", "无法写入替换脚本：" + path_to_utf8(script));
    }
    std::string error;
    if (!parts::start_detached(script, error)) {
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

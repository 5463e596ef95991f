/*
 * Builds what is reported when a child is refused or fails to start, and works out the environment
 * such a child gets. The environment is a filter followed by an append: entries whose name matches
 * a change are dropped, then the changes that carry a value are added as new entries. Name
 * matching is one helper's job, so exact names and wildcard prefixes follow the same case rule.
 */
#include "platform/process_start_texts.h"

#include <algorithm>

namespace vantri::platform {

namespace {

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    const auto fold = [ignore_case](char c) {
        return ignore_case && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

bool changed(std::string_view name, const EnvironmentChanges& changes, bool ignore_case) {
    return std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
        std::string_view changed_name = change.first;
        // A trailing "*" makes the change a prefix: "APP_*" matches "APP_" and "APP_HOME", and a
        // lone "*" matches every name.
        if (changed_name.ends_with('*')) {
            changed_name.remove_suffix(1);
            return name.size() >= changed_name.size() &&
                   same_name(name.substr(0, changed_name.size()), changed_name, ignore_case);
        }
        return same_name(name, changed_name, ignore_case);
    });
}

}  // namespace

bool refuse_start(const std::string& program, const std::atomic<bool>* cancel, ProcessResult& result) {
    // Tested before the cancel flag, so an empty program is reported as an error without the
    // cancel mark even when both hold.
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

std::vector<std::string> changed_environment(const std::vector<std::string>& current,
                                             const EnvironmentChanges& changes, bool ignore_case) {
    std::vector<std::string> entries;
    for (const std::string& entry : current) {
        // From 1: Windows' per-drive entries ("=C:=C:\dir") begin with "=".
        const std::string_view name = std::string_view(entry).substr(0, entry.find('=', 1));
        if (!changed(name, changes, ignore_case)) entries.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        // An empty value means removal only, and a wildcard can only remove, as it names no single
        // variable to set.
        if (!name.ends_with('*') && !value.empty()) entries.push_back(name + "=" + value);
    }
    return entries;
}

}  // namespace vantri::platform

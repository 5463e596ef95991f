/*
 * Reads a configuration file line by line into an AppConfig. load_config removes comments and
 * outer blanks, remembers the current section and hands each key with its raw value text, quotes
 * included, to apply_config_key, which picks the parser and the field by the full name
 * "section.key". Problems leave through exceptions, so a caller gets a completely read AppConfig
 * or none. Fields whose key does not appear stay without a value.
 */
#include "app/config.h"

#include "core/app_error.h"
#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "core/version.h"

#include <fstream>
#include <initializer_list>

namespace vantri {

namespace {

// The line up to the first "#" that stands outside a double-quoted string.
std::string_view strip_comment(std::string_view line) {
    // Tracks quotes so that a "#" inside a value survives: dir = "a#b" # note is cut only before
    // the second "#".
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not end the string and expose
                // a later "#" as a comment.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

// Matches exactly, so [Server] is refused. A new section also needs branches in apply_config_key
// and a place in the message of load_config that lists the sections.
bool is_known_section(std::string_view name) {
    for (std::string_view known : {"server", "storage", "log", "sales", "update"}) {
        if (name == known) return true;
    }
    return false;
}

// An empty pair of quotes is a valid string to parse_config_string, so keys that need content come
// through here.
std::string non_empty_string(std::string_view raw, const ConfigPosition& at, std::string_view empty_reason) {
    std::string value = parse_config_string(raw, at);
    if (value.empty()) config_error(at, empty_reason);
    return value;
}

// One of the given words in any ASCII letter case, returned lower-cased.
std::string keyword(std::string_view raw, const ConfigPosition& at, std::initializer_list<std::string_view> words,
                    std::string_view reason) {
    // Only the input is lowered, so the words passed in must be lower case already: "WARN" matches
    // warn.
    std::string value = ascii_lower(parse_config_string(raw, at));
    for (std::string_view word : words) {
        if (value == word) return value;
    }
    config_error(at, reason);
}

int int_in_range(std::string_view raw, const ConfigPosition& at, long long low, long long high,
                 std::string_view reason) {
    const long long value = parse_config_int(raw, at);
    // Compared as long long before narrowing, so 4294967297 is refused instead of turning into 1.
    // Both bounds are allowed values and must fit an int.
    if (value < low || value > high) config_error(at, reason);
    return static_cast<int>(value);
}

}  // namespace

void config_error(const ConfigPosition& at, std::string_view reason) {
    std::string message = path_to_utf8(at.file);
    message += " 第 ";
    message += std::to_string(at.line);
    message += " 行：";
    message += reason;
    throw AppError("INVALID_CONFIG", std::move(message));
}

std::string parse_config_string(std::string_view raw, const ConfigPosition& at) {
    // The size test comes first because front and back need a non-empty text, and because a single
    // quote character would otherwise count as both opening and closing.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') config_error(at, "字符串需要用双引号包裹");
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    std::string value;
    value.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c != '\\') {
            value += c;
            continue;
        }
        // Reached by "abc\", where the last quote passes the test above but the text inside ends
        // in a lone backslash.
        if (i + 1 >= inner.size()) config_error(at, "字符串以未完成的转义结尾");
        // Consumes the character after the backslash, so \\n gives a backslash and the letter n,
        // not a line break. A Windows path therefore needs doubled backslashes: "C:\data" stops at
        // \d.
        const char next = inner[++i];
        switch (next) {
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            default: config_error(at, std::string("不支持的转义：\\") + next);
        }
    }
    return value;
}

long long parse_config_int(std::string_view raw, const ConfigPosition& at) {
    if (raw.empty()) config_error(at, "缺少数值");
    const std::optional<long long> value = leading_integer<long long>(raw, AfterNumber::nothing);
    if (!value) config_error(at, "不是合法整数：" + std::string(raw));
    return *value;
}

// Exact and unquoted: True and "true" in quotes are both refused, unlike the words read by
// keyword, which are quoted and ignore case.
bool parse_config_bool(std::string_view raw, const ConfigPosition& at) {
    if (raw == "true") return true;
    if (raw == "false") return false;
    config_error(at, "布尔值只能是 true 或 false：" + std::string(raw));
}

// Each value is parsed and checked before its field is assigned, so a throw leaves that field as
// it was, though the key already stands in seen.
void apply_config_key(AppConfig& c, std::string_view section, std::string_view key, std::string_view raw,
                      const ConfigPosition& at, std::set<std::string, std::less<>>& seen) {
    const std::string full = std::string(section) + "." + std::string(key);
    // The full name is the key of the set, so a section opened twice still cannot set server.port
    // twice, while equal key names in different sections do not collide.
    if (!seen.insert(full).second) config_error(at, "重复的配置项：" + full);

    if (full == "server.listen") {
        c.server_listen = non_empty_string(raw, at, "server.listen 不能为空");
    } else if (full == "server.port") {
        c.server_port = int_in_range(raw, at, 1, 65535, "server.port 应在 1–65535 之间");
    } else if (full == "storage.data_dir") {
        c.storage_data_dir = non_empty_string(raw, at, "storage.data_dir 不能为空");
    } else if (full == "storage.backup_dir") {
        // May be empty: "" stores an empty text, which differs from the key being absent.
        c.storage_backup_dir = parse_config_string(raw, at);
    } else if (full == "log.level") {
        c.log_level = keyword(raw, at, {"debug", "info", "warn", "error"}, "log.level 只能是 debug / info / warn / error");
    } else if (full == "log.dir") {
        c.log_dir = non_empty_string(raw, at, "log.dir 不能为空");
    } else if (full == "sales.credit_limit_mode") {
        c.sales_credit_limit_mode =
            keyword(raw, at, {"warn", "reject"}, "sales.credit_limit_mode 只能是 warn / reject");
    } else if (full == "update.manifest_file") {
        c.update_manifest_file = non_empty_string(raw, at, "update.manifest_file 不能为空");
    } else if (full == "update.manifest_url") {
        // Held in a local until the prefix check passes; the check is case-sensitive.
        std::string url = non_empty_string(raw, at, "update.manifest_url 不能为空");
        if (!url.starts_with("https://")) config_error(at, "update.manifest_url 必须以 https:// 开头");
        c.update_manifest_url = std::move(url);
    } else if (full == "update.channel") {
        c.update_channel = keyword(raw, at, {"stable", "beta"}, "update.channel 只能是 stable / beta");
    } else if (full == "update.min_supported_version") {
        std::string version = parse_config_string(raw, at);
        // The parsed version serves only as a check; the text is what gets stored.
        if (!parse_version(version)) config_error(at, "update.min_supported_version 必须形如 1.2.3");
        c.update_min_supported_version = std::move(version);
    } else if (full == "update.rollout_percent") {
        c.update_rollout_percent = int_in_range(raw, at, 1, 100, "update.rollout_percent 应在 1–100 之间");
    } else if (full == "update.public_key_file") {
        c.update_public_key_file = parse_config_string(raw, at);
    } else if (full == "update.verifier_python") {
        c.update_verifier_python = parse_config_string(raw, at);
    } else if (full == "update.verifier_script") {
        c.update_verifier_script = parse_config_string(raw, at);
    } else if (full == "update.auto_check") {
        c.update_auto_check = parse_config_bool(raw, at);
    } else if (full == "update.prefetch") {
        c.update_prefetch = parse_config_bool(raw, at);
    } else {
        config_error(at, "未知配置项：" + full);
    }
}

AppConfig load_config(const std::filesystem::path& file) {
    std::error_code ec;
    std::ifstream in;
    // On some platforms a directory opens as a stream and fails only when read, so it is left
    // unopened and reported below. With the error_code overload a failed query does not throw, and
    // the open decides.
    if (!std::filesystem::is_directory(file, ec)) in.open(file);
    if (!in.is_open()) throw AppError("NOT_FOUND", "无法读取配置文件：" + path_to_utf8(file));

    AppConfig config;
    std::set<std::string, std::less<>> seen;
    std::string section;
    std::string text;
    // The count starts at 1 and also advances on skipped lines, so errors name the line an editor
    // shows.
    for (int number = 1; std::getline(in, text); ++number) {
        const ConfigPosition at{file, number};
        // A view into text, which the next getline overwrites; section is a std::string so that it
        // outlives the line.
        const std::string_view line = trim(strip_comment(text));
        if (line.empty()) continue;
        if (line.front() == '[') {
            // Also catches a line that is just "[", so at least two characters remain and size() -
            // 2 cannot wrap below zero.
            if (line.back() != ']') config_error(at, "段名缺少右方括号");
            const std::string_view name = trim(line.substr(1, line.size() - 2));
            if (!is_known_section(name)) config_error(at, "未知配置段：[" + std::string(name) + "]");
            section = name;
            continue;
        }
        // Splits at the first "=", so a quoted value may contain more of them.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) config_error(at, "配置行缺少 =");
        if (section.empty()) config_error(at, "配置项必须写在 [server]、[storage]、[log]、[sales]、[update] 段内");
        apply_config_key(config, section, trim(line.substr(0, equals)), trim(line.substr(equals + 1)), at, seen);
    }
    // getline ends the loop on a read error as well as at the end of the file; without this test a
    // partly read file would pass as complete.
    if (in.bad()) throw AppError("NOT_FOUND", "无法读取配置文件：" + path_to_utf8(file));
    return config;
}

}  // namespace vantri

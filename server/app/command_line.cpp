/*
 * Turns argv into a CliOptions by looking each argument up in two tables, one for options that
 * stand alone and one for options that take the next argument as their value. A table entry is a
 * small function that writes one field, so the loop in parse_args names no option but "--version".
 * Limits on the port and the preview format are checked after the loop, on the values that remain.
 * usage_text does not read the tables, so a new option has to be added there by hand.
 */
#include "app/command_line.h"

#include "core/app_error.h"
#include "core/product.h"
#include "core/text/ascii_text.h"
#include "core/text/path_text.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace vantri {

namespace {

[[noreturn]] void bad_argument(std::string message) { throw AppError("BAD_ARGUMENT", std::move(message)); }

// A base-10 int as strtol reads it (leading blanks, optional sign, digits), the whole
// text consumed.
std::optional<int> read_port_number(const std::string& text) {
    return leading_integer<int>(text, AfterNumber::nothing);
}

// std::exit does not unwind the stack, so the locals of parse_args and its callers are not
// destroyed.
[[noreturn]] void print_version_and_exit() {
    std::fwrite(kProductVersion.data(), 1, kProductVersion.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::exit(0);
}

using FlagSetter = std::function<void(CliOptions&)>;
using ValueSetter = std::function<void(CliOptions&, const std::string&)>;

// The map is a function-local static, so the separate calls for find and end in parse_args refer
// to one object and their iterators may be compared.
const std::map<std::string, FlagSetter, std::less<>>& flag_options() {
    static const std::map<std::string, FlagSetter, std::less<>> options = {
        {"--server", [](CliOptions& o) { o.server = true; }},
        {"--backup", [](CliOptions& o) { o.backup = true; }},
        {"--backup-daily", [](CliOptions& o) { o.backup_daily = true; }},
        {"--partner-preview", [](CliOptions& o) { o.partner_preview = true; }},
        {"--help", [](CliOptions& o) { o.help = true; }},
        {"-h", [](CliOptions& o) { o.help = true; }},
    };
    return options;
}

const std::map<std::string, ValueSetter, std::less<>>& value_options() {
    static const std::map<std::string, ValueSetter, std::less<>> options = {
        {"--port",
         [](CliOptions& o, const std::string& v) {
             // Only the form is checked here: "80a" fails at once, while 70000 is stored and fails
             // the range check after the loop.
             auto port = read_port_number(v);
             if (!port) bad_argument("--port 需要 1–65535 的整数，收到: " + v);
             o.port = *port;
         }},
        {"--listen", [](CliOptions& o, const std::string& v) { o.listen = v; }},
        {"--data", [](CliOptions& o, const std::string& v) { o.data = path_from_utf8(v); }},
        {"--config", [](CliOptions& o, const std::string& v) { o.config = path_from_utf8(v); }},
        {"--restore", [](CliOptions& o, const std::string& v) { o.restore = path_from_utf8(v); }},
        {"--set-password", [](CliOptions& o, const std::string& v) { o.set_password = v; }},
        {"--partner-preview-format", [](CliOptions& o, const std::string& v) { o.partner_preview_format = v; }},
    };
    return options;
}

}  // namespace

CliOptions parse_args(int argc, char** argv) {
    CliOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] != nullptr ? argv[i] : "";
        // Acts when the loop reaches it: a bad argument before it still throws, and arguments
        // after it are not looked at.
        if (arg == "--version") print_version_and_exit();
        if (auto flag = flag_options().find(arg); flag != flag_options().end()) {
            flag->second(options);
            continue;
        }
        auto valued = value_options().find(arg);
        // Testing i + 1 before the increment keeps the value's index below argc. An option without
        // its value gets the same message as an unknown one.
        if (valued == value_options().end() || i + 1 >= argc) bad_argument("无法识别的参数: " + arg);
        ++i;
        valued->second(options, argv[i] != nullptr ? argv[i] : "");
    }
    // Setters overwrite, so only the last of repeated options counts: "--port 70000 --port 80"
    // passes.
    if (options.port && (*options.port < 1 || *options.port > 65535)) bad_argument("--port 应在 1–65535 之间");
    // The default "text" passes when the option is absent; the match is exact, so "JSON" is
    // refused.
    const std::string& format = options.partner_preview_format;
    if (format != "text" && format != "json" && format != "csv") {
        bad_argument("--partner-preview-format 只支持 text/json/csv");
    }
    return options;
}

std::string usage_text(std::string_view program) {
    std::string text;
    text += "岚跃进销存 ";
    text += kProductVersion;
    text += "\n\n";
    text += "用法: ";
    text += program;
    text += " [选项]\n\n";
    text +=
        "不带参数启动 = 单机模式（仅监听 127.0.0.1；有 WebView 壳时打开窗口，否则打印浏览器地址）\n"
        "  --server        以网络版启动，默认监听 0.0.0.0\n"
        "  --port <端口>   网络版监听端口，默认 8080\n"
        "  --listen <地址> 网络版监听地址，默认 0.0.0.0\n"
        "  --data <目录>   数据目录，默认为系统应用数据目录\n"
        "  --config <文件> 配置文件；默认依次查找 $VANTRI_CONFIG、<数据目录>/config.toml\n"
        "  --backup        立即生成一次数据库备份并退出\n"
        "  --backup-daily  今天尚未成功备份时生成每日备份并清理旧备份（供定时任务调用）\n"
        "  --restore <文件> 用指定备份覆盖当前数据库并退出（先自动留安全备份）\n"
        "  --set-password <用户名> 用环境变量 VANTRI_PASSWORD 设置该用户口令并退出\n"
        "  --partner-preview 只读预览客户/供应商重复候选并退出\n"
        "  --partner-preview-format <text|json|csv> 预览输出格式，默认 text\n"
        "  --version       输出版本号\n"
        "  --help          输出本帮助\n"
        "\n配置优先级：命令行 > 环境变量 > config.toml > 内置默认。\n";
    return text;
}

}  // namespace vantri

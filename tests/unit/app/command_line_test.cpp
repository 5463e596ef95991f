/*
 * Checks how a command line becomes CliOptions, which errors it gives and what the usage text
 * says. The tests hand over plain lists of arguments; one helper turns such a list into argc and
 * argv, and a second, built on it, turns a refusal into its message so that many bad inputs fit in
 * one table. The version option ends the process, so it is tested in a child process.
 */
#include "app/command_line.h"
#include "core/app_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vantri::AppError;
using vantri::CliOptions;

namespace {

// Takes the list by value because argv needs writable characters. The program name goes in before
// any pointer is taken, since inserting moves the strings and would leave earlier pointers
// dangling. The closing null is not counted in argc, as for a real main.
CliOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vantri-server");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return vantri::parse_args(static_cast<int>(args.size()), argv.data());
}

// The message of the BAD_ARGUMENT error, or "" when parsing succeeds.
std::string error_of(std::vector<std::string> args) {
    // Only AppError is caught; any other exception reaches gtest and fails the test.
    try {
        parse(std::move(args));
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "BAD_ARGUMENT");
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ParseArgs, NoArgumentsGiveStandaloneDefaults) {
    const CliOptions o = parse({});
    EXPECT_FALSE(o.server);
    EXPECT_FALSE(o.port.has_value());
    EXPECT_TRUE(o.listen.empty());
    EXPECT_TRUE(o.data.empty());
    EXPECT_TRUE(o.config.empty());
    EXPECT_FALSE(o.backup || o.backup_daily || o.partner_preview || o.help);
    EXPECT_TRUE(o.restore.empty());
    EXPECT_TRUE(o.set_password.empty());
    EXPECT_EQ(o.partner_preview_format, "text");
}

TEST(ParseArgs, EveryOptionSetsItsField) {
    const CliOptions o = parse({"--server", "--port", "9000", "--listen", "10.0.0.1", "--data", "d", "--config",
                                "c.toml", "--backup", "--backup-daily", "--restore", "b.db", "--set-password",
                                "admin", "--partner-preview", "--partner-preview-format", "csv", "-h"});
    EXPECT_TRUE(o.server);
    // The port is an optional, so an absent value would also fail this comparison.
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.listen, "10.0.0.1");
    EXPECT_EQ(o.data, "d");
    EXPECT_EQ(o.config, "c.toml");
    EXPECT_TRUE(o.backup);
    EXPECT_TRUE(o.backup_daily);
    EXPECT_EQ(o.restore, "b.db");
    EXPECT_EQ(o.set_password, "admin");
    EXPECT_TRUE(o.partner_preview);
    EXPECT_EQ(o.partner_preview_format, "csv");
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(parse({"--help"}).help);
}

// The argument after a value option is consumed without being looked at as an option: --server
// becomes the listen address and leaves server mode off, and --version becomes a data path, or the
// test process would end here.
TEST(ParseArgs, ValueOptionTakesTheNextArgumentWhateverItLooksLike) {
    const CliOptions o = parse({"--listen", "--server"});
    EXPECT_EQ(o.listen, "--server");
    EXPECT_FALSE(o.server);
    EXPECT_EQ(parse({"--data", "--version"}).data, "--version");
}

TEST(ParseArgs, RepeatedOptionKeepsTheLastValue) {
    EXPECT_EQ(parse({"--port", "8080", "--port", "9090"}).port, 9090);
    EXPECT_EQ(parse({"--data", "a", "--data", "b"}).data, "b");
}

// A leading blank or plus sign is accepted, and both ends of the range, 1 and 65535, are valid.
TEST(ParseArgs, PortIsReadLikeStrtol) {
    EXPECT_EQ(parse({"--port", "+80"}).port, 80);
    EXPECT_EQ(parse({"--port", " 80"}).port, 80);
    EXPECT_EQ(parse({"--port", "65535"}).port, 65535);
    EXPECT_EQ(parse({"--port", "1"}).port, 1);
}

// A port that reads as an int but lies outside 1–65535, such as 70000, gets the range message;
// text left over, as in "80x", or a number past int, as 2147483648 is by one, gets the integer
// message. A value option with nothing after it counts as unrecognized. Parsing goes left to right
// and the first error wins: --bogus is refused before --version can end the process, while --help
// does not stop a later bad port from being found.
TEST(ParseArgs, BadArgumentsAreRefusedWithTheirMessage) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--port", "0"}, "--port 应在 1–65535 之间"},
        {{"--port", "-5"}, "--port 应在 1–65535 之间"},
        {{"--port", "70000"}, "--port 应在 1–65535 之间"},
        {{"--port", "abc"}, "--port 需要 1–65535 的整数，收到: abc"},
        {{"--port", "80x"}, "--port 需要 1–65535 的整数，收到: 80x"},
        {{"--port", "80 "}, "--port 需要 1–65535 的整数，收到: 80 "},
        {{"--port", ""}, "--port 需要 1–65535 的整数，收到: "},
        {{"--port", "99999999999"}, "--port 需要 1–65535 的整数，收到: 99999999999"},
        {{"--port", "2147483648"}, "--port 需要 1–65535 的整数，收到: 2147483648"},
        {{"--port"}, "无法识别的参数: --port"},
        {{"--data"}, "无法识别的参数: --data"},
        {{"--config"}, "无法识别的参数: --config"},
        {{"--listen"}, "无法识别的参数: --listen"},
        {{"--restore"}, "无法识别的参数: --restore"},
        {{"--set-password"}, "无法识别的参数: --set-password"},
        {{"--partner-preview-format"}, "无法识别的参数: --partner-preview-format"},
        {{"--port=8080"}, "无法识别的参数: --port=8080"},
        {{"-p"}, "无法识别的参数: -p"},
        {{"--SERVER"}, "无法识别的参数: --SERVER"},
        {{"somefile"}, "无法识别的参数: somefile"},
        {{"--bogus", "--version"}, "无法识别的参数: --bogus"},
        {{"--help", "--port", "0"}, "--port 应在 1–65535 之间"},
        {{"--partner-preview-format", "JSON"}, "--partner-preview-format 只支持 text/json/csv"},
        {{"--partner-preview-format", ""}, "--partner-preview-format 只支持 text/json/csv"},
        {{"--port", "0", "--partner-preview-format", "xml"}, "--port 应在 1–65535 之间"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        // The joined arguments name the failing row, with brackets so that empty texts and blanks
        // can be seen.
        EXPECT_EQ(error_of(c.args), c.message) << joined;
    }
}

TEST(ParseArgs, VersionEndsTheProcessBeforeLaterArgumentsAreSeen) {
    // Reaching --bogus would throw instead of exiting with 0, and --help in front does not keep
    // --version from acting.
    EXPECT_EXIT(parse({"--help", "--version", "--bogus"}), testing::ExitedWithCode(0), "");
}

TEST(UsageText, NamesTheProgramAndEndsWithThePrecedenceLine) {
    const std::string text = vantri::usage_text("./vantri-server");
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("岚跃进销存 1.0.2\n\n用法: ./vantri-server [选项]\n\n不带参数启动 = 单机模式", 0), 0u);
    EXPECT_NE(text.find("\n  --restore <文件> 用指定备份覆盖当前数据库并退出（先自动留安全备份）\n"), std::string::npos);
    EXPECT_NE(text.find("\n  --partner-preview-format <text|json|csv> 预览输出格式，默认 text\n"), std::string::npos);
    EXPECT_EQ(text.find("-h "), std::string::npos);
    const std::string last = "\n\n配置优先级：命令行 > 环境变量 > config.toml > 内置默认。\n";
    // Must hold before the next line, where a shorter text would make the subtraction wrap around.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

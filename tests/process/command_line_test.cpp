// The command line as a user meets it: version, help and argument errors.
#include "serving.h"
#include "support/build_paths.h"

#include <gmock/gmock.h>

using namespace vantri::test;
using testing::HasSubstr;
using testing::StartsWith;

// run_raw hands over just the arguments listed, so no data directory is named, and the exact match
// on stdout rules out a banner around the number.
TEST(CommandLine, VersionPrintsTheVersionAndExitsZero) {
    ServerSandbox sandbox;
    const auto r = sandbox.run_raw({"--version"});
    EXPECT_EQ(r.status, ExitStatus::with_code(0));
    EXPECT_EQ(r.out, "1.0.2\n");
}

// The bad argument comes first and wins: the empty stdout shows that --version after it printed
// nothing.
TEST(CommandLine, UnknownArgumentBeforeVersionFailsWithExitOne) {
    ServerSandbox sandbox;
    const auto r = sandbox.run_raw({"--bogus", "--version"});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("\n启动失败: 无法识别的参数: --bogus\n"));
    EXPECT_EQ(r.out, "");
}

// Neither path exists, and a missing --config file fails an ordinary start, so exit 0 shows that
// help opens neither.
TEST(CommandLine, HelpPrintsUsageAndCreatesNothing) {
    ServerSandbox sandbox;
    const auto r = sandbox.run_raw({"--help", "--data", "/nonexistent/x", "--config", "/nonexistent/c.toml"});
    EXPECT_EQ(r.status, ExitStatus::with_code(0));
    EXPECT_THAT(r.out, StartsWith("岚跃进销存 1.0.2\n\n用法: " + server_bin() + " [选项]\n"));
    EXPECT_THAT(r.out, testing::EndsWith("\n配置优先级：命令行 > 环境变量 > config.toml > 内置默认。\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.home()));
    EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir()));
}

// Port 0 lies just below the lowest accepted value, 1, and is refused even though --help stands
// before it.
TEST(CommandLine, PortOutOfRangeFailsBeforeAnythingIsCreated) {
    ServerSandbox sandbox;
    const auto r = sandbox.run({"--help", "--port", "0"});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("启动失败: --port 应在 1–65535 之间\n"));
    EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir()));
}

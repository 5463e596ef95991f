// How the configuration file is found and what its errors do to a start.
#include "serving.h"

#include <gmock/gmock.h>

using namespace vantri::test;
using testing::HasSubstr;

namespace {

// A path as a quoted TOML string: a Windows path's backslashes escaped.
std::string toml_string(const std::filesystem::path& path) {
    // A path such as C:\temp becomes "C:\\temp"; with a single backslash TOML would read \t as a
    // tab and the server would get another path.
    std::string quoted = "\"";
    for (const char c : path.string()) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quoted + "\"";
}

// Where the server looks for its data directory when nothing names it: the sandbox's
// local application data folder on Windows, its ~/.local/share elsewhere.
std::filesystem::path default_data_dir(const ServerSandbox& sandbox) {
#ifdef _WIN32
    // at() throws when the sandbox sets no LOCALAPPDATA, so a test fails here instead of going on
    // with a relative path.
    return std::filesystem::path(sandbox.env.at("LOCALAPPDATA")) / "com.kavel.vantri";
#else
    return sandbox.home() / ".local" / "share" / "com.kavel.vantri";
#endif
}

}  // namespace

TEST(ConfigFile, QuotedPortFailsNamingFileAndLine) {
    ServerSandbox sandbox;
    const auto config = sandbox.root() / "bad.toml";
    write_file(config, "[server]\nport = \"8080\"\n");
    const auto r = sandbox.run({"--config", config.string()});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("\n启动失败: " + config.string() + " 第 2 行：不是合法整数：\"8080\"\n"));
    EXPECT_EQ(r.out, "");
}

// A file asked for by name must exist, whether the option or the environment names it; only the
// default place may be empty, as the next test shows.
TEST(ConfigFile, MissingExplicitFileFails) {
    ServerSandbox sandbox;
    const auto missing = sandbox.root() / "missing.toml";
    const auto r = sandbox.run({"--config", missing.string()});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("启动失败: 指定的配置文件不存在：" + missing.string() + "\n"));

    // This run passes no --config, so the path can reach the server through the variable alone.
    sandbox.env["VANTRI_CONFIG"] = missing.string();
    const auto from_env = sandbox.run();
    EXPECT_EQ(from_env.status, ExitStatus::with_code(1));
    EXPECT_THAT(from_env.err, HasSubstr("启动失败: 指定的配置文件不存在：" + missing.string() + "\n"));
}

// start() names the sandbox's data directory, and config.toml is looked for inside it. Its absence
// is reported in the start-up text but does not stop the server.
TEST(ConfigFile, MissingDefaultFileMeansBuiltInDefaults) {
    ServerSandbox sandbox;
    auto server = sandbox.start();
    expect_serving(*server);
    EXPECT_THAT(server->output(Stream::out),
                HasSubstr("配置:     " + (sandbox.data_dir() / "config.toml").string() + "（未找到，使用内置默认）\n"));
    expect_clean_stop(*server);
}

// The file is found in the default directory first, and its data_dir then moves everything else:
// database, logs and lock.
TEST(ConfigFile, DefaultPlaceFileMovesDataDirectoryAndItsLogs) {
    ServerSandbox sandbox;
    const auto default_dir = default_data_dir(sandbox);
    const auto moved = sandbox.root() / "moved";
    write_file(default_dir / "config.toml", "[storage]\ndata_dir = " + toml_string(moved) + "\n");
    // start_raw adds no --data, which would otherwise win over the file's data_dir and hide what
    // is tested.
    auto server = sandbox.start_raw({});
    expect_serving(*server);
    const std::string out = server->output(Stream::out);
    EXPECT_THAT(out, HasSubstr("配置:     " + (default_dir / "config.toml").string() + "（已加载）\n"));
    EXPECT_THAT(out, HasSubstr("数据目录: " + moved.string() + "\n"));
    EXPECT_THAT(out, HasSubstr("数据库:   " + (moved / "app.db").string() + "\n"));
    expect_clean_stop(*server);
    EXPECT_TRUE(std::filesystem::exists(moved / "logs" / "app.log"));
    EXPECT_TRUE(std::filesystem::exists(moved / "app.lock"));
    // The default directory itself exists, since the test put config.toml there, so the check is
    // for a logs folder within it.
    EXPECT_FALSE(std::filesystem::exists(default_dir / "logs"));
}

// The file that names the other directory is itself read from the --data directory, so the two
// settings truly compete.
TEST(ConfigFile, DataOptionWinsOverTheFilesDataDirectory) {
    ServerSandbox sandbox;
    write_file(sandbox.data_dir() / "config.toml", "[storage]\ndata_dir = " + toml_string(sandbox.root() / "elsewhere") + "\n");
    auto server = sandbox.start();
    expect_serving(*server);
    EXPECT_THAT(server->output(Stream::out), HasSubstr("数据目录: " + sandbox.data_dir().string() + "\n"));
    expect_clean_stop(*server);
    // The losing directory must not even be created, which a start that opened it before applying
    // the option would do.
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "elsewhere"));
}

// Both settings are given in the file and in the environment with different values, so the printed
// line tells which source won. The level is given as "debug" and shown as DEBUG, so its case does
// not matter.
TEST(ConfigFile, EnvironmentOverridesFileForLogDirectoryAndLevel) {
    ServerSandbox sandbox;
    write_file(sandbox.data_dir() / "config.toml", "[log]\nlevel = \"ERROR\"\ndir = \"file-logs\"\n");
    sandbox.env["VANTRI_LOG_DIR"] = (sandbox.root() / "env-logs").string();
    sandbox.env["VANTRI_LOG_LEVEL"] = "debug";
    auto server = sandbox.start();
    expect_serving(*server);
    EXPECT_THAT(server->output(Stream::out),
                HasSubstr("日志:     " + (sandbox.root() / "env-logs").string() + " 级别 DEBUG\n"));
    expect_clean_stop(*server);
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "file-logs"));
}

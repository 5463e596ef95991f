// A normal start and stop: banner, log file, signals, the default data directory and
// the checks that one-shot commands make before anything needs the database.
#include "serving.h"
#include "support/file_mode.h"
#include "support/test_sockets.h"

#include "platform/platform_name.h"

#include <gmock/gmock.h>

#include <regex>
#include <sstream>

using namespace vantri::test;
using testing::HasSubstr;

namespace {

// Starts the server or one of its one-shot commands in a fresh sandbox for each test and compares
// its output, exit status, log and files with exact text. Tests of a running server wait until it
// serves, then stop it, and read the log only afterwards, because the closing lines are written
// during shutdown. Tests of refused commands run the process to its end and look for the message
// on stderr. The constants chosen by platform describe how the default data directory is found.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The version is written out here and again in the start line of the log test, so both change
// together with the product's version.
std::string banner_head(const char* mode) {
    return "岚跃进销存 1.0.2 (" + std::string(vantri::platform::kPlatformName) + " / " + mode + ")\n";
}

// Where the default data directory comes from: the variable tried first, and the
// directory below the sandbox's home that the next rule gives without it.
#ifdef _WIN32
constexpr const char* kFirstBase = "LOCALAPPDATA";
const std::vector<std::string> kFallbackBelowHome = {"AppData", "Local"};
// The order matters: the test without base directories joins these names and expects the error to
// list them in the same sequence.
const std::vector<std::string> kBaseVariables = {"LOCALAPPDATA", "USERPROFILE", "PROGRAMDATA"};
constexpr const char* kUsualDataDir = "~/Library/Application Support/com.kavel.vantri/";
#else
constexpr const char* kFirstBase = "XDG_DATA_HOME";
const std::vector<std::string> kFallbackBelowHome = {".local", "share"};
// Here the error is expected to list the Windows variables as well, ahead of XDG_DATA_HOME and
// HOME.
const std::vector<std::string> kBaseVariables = {"LOCALAPPDATA", "USERPROFILE", "PROGRAMDATA", "XDG_DATA_HOME", "HOME"};
constexpr const char* kUsualDataDir = "~/.local/share/com.kavel.vantri/";
#endif

}  // namespace

TEST(Lifecycle, StandaloneStartPrintsTheBannerAndStopsCleanlyOnSigterm) {
    ServerSandbox sandbox;
    auto server = sandbox.start();
    expect_serving(*server);
    const auto d = sandbox.data_dir();
    // StartsWith pins this text from the first character of stdout, so a line added before or
    // between these breaks the test.
    const std::string banner = banner_head("单机版") +
                               "配置:     " + (d / "config.toml").string() + "（未找到，使用内置默认）\n"
                               "数据目录: " + d.string() + "\n"
                               "数据库:   " + (d / "app.db").string() + "\n"
                               "日志:     " + (d / "logs").string() + " 级别 INFO\n"
                               "监听:     127.0.0.1:自动端口\n";
    EXPECT_THAT(server->output(Stream::out), testing::StartsWith(banner));
    expect_clean_stop(*server);

    const auto lines = lines_of(read_file(d / "logs" / "app.log"));
    // regex_match has to cover the whole line, so a message that spilled over onto a second line
    // without its own timestamp would fail.
    const std::regex format(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[(INFO|WARN|ERROR|DEBUG)\] \[tid:\d{1,5}\] .+)");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, format)) << line;
    // Four lines make the indexes below valid and keep the first two and the last two from
    // overlapping.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(lines.front(), HasSubstr("[INFO] [tid:"));
    EXPECT_THAT(lines.front(), testing::EndsWith("] 日志初始化 level=INFO dir=" + (d / "logs").string()));
    EXPECT_THAT(lines[1], testing::EndsWith("] 启动 版本=1.0.2 模式=local 数据目录=" + d.string() +
                                            " 监听=127.0.0.1:自动"));
    EXPECT_THAT(lines[lines.size() - 2], testing::EndsWith("] 退出"));
    EXPECT_THAT(lines.back(), testing::EndsWith("] 日志关闭"));
}

TEST(Lifecycle, SigintStopsLikeSigterm) {
    ServerSandbox sandbox;
    auto server = sandbox.start();
    expect_serving(*server);
    expect_clean_stop(*server, SIGINT);
    // This line tells an orderly shutdown apart from a process simply ended by the signal.
    EXPECT_THAT(read_file(sandbox.data_dir() / "logs" / "app.log"), HasSubstr("] 退出\n"));
}

TEST(Lifecycle, NetworkModeBannerNamesTheListenAddress) {
    ServerSandbox sandbox;
    // The port is fixed, so the test needs 18080 to be free on the loopback address.
    auto server = sandbox.start({"--server", "--listen", "127.0.0.1", "--port", "18080"});
    expect_serving(*server);
    const std::string out = server->output(Stream::out);
    EXPECT_THAT(out, HasSubstr(banner_head("网络版")));
    EXPECT_THAT(out, HasSubstr("监听:     127.0.0.1:18080\n"));
    expect_clean_stop(*server);
    EXPECT_THAT(read_file(sandbox.data_dir() / "logs" / "app.log"), HasSubstr(" 模式=server "));
}

TEST(Lifecycle, LogLevelFromEnvironmentAcceptsWarning) {
    ServerSandbox sandbox;
    // The long spelling is accepted as input, while the banner and the log show the level as WARN.
    sandbox.env["VANTRI_LOG_LEVEL"] = "warning";
    auto server = sandbox.start();
    expect_serving(*server);
    EXPECT_THAT(server->output(Stream::out), HasSubstr(" 级别 WARN\n"));
    expect_clean_stop(*server);
    const std::string log = read_file(sandbox.data_dir() / "logs" / "app.log");
    EXPECT_THAT(log, HasSubstr("] 日志初始化 level=WARN dir="));
    // The start line is missing at this level, yet the logger's own opening and closing lines are
    // still written.
    EXPECT_THAT(log, testing::Not(HasSubstr("] 启动 版本=")));
    EXPECT_THAT(log, HasSubstr("] 日志关闭\n"));
}

TEST(Lifecycle, DefaultDataDirectoryFollowsTheFirstBaseVariableThenTheHome) {
    ServerSandbox sandbox;
    const auto first = sandbox.root() / "first";
    sandbox.env[kFirstBase] = first.string();
    // No --data is given, so the directory has to come from the environment.
    auto server = sandbox.start_raw({});
    expect_serving(*server);
    EXPECT_THAT(server->output(Stream::out), HasSubstr("数据目录: " + (first / "com.kavel.vantri").string() + "\n"));
    expect_clean_stop(*server);

    // With the first variable gone the home decides: outside Windows that gives
    // .local/share/com.kavel.vantri below the sandbox's home.
    sandbox.env.erase(kFirstBase);
    server = sandbox.start_raw({});
    expect_serving(*server);
    auto from_home = sandbox.home();
    for (const auto& below : kFallbackBelowHome) from_home /= below;
    from_home /= "com.kavel.vantri";
    EXPECT_THAT(server->output(Stream::out), HasSubstr("数据目录: " + from_home.string() + "\n"));
    expect_clean_stop(*server);
    // 0700 leaves the directory open to its owner alone.
    EXPECT_TRUE(has_mode(from_home, 0700));
}

TEST(Lifecycle, NoBaseDirectoryAndNoDataOptionFails) {
    ServerSandbox sandbox;
    std::string names;
    for (const auto& name : kBaseVariables) {
        sandbox.env.erase(name);
        // The separator goes before every name but the first, giving
        // "LOCALAPPDATA、USERPROFILE、PROGRAMDATA" on Windows.
        names += (names.empty() ? "" : "、") + name;
    }
    const auto r = sandbox.run_raw({});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("启动失败: 无法确定应用数据目录：" + names + " 均未设置，请通过 --data 指定数据目录\n"));
}

TEST(Lifecycle, DataDirectoryInAOneDriveFolderIsWarnedAbout) {
    ServerSandbox sandbox;
    // A folder merely named OneDrive is enough to bring up the warning; nothing is synchronised
    // here.
    const auto data = sandbox.root() / "OneDrive" / "vantri";
    auto server = sandbox.start_raw({"--data", data.string()});
    expect_serving(*server);
    const std::string warning =
        "数据目录位于 OneDrive 同步目录内，多台设备同时打开可能损坏数据库；请退出程序后把数据目录迁到本地磁盘"
        "（默认 " + std::string(kUsualDataDir) + "）。";
    // The warning need not be out yet when the server begins to serve, so the test waits for it
    // instead of checking the output once.
    ASSERT_TRUE(server->wait_for_output(Stream::out, "警告: " + warning + "\n"));
    expect_clean_stop(*server);
    EXPECT_THAT(read_file(data / "logs" / "app.log"), HasSubstr("[WARN] [tid:"));
}

TEST(Lifecycle, UncreatableDataDirectoryFailsNamingThePathAndTheReason) {
    ServerSandbox sandbox;
    // A regular file stands where a parent directory is needed, so creating "sub" below it fails
    // whatever rights the user running the test has.
    write_file(sandbox.root() / "file", "x");
    const std::string data = (sandbox.root() / "file" / "sub").string();
    const auto r = sandbox.run_raw({"--data", data});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("\n启动失败: 无法创建数据目录：" + data + "（路径上有同名文件，不是目录）\n"));
}

TEST(Lifecycle, BackupCommandsRefuseAMissingDatabaseAndCreateNone) {
    ServerSandbox sandbox;
    const std::string db = (sandbox.data_dir() / "app.db").string();
    const std::pair<const char*, std::string> cases[] = {
        {"--backup", "启动失败: 数据库不存在，无法备份：" + db + "\n"},
        {"--backup-daily", "启动失败: 数据库不存在，无法备份：" + db + "\n"},
        {"--partner-preview", "启动失败: 数据库不存在，无法预览：" + db + "\n"},
    };
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command);
        const auto r = sandbox.run({command});
        EXPECT_EQ(r.status, ExitStatus::with_code(1));
        EXPECT_THAT(r.err, HasSubstr(message));
        // The three commands share one sandbox, so a database or lock file left by one would
        // change what the next one meets. The check for the database therefore has to come before
        // either file is created.
        EXPECT_FALSE(std::filesystem::exists(db));
        EXPECT_FALSE(std::filesystem::exists(sandbox.data_dir() / "app.lock"));
    }
}

TEST(Lifecycle, RestoreTogetherWithBackupIsRefused) {
    ServerSandbox sandbox;
    for (const char* command : {"--backup", "--backup-daily"}) {
        SCOPED_TRACE(command);
        // b.db is never created; the refusal is about the combination of options, not about the
        // file.
        const auto r = sandbox.run({command, "--restore", (sandbox.root() / "b.db").string()});
        EXPECT_EQ(r.status, ExitStatus::with_code(1));
        EXPECT_THAT(r.err, HasSubstr("启动失败: --backup / --backup-daily 与 --restore 不能同时使用\n"));
    }
}

TEST(Lifecycle, SetPasswordNeedsThePasswordInTheEnvironment) {
    ServerSandbox sandbox;
    const auto r = sandbox.run({"--set-password", "admin"});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("启动失败: 请通过环境变量 VANTRI_PASSWORD 提供新口令\n"));
}

TEST(Lifecycle, StartupFailureIsLoggedWhenTheLoggerRuns) {
    ServerSandbox sandbox;
    // The missing password serves as a failure that happens once the logger is already running.
    const auto r = sandbox.run({"--set-password", "admin"});
    ASSERT_EQ(r.status, ExitStatus::with_code(1));
    const std::string log = read_file(sandbox.data_dir() / "logs" / "app.log");
    EXPECT_THAT(log, HasSubstr("[ERROR] [tid:"));
    EXPECT_THAT(log, HasSubstr("] 启动失败: 请通过环境变量 VANTRI_PASSWORD 提供新口令\n"));
    // Even on a failing exit the logger is closed last, after the error has been written.
    EXPECT_THAT(log, testing::EndsWith("] 日志关闭\n"));
}

// The page's storage belongs to its origin, which names the port: a standalone server
// started again on its data directory listens where it did, and a start that found the
// port taken does not make the next one lose it.
TEST(Lifecycle, AStandaloneServerTakesThePortItHadLastTimeAgainAfterAStartThatFoundItTaken) {
    ServerSandbox sandbox;
    const auto port_file = sandbox.data_dir() / "standalone-port.txt";
    // One complete start and stop that returns the port used. The server has stopped by the time
    // it returns, so the next call can take the same port and directory.
    const auto serve_once = [&] {
        auto server = sandbox.start();
        AccessLink link;
        expect_access_link(*server, link);
        expect_clean_stop(*server);
        return link.port;
    };
    const int first = serve_once();
    ASSERT_GT(first, 0);
    EXPECT_EQ(read_file(port_file), std::to_string(first) + "\n");
    EXPECT_EQ(serve_once(), first);

    // Another program holds it for one start: the system chooses for that start, and the
    // port remembered stays, so the next start is back where the page's storage is.
    const TestSocket holder = open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(first));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A bound socket holds the port without listening. If the bind failed, the start below could
    // get its old port back and the checks after it would mean nothing.
    ASSERT_TRUE(bind_to(holder, address));
    const int other = serve_once();
    // The port has to be released before the last start of this part, which expects it back.
    close_test_socket(holder);
    EXPECT_NE(other, first);
    // The substitute port served one start only and must not replace the remembered one.
    EXPECT_EQ(read_file(port_file), std::to_string(first) + "\n");
    EXPECT_EQ(serve_once(), first);

    // A file that names no port is no port: the port chosen is remembered.
    for (const char* text : {"", "0\n", "65536\n", "80x\n", "-1\n", "port\n"}) {
        SCOPED_TRACE(text);
        // The texts cover an empty file, the values just outside 1 to 65535, trailing letters, a
        // negative number and no digits at all.
        write_file(port_file, text);
        const int port = serve_once();
        // Only a positive port can be expected, because the system may choose any free one; the
        // file must then hold that same number.
        EXPECT_GT(port, 0);
        EXPECT_EQ(read_file(port_file), std::to_string(port) + "\n");
    }
}

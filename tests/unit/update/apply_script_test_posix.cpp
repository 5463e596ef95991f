// The POSIX replacement script: its text, its refusal of values it cannot quote, and the
// script run by /bin/sh swapping the program, waiting for the server it names by pid and
// start time, or keeping the old program and logging why, and always starting the program
// in place, which waits for an old server still holding the data folder.
#include "core/sha256.h"
#include "maintenance/apply_script.h"
#include "maintenance/package_download.h"
#include "platform/process_info.h"
#include "platform/process_runner.h"
#include "support/files.h"
#include "support/served_http.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantri {
namespace {

namespace fs = std::filesystem;

class PosixApplyScript : public ::testing::Test {
protected:
    fs::path root() const { return dir.path(); }

    test::TempDir dir;
};

TEST_F(PosixApplyScript, TheReplacementScriptRefusesValuesItCannotQuoteSafely) {
    ApplyPlan plan;
    plan.program = root() / "app/vantri-server";
    plan.arguments = {"--data", "/srv/data dir"};
    plan.pid = 4242;
    const std::string text = build_apply_script(plan, root() / "new");
    EXPECT_NE(text.find("\nPID='4242'\n"), std::string::npos);
    EXPECT_NE(text.find("\nWORKDIR='" + (root() / "app").string() + "'\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("exec \"$EXE\" '--data' '/srv/data dir'\n")) << text;

    for (const char* bad : {"100%", "it's", "a\"b", "wow!", "x^y", "two\nlines"}) {
        ApplyPlan unsafe_argument = plan;
        unsafe_argument.arguments = {bad};
        EXPECT_EQ(build_apply_script(unsafe_argument, root() / "new"), "") << bad;
    }
    ApplyPlan unsafe_dir = plan;
    unsafe_dir.program = root() / "50%/vantri-server";
    const PackageResult r = start_apply_script(root() / "new", unsafe_dir, root() / "staging");
    EXPECT_EQ(r.code, "UPDATE_APPLY_UNSUPPORTED");
    EXPECT_EQ(r.message, "无法生成替换脚本：程序路径或启动参数包含不支持的字符");
    EXPECT_FALSE(fs::exists(root() / "staging"));
}

TEST_F(PosixApplyScript, AProgramWhoseFolderTakesNoNewFileIsRefusedBeforeAnythingIsWritten) {
    // A folder that does not exist takes no file for anyone, root included.
    ApplyPlan plan;
    plan.program = root() / "gone/vantri-server";
    const PackageResult r = start_apply_script(root() / "new", plan, root() / "staging");
    EXPECT_EQ(r.code, "UPDATE_APPLY_UNSUPPORTED");
    EXPECT_EQ(r.message, "程序所在目录不可写，无法自动更新：" + (root() / "gone").string());
    EXPECT_FALSE(fs::exists(root() / "staging"));
}

TEST_F(PosixApplyScript, TheReplacementScriptSwapsTheProgramOrKeepsTheOldOneAndLogsWhy) {
    // A process id above any the kernel hands out: the script finds the server gone.
    ApplyPlan plan;
    plan.program = root() / "app/vantri-server";
    plan.arguments = {"--data", "d 1"};
    plan.working_dir = root() / "work";
    plan.log_path = root() / "staging/update-apply.log";
    plan.pid = 999999999;
    fs::create_directories(plan.working_dir);
    const std::string new_program = "#!/bin/sh\necho \"$0|$*|$(pwd)\" > '" + (root() / "ran").string() + "'\n";
    test::write_executable(plan.program, "#!/bin/sh\nexit 7\n");
    test::write_file(root() / "new", new_program);
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));

    const platform::ProcessResult swapped = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.output;
    EXPECT_EQ(fs::file_size(plan.program), fs::file_size(root() / "new"));
    EXPECT_EQ(fs::status(plan.program).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(test::read_file(root() / "ran"),
              plan.program.string() + "|--data d 1|" + plan.working_dir.string() + "\n");
    EXPECT_FALSE(fs::exists(plan.program.string() + ".old"));
    EXPECT_FALSE(fs::exists(plan.program.string() + ".new"));
    EXPECT_FALSE(fs::exists(plan.log_path));

    // The copy fails (the payload is gone) or the move does (a folder stands where the new
    // program is put first): the program stays as it was, the log says so, and the program
    // in place starts all the same.
    const struct {
        const char* what;
        fs::path payload;
        bool folder_in_the_way;
    } failures[] = {{"copy failed", root() / "missing", false}, {"move failed", root() / "new", true}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        fs::remove(root() / "ran");
        fs::remove(plan.log_path);
        if (f.folder_in_the_way) fs::create_directories(plan.program.string() + ".new");
        test::write_file(root() / "script.sh", build_apply_script(plan, f.payload));
        const platform::ProcessResult kept = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
        EXPECT_EQ(kept.exit_code, 0) << kept.output;
        EXPECT_EQ(fs::file_size(plan.program), fs::file_size(root() / "new"));
        EXPECT_EQ(test::read_file(plan.log_path),
                  "[更新] 替换失败：无法覆盖 " + plan.program.string() + "，已保留或恢复旧版本\n");
        EXPECT_EQ(test::read_file(root() / "ran"),
                  plan.program.string() + "|--data d 1|" + plan.working_dir.string() + "\n");
        EXPECT_FALSE(fs::exists(plan.program.string() + ".old"));
        EXPECT_EQ(fs::exists(plan.program.string() + ".new"), f.folder_in_the_way);
    }
}

// The payload cut short, rewritten in place with as many bytes, or grown after it was
// checked: the old program stays and restarts, no ".old" or ".new" is left, and the log
// says why.
// An old program in app/ and a checked new one in "new", each writing "old" or "new" to
// "ran" when it starts; the plan names the new one's size and SHA-256.
struct CheckedSwap {
    explicit CheckedSwap(const fs::path& root)
        : old_program("#!/bin/sh\necho old > '" + (root / "ran").string() + "'\n"),
          new_program("#!/bin/sh\necho new > '" + (root / "ran").string() + "'\n") {
        plan.program = root / "app/vantri-server";
        plan.log_path = root / "staging/update-apply.log";
        plan.pid = 999999999;
        test::write_executable(plan.program, old_program);
        test::write_file(root / "new", new_program);
        plan.payload_size = new_program.size();
        plan.payload_sha256 = sha256_hex(sha256(new_program));
    }

    std::string old_program;
    std::string new_program;
    ApplyPlan plan;
};

TEST_F(PosixApplyScript, APayloadChangedAfterTheCheckIsNotInstalledAndTheOldProgramRestarts) {
    const CheckedSwap swap(root());
    const ApplyPlan& plan = swap.plan;
    const std::string& old_program = swap.old_program;
    const std::string& new_program = swap.new_program;
    std::string rewritten = new_program;
    rewritten.replace(rewritten.find("new"), 3, "bad");
    const struct {
        const char* what;
        std::string payload;
    } changes[] = {
        {"cut short", new_program.substr(0, 12)},
        {"rewritten, same size", rewritten},
        {"grown", new_program + "echo more\n"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        fs::remove(root() / "ran");
        fs::remove(plan.log_path);
        test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));
        test::write_file(root() / "new", c.payload);
        const platform::ProcessResult kept = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
        EXPECT_EQ(kept.exit_code, 0) << kept.output;
        EXPECT_EQ(test::read_file(plan.program), old_program);
        EXPECT_EQ(test::read_file(root() / "ran"), "old\n");
        EXPECT_EQ(test::read_file(plan.log_path),
                  "[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本：" + (root() / "new").string() + "\n");
        EXPECT_FALSE(fs::exists(plan.program.string() + ".old"));
        EXPECT_FALSE(fs::exists(plan.program.string() + ".new"));
    }

    // The checked payload itself is installed.
    test::write_file(root() / "new", new_program);
    fs::remove(plan.log_path);
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));
    const platform::ProcessResult swapped = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.output;
    EXPECT_EQ(test::read_file(plan.program), new_program);
    EXPECT_EQ(test::read_file(root() / "ran"), "new\n");
    EXPECT_FALSE(fs::exists(plan.log_path));
}

// Without sha256sum the copy cannot be told from the checked program: the old program
// stays and restarts, and the log says why.
TEST_F(PosixApplyScript, WithoutSha256sumTheOldProgramStaysAndTheLogSaysWhy) {
    const CheckedSwap swap(root());
    const ApplyPlan& plan = swap.plan;
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));
    // Every tool the script uses but sha256sum.
    const fs::path bin = root() / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"wc", "cp", "chmod", "ln", "mv", "rm", "mkdir", "sleep", "cat"}) {
        const platform::ProcessResult found = platform::run_process("/bin/sh", {"-c", std::string("command -v ") + tool});
        ASSERT_EQ(found.exit_code, 0) << tool;
        fs::create_symlink(found.output.substr(0, found.output.find('\n')), bin / tool);
    }

    const platform::ProcessResult kept =
        platform::run_process("/usr/bin/env", {"PATH=" + bin.string(), "/bin/sh", (root() / "script.sh").string()});
    EXPECT_EQ(kept.exit_code, 0) << kept.output;
    EXPECT_EQ(test::read_file(plan.program), swap.old_program);
    EXPECT_EQ(test::read_file(root() / "ran"), "old\n");
    EXPECT_EQ(test::read_file(plan.log_path),
              "[更新] 缺少 sha256sum，无法校验新程序，未替换程序，已保留旧版本：" + (root() / "new").string() + "\n");
    EXPECT_FALSE(fs::exists(plan.program.string() + ".new"));
}

// A plan for the program in app/, whose new payload writes "ran" when it starts.
ApplyPlan swap_plan(const fs::path& root) {
    ApplyPlan plan;
    plan.program = root / "app/vantri-server";
    plan.log_path = root / "staging/update-apply.log";
    test::write_executable(plan.program, "#!/bin/sh\nexit 7\n");
    test::write_file(root / "new", "#!/bin/sh\necho started > '" + (root / "ran").string() + "'\n");
    return plan;
}

TEST_F(PosixApplyScript, TheReplacementScriptKnowsTheServerByPidAndStartTime) {
    ApplyPlan plan = swap_plan(root());
    plan.pid = platform::current_process_id();
    const std::string start = platform::process_start_time(plan.pid);
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.find_first_not_of("0123456789"), std::string::npos) << start;
    EXPECT_NE(build_apply_script(plan, root() / "new").find("\nSTART='" + start + "'\n"), std::string::npos);
    EXPECT_EQ(platform::process_start_time(999999999), "");
}

TEST_F(PosixApplyScript, APidReusedByAnotherProcessDoesNotHoldTheReplacement) {
    // This test process stands in for the new owner of the old server's pid: same pid,
    // another start time. The script must see the server gone and swap at once.
    ApplyPlan plan = swap_plan(root());
    plan.pid = platform::current_process_id();
    plan.start_time = std::to_string(std::stoull(platform::process_start_time(plan.pid)) + 1);
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));

    const platform::ProcessResult swapped = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.output;
    EXPECT_EQ(test::read_file(root() / "ran"), "started\n");
    EXPECT_FALSE(fs::exists(plan.log_path));
}

TEST_F(PosixApplyScript, AServerThatNeverEndsIsWaitedForAtMostTheBoundThenLoggedAndReplaced) {
    ApplyPlan plan = swap_plan(root());
    plan.pid = platform::current_process_id();  // alive, and the very process the plan names
    plan.wait_seconds = 1;
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));

    const platform::ProcessResult swapped = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.output;
    EXPECT_EQ(test::read_file(plan.log_path), "[更新] 等待旧进程退出超过 1 秒，继续替换\n");
    EXPECT_EQ(test::read_file(root() / "ran"), "started\n");
}

// The real server as the old one, still holding its data folder when the script's bound
// has passed, and the real server as the new program: it waits for the folder instead of
// leaving as a second instance, and serves once the old one has ended.
TEST_F(PosixApplyScript, TheNewProgramServesOnceAnOldServerThatOutlivedTheBoundEnds) {
    test::ServerSandbox sandbox;
    const int port = test::free_loopback_port();
    const std::vector<std::string> serve = {"--data", sandbox.data_dir().string(), "--server", "--listen",
                                            "127.0.0.1", "--port", std::to_string(port)};
    auto old_server = sandbox.start_raw(serve);
    ASSERT_EQ(test::wait_for_service_port(*old_server), port) << old_server->output(test::Stream::err);

    ApplyPlan plan;
    plan.program = root() / "app/vantri-server";
    plan.arguments = serve;
    plan.working_dir = sandbox.root();
    plan.log_path = root() / "staging/update-apply.log";
    plan.pid = old_server->pid();
    plan.wait_seconds = 1;
    fs::create_directories(plan.program.parent_path());
    fs::copy_file(VANTRI_SERVER_BIN, plan.program);
    fs::copy_file(VANTRI_SERVER_BIN, root() / "new");
    std::ofstream(root() / "new", std::ios::binary | std::ios::app) << "new-program";
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));

    test::LaunchOptions script;
    script.program = "/bin/sh";
    script.args = {(root() / "script.sh").string()};
    script.env = sandbox.env;
    test::ServerProcess new_server(script);
    ASSERT_TRUE(new_server.wait_for_output(test::Stream::out, "更新后重启：数据目录仍被旧进程占用"))
        << new_server.output(test::Stream::out);
    EXPECT_EQ(test::read_file(plan.log_path), "[更新] 等待旧进程退出超过 1 秒，继续替换\n");
    EXPECT_EQ(fs::file_size(plan.program), fs::file_size(root() / "new"));

    old_server->send_signal(SIGTERM);
    EXPECT_EQ(old_server->wait_exit(), test::ExitStatus::with_code(0));
    EXPECT_EQ(test::wait_for_service_port(new_server), port) << new_server.output(test::Stream::out);
    EXPECT_EQ(test::HttpTestClient(port).get("/api/health").status, 200);
    new_server.send_signal(SIGTERM);
    EXPECT_EQ(new_server.wait_exit(), test::ExitStatus::with_code(0));
}

}  // namespace
}  // namespace vantri

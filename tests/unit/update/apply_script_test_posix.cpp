// The POSIX replacement script: its text, its refusal of values it cannot quote, and the
// script run by /bin/sh swapping the program, waiting for the server it names by pid and
// start time, or keeping the old program and logging why, and always starting the program
// in place, which waits for an old server still holding the data folder.
#include "core/sha256.h"
#include "maintenance/update/apply_script.h"
#include "maintenance/update/package_download.h"
#include "maintenance/update/update_files.h"
#include "platform/file_identity.h"
#include "platform/process_info.h"
#include "platform/process_runner.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/eventually.h"
#include "support/served_http.h"
#include "support/server_process.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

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

// The program's folder renamed while the server runs: the program is no longer where the
// server was started, which the refusal says, rather than calling a folder that is gone
// unwritable. Nothing is written, in either folder.
TEST_F(PosixApplyScript, AProgramWhoseFolderWasRenamedSinceTheStartIsRefusedAsNoLongerThere) {
    ApplyPlan plan;
    plan.program = root() / "app/vantri-server";
    test::write_executable(plan.program, "#!/bin/sh\n");
    test::write_file(root() / "new", "#!/bin/sh\necho new\n");
    plan.program_identity = platform::file_identity(plan.program);
    fs::rename(root() / "app", root() / "renamed");
    const PackageResult r = start_apply_script(root() / "new", plan, root() / "staging");
    EXPECT_EQ(r.code, "UPDATE_PROGRAM_REPLACED");
    EXPECT_EQ(r.message, "程序已不在启动时的位置：" + plan.program.string() +
                             "（所在目录已被改名或移走），请从程序现在的位置重新启动本服务后再安装更新");
    EXPECT_FALSE(fs::exists(root() / "staging"));
    EXPECT_FALSE(fs::exists(root() / "app"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "renamed"), fs::directory_iterator()), 1);
}

// A folder where the installation's lock belongs is refused in the product's words, and
// nothing is written beside the program or into the folder.
TEST_F(PosixApplyScript, AFolderAtTheLocksNameIsRefusedInTheProductsWordsBeforeAnythingIsWritten) {
    ApplyPlan plan;
    plan.program = root() / "app/vantri-server";
    test::write_executable(plan.program, "#!/bin/sh\n");
    test::write_file(root() / "new", "#!/bin/sh\necho new\n");
    const fs::path lock = update_lock_path(plan.program);
    fs::create_directory(lock);
    const PackageResult r = start_apply_script(root() / "new", plan, root() / "staging");
    EXPECT_EQ(r.code, "UPDATE_APPLY_UNSUPPORTED");
    EXPECT_EQ(r.message, "程序旁的更新锁文件无法使用，无法自动更新：" + lock.string() + "：路径上有同名目录，不是文件");
    EXPECT_FALSE(fs::exists(root() / "staging"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "app"), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_empty(lock));
}

// A bin folder holding every tool the script uses, as links to the system's, but for the
// ones named in `instead` (name, then the program the link points to; empty: left out).
fs::path script_tools(const fs::path& bin, const std::vector<std::pair<std::string, std::string>>& instead) {
    fs::create_directories(bin);
    for (const char* tool : {"wc", "cp", "chmod", "ln", "mv", "rm", "mkdir", "sleep", "cat", "sha256sum"}) {
        std::string target;
        const auto swapped = std::find_if(instead.begin(), instead.end(), [&](const auto& i) { return i.first == tool; });
        if (swapped != instead.end()) {
            target = swapped->second;
        } else {
            const platform::ProcessResult found =
                platform::run_process("/bin/sh", {"-c", std::string("command -v ") + tool});
            EXPECT_EQ(found.exit_code, 0) << tool;
            target = found.output.substr(0, found.output.find('\n'));
        }
        if (!target.empty()) fs::create_symlink(target, bin / tool);
    }
    return bin;
}

// Runs the script with only the tools of `bin` on its PATH.
platform::ProcessResult run_script_with(const fs::path& script, const fs::path& bin) {
    return platform::run_process("/usr/bin/env", {"PATH=" + bin.string(), "/bin/sh", script.string()});
}

// An old program in app/ and a checked new one staged in "new", each writing "old" or
// "new" to "ran" when it starts; the plan names the new one's size and SHA-256.
struct CheckedSwap {
    explicit CheckedSwap(const fs::path& root)
        : staged(root / "new"),
          old_program("#!/bin/sh\necho old > '" + (root / "ran").string() + "'\n"),
          new_program("#!/bin/sh\necho new > '" + (root / "ran").string() + "'\n") {
        plan.program = root / "app/vantri-server";
        plan.log_path = root / "staging/update-apply.log";
        plan.pid = 999999999;  // above any the kernel hands out: the server is gone
        test::write_executable(plan.program, old_program);
        test::write_executable(staged, new_program);
        plan.payload_size = new_program.size();
        plan.payload_sha256 = sha256_hex(sha256(new_program));
    }

    fs::path staged;
    std::string old_program;
    std::string new_program;
    ApplyPlan plan;
};

TEST_F(PosixApplyScript, TheReplacementScriptSwapsTheProgramOrKeepsTheOldOneAndLogsWhy) {
    CheckedSwap swap(root());
    ApplyPlan& plan = swap.plan;
    plan.arguments = {"--data", "d 1"};
    plan.working_dir = root() / "work";
    fs::create_directories(plan.working_dir);
    const std::string recording = "#!/bin/sh\necho \"$0|$*|$(pwd)\" > '" + (root() / "ran").string() + "'\n";
    test::write_executable(swap.staged, recording);
    plan.payload_size = recording.size();
    plan.payload_sha256 = sha256_hex(sha256(recording));
    test::write_file(root() / "script.sh", build_apply_script(plan, swap.staged));

    const platform::ProcessResult swapped = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.output;
    EXPECT_EQ(test::read_file(plan.program), recording);
    EXPECT_EQ(test::read_file(root() / "ran"),
              plan.program.string() + "|--data d 1|" + plan.working_dir.string() + "\n");
    EXPECT_FALSE(fs::exists(swap.staged));
    EXPECT_FALSE(fs::exists(plan.log_path));

    // The staged program is gone, or the link fails: the program stays as it was, the
    // log says so, with ln's own reason when it gave one, and the program in place starts
    // all the same.
    const std::string no_room = "ln: failed to create hard link '" + plan.program.string() + "': No space left on device";
    const fs::path no_room_ln = root() / "no-room-ln";
    test::write_executable(no_room_ln, "#!/bin/sh\necho \"" + no_room + "\" >&2\nexit 1\n");
    const struct {
        const char* what;
        bool staged;
        std::string ln;  // the script's ln
        std::string log;
    } failures[] = {
        {"staged program gone", false, "",
         "[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本：" + swap.staged.string()},
        {"the link over the program fails", true, "/bin/false",
         "[更新] 替换失败：无法覆盖 " + plan.program.string() + "，已保留或恢复旧版本"},
        {"no room for the link", true, no_room_ln.string(),
         "[更新] 替换失败：无法覆盖 " + plan.program.string() + "：" + no_room + "，已保留或恢复旧版本"},
    };
    test::write_executable(plan.program, swap.old_program);
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        const test::TempDir tools;
        fs::remove(root() / "ran");
        fs::remove(plan.log_path);
        fs::remove(swap.staged);
        if (f.staged) test::write_executable(swap.staged, recording);
        std::vector<std::pair<std::string, std::string>> instead;
        if (!f.ln.empty()) instead.emplace_back("ln", f.ln);
        const platform::ProcessResult kept = run_script_with(root() / "script.sh", script_tools(tools.path() / "bin", instead));
        EXPECT_EQ(kept.exit_code, 0) << kept.output;
        EXPECT_EQ(test::read_file(plan.program), swap.old_program);
        EXPECT_EQ(test::read_file(plan.log_path), f.log + "\n");
        EXPECT_EQ(test::read_file(root() / "ran"), "old\n");
        EXPECT_FALSE(fs::exists(swap.staged)) << "the staged program that was not installed is left";
    }
}

// Folders under the names earlier versions used beside the program ("<program>.new",
// "<program>.old") are the user's: the installation goes on beside them, touches nothing
// in them, and the log stays empty once the rename is made.
TEST_F(PosixApplyScript, FoldersUnderTheUpdatesEarlierNamesAreLeftAloneAndTheLogSaysNothingAfterTheRename) {
    const CheckedSwap swap(root());
    for (const char* suffix : {".new", ".old"}) {
        fs::create_directories(swap.plan.program.string() + suffix);
        test::write_file(swap.plan.program.string() + suffix + "/kept.txt", "the user's");
    }
    test::write_file(root() / "script.sh", build_apply_script(swap.plan, swap.staged));
    const platform::ProcessResult swapped = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.output;
    EXPECT_EQ(test::read_file(swap.plan.program), swap.new_program);
    EXPECT_EQ(test::read_file(root() / "ran"), "new\n");
    EXPECT_FALSE(fs::exists(swap.plan.log_path)) << test::read_file(swap.plan.log_path);
    for (const char* suffix : {".new", ".old"}) {
        const fs::path folder = swap.plan.program.string() + suffix;
        EXPECT_EQ(test::read_file(folder / "kept.txt"), "the user's") << suffix;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << suffix;
    }
}

// The staged program cut short, rewritten in place with as many bytes, grown, or replaced
// by a link to a copy of the checked bytes once the check was made: the old program stays
// and restarts, the staged one goes (the link alone, not what it points to), and the log
// says why.
TEST_F(PosixApplyScript, AStagedProgramChangedAfterTheCheckIsNotInstalledAndTheOldProgramRestarts) {
    const CheckedSwap swap(root());
    const ApplyPlan& plan = swap.plan;
    const std::string& new_program = swap.new_program;
    std::string rewritten = new_program;
    rewritten.replace(rewritten.find("new"), 3, "bad");
    const fs::path copy = root() / "copy";
    const struct {
        const char* what;
        std::string payload;
        bool link = false;
    } changes[] = {
        {"cut short", new_program.substr(0, 12)},
        {"rewritten, same size", rewritten},
        {"grown", new_program + "echo more\n"},
        {"a link to a copy of the checked bytes", new_program, true},
    };
    test::write_file(root() / "script.sh", build_apply_script(plan, swap.staged));
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        fs::remove(root() / "ran");
        fs::remove(plan.log_path);
        fs::remove(swap.staged);
        if (c.link) {
            test::write_executable(copy, c.payload);
            fs::create_symlink(copy, swap.staged);
        } else {
            test::write_executable(swap.staged, c.payload);
        }
        const platform::ProcessResult kept = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
        EXPECT_EQ(kept.exit_code, 0) << kept.output;
        EXPECT_EQ(test::read_file(plan.program), swap.old_program);
        EXPECT_EQ(test::read_file(root() / "ran"), "old\n");
        EXPECT_EQ(test::read_file(plan.log_path),
                  "[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本：" + swap.staged.string() + "\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(swap.staged)));
        EXPECT_EQ(fs::exists(copy), c.link);
    }

    // The checked program itself is installed.
    test::write_executable(swap.staged, new_program);
    fs::remove(plan.log_path);
    const platform::ProcessResult swapped = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.output;
    EXPECT_EQ(test::read_file(plan.program), new_program);
    EXPECT_EQ(test::read_file(root() / "ran"), "new\n");
    EXPECT_FALSE(fs::exists(plan.log_path));
}

// Another user's act placed right after the script's check (its sha256sum ends with it) or
// right after its link over the program (its ln ends with it). Whatever is put under the
// staged name, the file installed is the one whose bytes were checked, or none: a file
// renamed over the staged name (of the checked size or shorter, or a link to a user's
// file) leaves the old program in place and says so, a checked file renamed away is still
// the one installed, and a program path that names another file right after the link is
// not started. No file of the user's is removed or written.
TEST_F(PosixApplyScript, WhatIsInstalledIsTheCheckedFileWhateverTakesItsNameAfterTheCheck) {
    const CheckedSwap swap(root());
    const ApplyPlan& plan = swap.plan;
    const std::string other = std::string(swap.new_program).replace(swap.new_program.find("new"), 3, "bad");
    const fs::path users = root() / "users-file";
    const fs::path away = root() / "app/renamed-away";
    const std::string changed = "[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本：" + swap.staged.string() + "\n";
    const std::string staged = "'" + swap.staged.string() + "'";
    const struct {
        const char* what;
        const char* tool;  // the script's tool after which the act runs
        std::string act;
        std::string program;          // what the program path holds afterwards
        const char* ran;              // what started ("" none)
        std::string log;
        std::optional<std::string> at_staged_name;  // what the staged name holds afterwards
    } cases[] = {
        {"a file of the checked size renamed over the staged name", "sha256sum",
         "/bin/cp '" + users.string() + "' " + staged + ".x && /bin/mv -f " + staged + ".x " + staged, swap.old_program,
         "old\n", changed, other},
        {"a shorter file renamed over the staged name", "sha256sum",
         "printf short > " + staged + ".x && /bin/mv -f " + staged + ".x " + staged, swap.old_program, "old\n", changed,
         "short"},
        {"a link to a user's file renamed over the staged name", "sha256sum",
         "/bin/ln -sfn '" + users.string() + "' " + staged, swap.old_program, "old\n", changed, std::nullopt},
        {"the checked file renamed away and another put under its name", "sha256sum",
         "/bin/mv " + staged + " '" + away.string() + "' && /bin/cp '" + users.string() + "' " + staged,
         swap.new_program, "new\n", "", other},
        {"the program path taken right after the link", "ln",
         "/bin/cp '" + users.string() + "' '" + plan.program.string() + ".x' && /bin/mv -f '" + plan.program.string() +
             ".x' '" + plan.program.string() + "'",
         other, "", "[更新] 替换后程序位置上的不是校验过的新程序，未启动：" + plan.program.string() + "\n", std::nullopt},
    };
    test::write_file(root() / "script.sh", build_apply_script(plan, swap.staged));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir tools;
        test::write_executable(plan.program, swap.old_program);
        test::write_executable(swap.staged, swap.new_program);
        test::write_executable(users, other);
        fs::remove(away);
        fs::remove(root() / "ran");
        fs::remove(plan.log_path);
        const platform::ProcessResult real =
            platform::run_process("/bin/sh", {"-c", std::string("command -v ") + c.tool});
        const fs::path then_act = tools.path() / "then-act";
        test::write_executable(then_act, "#!/bin/sh\n'" + real.output.substr(0, real.output.find('\n')) +
                                             "' \"$@\" || exit $?\n" + c.act + "\n");
        const platform::ProcessResult run =
            run_script_with(root() / "script.sh", script_tools(tools.path() / "bin", {{c.tool, then_act.string()}}));
        EXPECT_EQ(test::read_file(plan.program), c.program);
        EXPECT_FALSE(fs::is_symlink(plan.program));
        EXPECT_EQ(fs::exists(root() / "ran") ? test::read_file(root() / "ran") : "", c.ran) << run.output;
        EXPECT_EQ(fs::exists(plan.log_path) ? test::read_file(plan.log_path) : "", c.log);
        EXPECT_EQ(fs::exists(fs::symlink_status(swap.staged)) ? std::optional(test::read_file(swap.staged)) : std::nullopt,
                  c.at_staged_name);
        EXPECT_EQ(test::read_file(users), other);
    }
}

// Without sha256sum the staged program cannot be told from the checked one: the old
// program stays and restarts, and the log says why.
TEST_F(PosixApplyScript, WithoutSha256sumTheOldProgramStaysAndTheLogSaysWhy) {
    const CheckedSwap swap(root());
    const ApplyPlan& plan = swap.plan;
    test::write_file(root() / "script.sh", build_apply_script(plan, swap.staged));
    const platform::ProcessResult kept = run_script_with(root() / "script.sh", script_tools(root() / "bin", {{"sha256sum", ""}}));
    EXPECT_EQ(kept.exit_code, 0) << kept.output;
    EXPECT_EQ(test::read_file(plan.program), swap.old_program);
    EXPECT_EQ(test::read_file(root() / "ran"), "old\n");
    EXPECT_EQ(test::read_file(plan.log_path),
              "[更新] 缺少 sha256sum，无法校验新程序，未替换程序，已保留旧版本：" + swap.staged.string() + "\n");
    EXPECT_FALSE(fs::exists(swap.staged));
}

// A plan for the program in app/, whose new payload writes "ran" when it starts.
ApplyPlan swap_plan(const fs::path& root) {
    ApplyPlan plan;
    plan.program = root / "app/vantri-server";
    plan.log_path = root / "staging/update-apply.log";
    test::write_executable(plan.program, "#!/bin/sh\nexit 7\n");
    test::write_executable(root / "new", "#!/bin/sh\necho started > '" + (root / "ran").string() + "'\n");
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
    fs::copy_file(test::server_bin(), plan.program);
    fs::copy_file(test::server_bin(), root() / "new");
    std::ofstream(root() / "new", std::ios::binary | std::ios::app) << "new-program";
    const std::uintmax_t new_size = fs::file_size(root() / "new");
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "new"));

    test::LaunchOptions script;
    script.program = "/bin/sh";
    script.args = {(root() / "script.sh").string()};
    script.env = sandbox.env;
    test::ServerProcess new_server(script);
    ASSERT_TRUE(new_server.wait_for_output(test::Stream::out, "更新后重启：数据目录仍被旧进程占用"))
        << new_server.output(test::Stream::out);
    EXPECT_EQ(test::read_file(plan.log_path), "[更新] 等待旧进程退出超过 1 秒，继续替换\n");
    EXPECT_EQ(fs::file_size(plan.program), new_size);

    old_server->send_signal(SIGTERM);
    EXPECT_EQ(old_server->wait_exit(), test::ExitStatus::with_code(0));
    EXPECT_EQ(test::wait_for_service_port(new_server), port) << new_server.output(test::Stream::out);
    EXPECT_EQ(test::HttpTestClient(port).get("/api/health").status, 200);
    new_server.send_signal(SIGTERM);
    EXPECT_EQ(new_server.wait_exit(), test::ExitStatus::with_code(0));
}

// While an installation's script waits for its server, it holds the installation's lock
// beside the program: a second installation of the program is refused naming it, a
// start's tidy finds the installation under way and removes nothing, and the program the
// script starts is handed the lock (as descriptor 3, named in its environment) and holds
// it until it lets go.
TEST_F(PosixApplyScript, TheInstallationsLockIsHeldFromItsWriteUntilTheRestartedProgramLetsGo) {
    const fs::path go = root() / "go";
    const fs::path stay = root() / "stay";
    test::StandIn waiting;
    waiting.wait_for = go;
    fs::create_directories(root() / "bin");
    test::LaunchOptions server;
    server.program = test::write_stand_in(root() / "bin", "server", waiting);
    test::ServerProcess old_server(server);

    const fs::path program = root() / "app/vantri-server";
    const fs::path record = root() / "restarted";
    const std::string new_program = "#!/bin/sh\n{ echo \"lock:$VANTRI_HANDED_LOCK\"; echo \"fd3:$(readlink /proc/$$/fd/3)\"; } > '" +
                                    record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() +
                                    "'\nwhile [ -e '" + stay.string() + "' ]; do sleep 0.1; done\n";
    test::write_executable(program, "#!/bin/sh\nexit 7\n");
    test::write_file(root() / "payload", new_program);
    test::write_file(stay, "");
    ApplyPlan plan;
    plan.program = program;
    plan.pid = old_server.pid();
    const PackageResult started = start_apply_script(root() / "payload", plan, root() / "staging");
    ASSERT_TRUE(started.ok) << started.message;
    std::vector<fs::path> staged;
    for (const fs::directory_entry& entry : fs::directory_iterator(program.parent_path())) {
        if (is_staged_program(entry.path(), program)) staged.push_back(entry.path());
    }
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(test::read_file(staged.front()), new_program);

    const PackageResult second = start_apply_script(root() / "payload", plan, root() / "staging-2");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.code, "UPDATE_INSTALL_BUSY");
    EXPECT_EQ(second.message, "同一程序正在安装另一个更新（" + update_lock_path(program).string() + " 被占用），请等待其完成后再试");
    EXPECT_FALSE(fs::exists(root() / "staging-2"));
    const UpdateLeftovers during = tidy_update_leftovers(program);
    EXPECT_TRUE(during.install_under_way);
    EXPECT_TRUE(during.lines.empty());
    EXPECT_TRUE(fs::exists(staged.front()));
    EXPECT_FALSE(wait_for_install_end(program, std::chrono::milliseconds(0)).ended);

    test::write_file(go, "");
    EXPECT_EQ(old_server.wait_exit(), test::ExitStatus::with_code(0));
    ASSERT_TRUE(test::eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(test::read_file(record), "lock:3\nfd3:" + update_lock_path(program).string() + "\n");
    EXPECT_EQ(test::read_file(program), new_program);
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_FALSE(wait_for_install_end(program, std::chrono::milliseconds(0)).ended) << "held by the restarted program";

    // A file put under the installed staged program's name afterwards is not the
    // installation's: once the lock is let go, it is named and left.
    test::write_file(staged.front(), "left");
    fs::remove(stay);
    EXPECT_TRUE(wait_for_install_end(program, std::chrono::seconds(60)).ended);
    const UpdateLeftovers after = tidy_update_leftovers(program);
    EXPECT_FALSE(after.install_under_way);
    EXPECT_EQ(after.lines, std::vector<std::string>{"程序旁的 " + staged.front().string() + " 不是本程序的更新留下的，未删除"});
    EXPECT_EQ(test::read_file(staged.front()), "left");
}

}  // namespace
}  // namespace vantri

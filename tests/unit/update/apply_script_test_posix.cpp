// The POSIX replacement script: its text, its refusal of values it cannot quote, and the
// script run by /bin/sh swapping the program, waiting for the server it names by pid and
// start time, or keeping the old program and logging why.
#include "maintenance/apply_script.h"
#include "maintenance/package_download.h"
#include "platform/process_info.h"
#include "platform/process_runner.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(test::read_file(plan.program), new_program);
    EXPECT_EQ(fs::status(plan.program).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(test::read_file(root() / "ran"),
              plan.program.string() + "|--data d 1|" + plan.working_dir.string() + "\n");
    EXPECT_FALSE(fs::exists(plan.program.string() + ".old"));
    EXPECT_FALSE(fs::exists(plan.program.string() + ".new"));
    EXPECT_FALSE(fs::exists(plan.log_path));

    // The payload is gone: the program stays as it was and the log says so.
    test::write_file(root() / "script.sh", build_apply_script(plan, root() / "missing"));
    const platform::ProcessResult kept = platform::run_process("/bin/sh", {(root() / "script.sh").string()});
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_EQ(test::read_file(plan.program), new_program);
    EXPECT_EQ(test::read_file(plan.log_path),
              "[更新] 替换失败：无法覆盖 " + plan.program.string() + "，已保留或恢复旧版本\n");
    EXPECT_FALSE(fs::exists(plan.program.string() + ".old"));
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

}  // namespace
}  // namespace vantri

// The Windows replacement script "apply-update.cmd": its text line by line, refusal of
// values the interpreter would expand, and its detached start that waits for an ended
// process and puts the payload in the program's place.
#include "core/text/path_text.h"
#include "maintenance/apply_script.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace vantri {
namespace {

namespace fs = std::filesystem;

std::string lines(std::initializer_list<std::string> each) {
    std::string text;
    for (const std::string& line : each) text += line + "\r\n";
    return text;
}

TEST(WindowsApplyScript, WaitsMovesCopiesAndRestartsWithQuotedArguments) {
    ApplyPlan plan;
    plan.program = fs::path(u8"C:\\程序\\vantri-server.exe");
    plan.arguments = {"--data", "D:\\inv"};
    plan.working_dir = "C:\\work";
    plan.log_path = "C:\\upd\\update-apply.log";
    plan.pid = 4242;
    const std::string expected = lines({
        "@echo off",
        "chcp 65001 >nul",
        "set \"EXE=C:\\程序\\vantri-server.exe\"",
        "set \"OLD=C:\\程序\\vantri-server.exe.old\"",
        "set \"NEW=C:\\upd\\new.exe\"",
        "set \"LOG=C:\\upd\\update-apply.log\"",
        "set \"PID=4242\"",
        "\"%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -NonInteractive -WindowStyle "
        "Hidden -Command \"while (Get-Process -Id %PID% -ErrorAction SilentlyContinue) { Start-Sleep -Milliseconds 500 "
        "}\" >nul 2>&1",
        "if errorlevel 1 goto waitfailed",
        "if exist \"%OLD%\" del /f /q \"%OLD%\" >nul 2>&1",
        "move /y \"%EXE%\" \"%OLD%\" >nul 2>&1",
        "if errorlevel 1 goto failed",
        "copy /y \"%NEW%\" \"%EXE%\" >nul 2>&1",
        "if errorlevel 1 (",
        "  move /y \"%OLD%\" \"%EXE%\" >nul 2>&1",
        "  goto failed",
        ")",
        "del /f /q \"%OLD%\" >nul 2>&1",
        "cd /d \"C:\\work\"",
        "\"%EXE%\" \"--data\" \"D:\\inv\"",
        "exit /b 0",
        ":waitfailed",
        ">>\"%LOG%\" echo [更新] 等待旧进程退出失败，未替换程序",
        "exit /b 1",
        ":failed",
        ">>\"%LOG%\" echo [更新] 替换失败：无法覆盖 %EXE%，已保留或恢复旧版本",
        "exit /b 1",
    });
    EXPECT_EQ(build_apply_script(plan, "C:\\upd\\new.exe"), expected);

    // No arguments: the restart line is the program alone; pid 0 is this process; no
    // working directory is the program's folder.
    plan.arguments.clear();
    plan.pid = 0;
    plan.working_dir.clear();
    const std::string bare = build_apply_script(plan, "C:\\upd\\new.exe");
    EXPECT_NE(bare.find("\r\n\"%EXE%\"\r\nexit /b 0\r\n"), std::string::npos);
    EXPECT_NE(bare.find("set \"PID=" + std::to_string(GetCurrentProcessId()) + "\"\r\n"), std::string::npos);
    EXPECT_NE(bare.find(lines({"cd /d \"C:\\程序\""})), std::string::npos);
}

TEST(WindowsApplyScript, ValuesTheInterpreterWouldExpandRefuseThePlan) {
    for (const char* bad : {"50%", "wow!", "a^b", "say \"x\"", "a\r\nb"}) {
        ApplyPlan plan;
        plan.program = "C:\\app\\vantri-server.exe";
        plan.arguments = {bad};
        EXPECT_EQ(build_apply_script(plan, "C:\\upd\\new.exe"), "") << bad;
        plan.arguments.clear();
        plan.working_dir = std::string("C:\\") + bad;
        EXPECT_EQ(build_apply_script(plan, "C:\\upd\\new.exe"), "") << bad;
    }
    ApplyPlan fine;
    fine.program = "C:\\app\\vantri-server.exe";
    fine.arguments = {"it's", "a b"};
    std::string joined;
    EXPECT_TRUE(join_script_arguments(fine.arguments, joined));
    EXPECT_EQ(joined, "\"it's\" \"a b\"");
}

// The id of a process that has ended.
std::int64_t ended_process_id() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    wchar_t command[] = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child)) {
        return -1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return child.dwProcessId;
}

// ASCII paths only: under Wine the command interpreter reads the script in its own code
// page whatever "chcp" says, so non-ASCII paths are checked by the text test alone.
TEST(WindowsApplyScript, StartsDetachedAndPutsThePayloadInTheProgramsPlace) {
    test::TempDir dir;
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const fs::path payload = dir / "new.exe";
    fs::copy_file(fs::path(system) / "hostname.exe", payload);
    ApplyPlan plan;
    plan.program = dir / "vantri-server.exe";
    plan.working_dir = dir.path();
    plan.pid = ended_process_id();
    ASSERT_GT(plan.pid, 0);
    test::write_file(plan.program, "old");
    const PackageResult r = start_apply_script(payload, plan, dir / "staging");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "已准备替换：服务将退出，随后自动替换程序并重启");
    EXPECT_TRUE(fs::exists(dir / "staging" / "apply-update.cmd"));
    EXPECT_TRUE(test::eventually([&] { return test::read_file(plan.program) == test::read_file(payload); }));
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(dir / "vantri-server.exe.old"); }));
    EXPECT_FALSE(fs::exists(dir / "staging" / "update-apply.log"));
}

}  // namespace
}  // namespace vantri

// The Windows process runner: each argument reaches the child as it was given, batch
// scripts run through the command interpreter, start failures carry the system's
// number and text, a cancel ends the child's whole job.
#include "core/text/path_text.h"
#include "platform/process_runner.h"
#include "platform/utf16_text.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <thread>

namespace {

using namespace vantri::platform;
using vantri::path_to_utf8;
using vantri::test::TempDir;

constexpr wchar_t kEchoVariable[] = L"VANTRI_TEST_ECHO_ARGUMENTS";

// Started with the variable set, this test program prints the arguments it was given,
// one per line, and ends before any test runs.
const bool echo_mode = [] {
    // With no buffer the call returns the size needed, terminator included, and 0 when the
    // variable is absent. An ordinary run therefore stops here and goes on to its tests.
    if (GetEnvironmentVariableW(kEchoVariable, nullptr, 0) == 0) return false;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string text;
    // Starts at 1 to skip the program name. The brackets make an empty argument visible as "[]"
    // and show blanks at either end.
    for (int i = 1; i < count; ++i) text += "[" + utf16_to_utf8(arguments[i]) + "]\n";
    DWORD wrote = 0;
    // Written straight to the handle, so no text mode turns "\n" into "\r\n" and the parent can
    // compare exact bytes.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    ExitProcess(7);
}();

// A child inherits the environment of this process, so the variable is set here just before the
// start. The destructor removes it, even when a scope is left early, so that later children start
// without it.
class EchoVariable {
public:
    EchoVariable() { SetEnvironmentVariableW(kEchoVariable, L"1"); }
    ~EchoVariable() { SetEnvironmentVariableW(kEchoVariable, nullptr); }
};

TEST(WindowsProcessRunner, EveryArgumentReachesTheChildAsGiven) {
    // These values strain command line quoting. "C:\\dir with space\\" needs quotes because of its
    // blanks, and its last backslash must then be doubled, or it would escape the closing quote.
    const std::vector<std::string> arguments = {"plain", "a b", "say \"hi\"", "", "C:\\dir with space\\",
                                                "tab\there", "数据 2026", "a\\\\b"};
    ProcessResult r;
    {
        EchoVariable echo;
        r = run_process(path_to_utf8(current_program_path()), arguments);
    }
    std::string expected;
    for (const std::string& a : arguments) expected += "[" + a + "]\n";
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.exit_code_known);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.output, expected);
}

TEST(WindowsProcessRunner, ABatchScriptInAnyLetterCaseRunsThroughTheInterpreter) {
    TempDir dir;
    const auto script = dir / "Run Me.CMD";
    // %~1 strips the quotes around an argument, so "x y" arrives as one parameter and prints
    // without them. The exit code 5 shows that the script's own code comes back.
    vantri::test::write_file(script, "@echo off\r\necho [%~1] [%~2]\r\nexit /b 5\r\n");
    const ProcessResult r = run_process(path_to_utf8(script), {"x y", "z"});
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.output, "[x y] [z]\r\n");
}

TEST(WindowsProcessRunner, AProgramNotOnTheSearchPathReportsTheSystemNumberAndText) {
    const ProcessResult r = run_process("vantri-no-such-program", {"x"});
    EXPECT_FALSE(r.started);
    // rfind from position 0 matches only at the start, which makes this a prefix check. The
    // system's text after it depends on the language of Windows, so only the number and the
    // closing bracket, three bytes in UTF-8, are compared.
    EXPECT_EQ(r.error.rfind("无法启动程序（系统错误 2：", 0), 0u) << r.error;
    EXPECT_EQ(r.error.substr(r.error.size() - 3), "）");
    EXPECT_FALSE(system_error_text(5).empty());
    EXPECT_EQ(system_error_text(0x7FFFFFF0), "");
}

TEST(WindowsProcessRunner, ACancelEndsTheChildWithExitCodeOne) {
    TempDir dir;
    const auto marker = dir / "started";
    std::atomic<bool> cancel{false};
    // Cancels only after the script has made its marker, so the cancel meets a running child and
    // not one still starting.
    std::thread canceler([&] {
        vantri::test::eventually([&] { return std::filesystem::exists(marker); });
        cancel = true;
    });
    const auto script = dir / "wait.cmd";
    // %~dp0 is the script's own folder, so the marker lands in the temporary directory whatever
    // the working directory is. The ping keeps the script busy for about two minutes, far longer
    // than the cancel should take.
    vantri::test::write_file(script, "@echo off\r\necho x> \"%~dp0started\"\r\nping -n 120 127.0.0.1 >nul\r\n");
    const ProcessResult r = run_process(path_to_utf8(script), {}, &cancel);
    canceler.join();
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.canceled);
    EXPECT_TRUE(r.exit_code_known);
    EXPECT_EQ(r.exit_code, 1);
}

TEST(WindowsProcessRunner, TheProgramPathIsThisExecutable) {
    const auto program = current_program_path();
    EXPECT_TRUE(program.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(program));
    EXPECT_EQ(program.extension(), ".exe");
}

}  // namespace

// Running external programs: output and exit code, cancellation of the whole process
// group, no inherited descriptors, start failures, and the texts made from a run.
#include "maintenance/update/process_text.h"
#include "platform/command_line_quote.h"
#include "platform/process_runner.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace vantri {
namespace {

using platform::run_process;

TEST(ProcessRunner, CapturesOutputAndExitCode) {
    // The shell writes one byte to each stream, so "xy" shows that standard error is merged into
    // output in the order written. The error field stays empty because it holds the runner's own
    // messages, not the program's.
    const ProcessResult r = run_process("sh", {"-c", "printf x; printf y >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.exit_code_known);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.output, "xy");
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.canceled);
}

TEST(ProcessRunner, ACancelEndsTheChildAndWhatItStartedWithExitCodeOne) {
    test::TempDir dir;
    const auto marker = dir.path() / "started";
    const auto grandchild = dir.path() / "grandchild";
    std::atomic<bool> cancel{false};
    // Cancelling only after the marker exists means the shell has already started sleep and saved
    // its pid. The result of the wait is ignored, so the flag is set even if the marker was not
    // seen.
    std::thread canceler([&] {
        test::eventually([&] { return std::filesystem::exists(marker); });
        cancel = true;
    });
    // The order inside the script matters: sleep goes to the background, its pid is written, and
    // the marker comes last. The final wait keeps the shell alive, so the cancel has a running
    // child to end.
    const ProcessResult r = run_process(
        "sh", {"-c", "sleep 30 & echo $! > '" + grandchild.string() + "'; touch '" + marker.string() + "'; wait"},
        &cancel);
    canceler.join();
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.canceled);
    EXPECT_TRUE(r.exit_code_known);
    EXPECT_EQ(r.exit_code, 1);
    // echo ends the pid with a newline, which must go before the digits become part of a /proc
    // path.
    const std::string pid = test::read_file(grandchild).substr(0, test::read_file(grandchild).find('\n'));
    // Polled, because the background sleep can disappear a little after run_process returns. In a
    // stat line the state follows the command name in parentheses, as in "123 (sleep) Z 1", hence
    // the search for ") Z ".
    EXPECT_TRUE(test::eventually([&] {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        // Gone, or a zombie waiting for its reaper: either way no longer running.
        return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    })) << "sleep " << pid << " still runs";
}

TEST(ProcessRunner, ASetCancelFlagOrAnEmptyProgramStartsNothing) {
    // The flag is set before the call, so started is false here, whereas a cancel during the run
    // leaves both started and canceled true.
    std::atomic<bool> cancel{true};
    const ProcessResult canceled = run_process("sh", {"-c", "exit 0"}, &cancel);
    EXPECT_FALSE(canceled.started);
    EXPECT_TRUE(canceled.canceled);
    EXPECT_EQ(canceled.error, "已取消");
    EXPECT_EQ(run_process("", {}).error, "程序路径为空");
}

TEST(ProcessRunner, AChildInheritsNoSocketOrOtherDescriptor) {
    // A socket and a file opened without close-on-exec, as the HTTP library's are.
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    test::TempDir dir;
    std::FILE* file = std::fopen((dir.path() / "open").c_str(), "w");
    // The shell lists its own descriptors through $$, and an inherited one would read as
    // "socket:[...]" or as the path of the file named open. The closing exit 0 keeps a readlink
    // that fails on a vanished entry from deciding the exit code.
    const ProcessResult r = run_process("sh", {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; exit 0"});
    // Both descriptors stay open until the run is over, otherwise the child would have nothing to
    // inherit and the test would prove nothing.
    close(socket_fd);
    std::fclose(file);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.find("socket:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("open"), std::string::npos) << r.output;
}

TEST(ProcessRunner, AProgramNotOnThePathReportsTheSystemError) {
    const ProcessResult r = run_process("vantri-no-such-program", {"x"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error, "无法启动程序（系统错误 2：No such file or directory）");
    // With no run to describe, both texts fall back to the start error unchanged.
    EXPECT_EQ(process_failure_text(r), r.error);
    EXPECT_EQ(process_output_summary(r), r.error);
}

TEST(ProcessText, SummarisesARunOnOneLine) {
    ProcessResult r;
    r.started = true;
    r.exit_code_known = true;
    r.exit_code = 22;
    EXPECT_EQ(process_output_summary(r), "退出码 22");
    EXPECT_EQ(describe_process_result(r), "退出码 22（无输出）");
    // The summary joins the lines: "\r\n" becomes one space, which with the two leading spaces of
    // the next line gives three, and the blank tail is cut. The description keeps just the last
    // line that is not blank, trimmed, and drops the exit code.
    r.output = "first\r\n  curl: (22) 404  \n\n \t\n";
    EXPECT_EQ(process_output_summary(r), "first   curl: (22) 404");
    EXPECT_EQ(describe_process_result(r), "curl: (22) 404");
    // The limit counts the kept text without the ellipsis: 601 characters become 600 plus "…",
    // while exactly 600 pass unchanged.
    EXPECT_EQ(single_line(std::string(601, 'a'), 600), std::string(600, 'a') + "…");
    EXPECT_EQ(single_line(std::string(600, 'a'), 600), std::string(600, 'a'));
    r.started = true;
    // exit_code still holds 22 and output still has text, yet neither is reported once the code is
    // marked unknown.
    r.exit_code_known = false;
    r.error.clear();
    EXPECT_EQ(process_failure_text(r), "进程已启动，但无法获取退出状态：原因未知");
}

TEST(CommandLineQuote, QuotesOnlyWhatTheRunTimeWouldSplit) {
    // Backslashes are doubled just where a quote follows: the one after "C:" stays single, the
    // trailing one becomes two before the closing quote. With no space, tab or quote in it, the
    // last case keeps its two backslashes unquoted.
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {{"plain", "plain"},
                 {"", "\"\""},
                 {"a b", "\"a b\""},
                 {"tab\there", "\"tab\there\""},
                 {"say \"hi\"", "\"say \\\"hi\\\"\""},
                 {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
                 {"a\\\\b", "a\\\\b"}};
    for (const auto& c : cases) EXPECT_EQ(platform::quote_command_argument(c.argument), c.quoted) << c.argument;
    // Asked for quotes, a plain argument gets them too, and its trailing backslashes are
    // doubled so that they do not escape the closing quote.
    const struct {
        const char* argument;
        const char* quoted;
    } always[] = {{"plain", "\"plain\""},
                  {"C:\\tdir\\", "\"C:\\tdir\\\\\""},
                  {"R&D^(1)", "\"R&D^(1)\""},
                  {"", "\"\""}};
    for (const auto& c : always) EXPECT_EQ(platform::quote_command_argument(c.argument, true), c.quoted) << c.argument;
    // Only the last extension counts, in upper or lower case, so "tool.cmd.exe" is no batch
    // script.
    EXPECT_TRUE(platform::is_batch_script("C:\\x\\apply.CMD"));
    EXPECT_TRUE(platform::is_batch_script("run.Bat"));
    EXPECT_FALSE(platform::is_batch_script("curl"));
    EXPECT_FALSE(platform::is_batch_script("tool.cmd.exe"));
}

}  // namespace
}  // namespace vantri

// One server per data directory, however the directory is written.
#include "serving.h"

#include "platform/text_line_end.h"

#include <gmock/gmock.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace vantri::test;
using testing::HasSubstr;

namespace {

// Runs real server processes against one sandbox directory and checks which of them holds
// app.lock, what that file contains, and what a process that comes second prints and exits with.
// Each test brings a first server to the serving state before it starts another process, since
// only then is the lock known to be held. busy_line builds the expected refusal from the holder's
// pid and the lock path, so it is compared while that holder still runs.
std::string busy_line(const ServerProcess& holder, const std::filesystem::path& lock_file) {
    return "已有岚跃进销存实例在使用该数据目录（PID " + std::to_string(holder.pid()) +
           "），本次启动已退出。如果确认没有其他实例，可删除锁文件后重试：" + lock_file.string() + "\n";
}

}  // namespace

TEST(InstanceLock, SecondServerOnTheSameDirectoryExitsZeroWhateverItsSpelling) {
    ServerSandbox sandbox;
    auto first = sandbox.start_raw({"--data", "data"});  // relative to the sandbox root
    expect_serving(*first);
    const std::string pid_line = std::to_string(first->pid()) + std::string(vantri::platform::kTextLineEnd);
    EXPECT_EQ(read_file(sandbox.data_dir() / "app.lock"), pid_line);

    // Absolute, plain relative, "./" with a trailing slash, and a detour through "..": all four
    // lead to the same directory. The refusal is expected to repeat the path as it was typed, so
    // "data" gives a line ending in app.lock below "data", not below the sandbox root.
    for (const std::string& spelling :
         {sandbox.data_dir().string(), std::string("data"), std::string("./data/"), sandbox.data_dir().string() + "/../data"}) {
        SCOPED_TRACE(spelling);
        const auto second = sandbox.run_raw({"--data", spelling});
        // A second ordinary start ends with 0, unlike the restore below, which ends with 1 on the
        // same held directory.
        EXPECT_EQ(second.status, ExitStatus::with_code(0));
        EXPECT_THAT(second.out, HasSubstr(busy_line(*first, std::filesystem::path(spelling) / "app.lock")));
        EXPECT_THAT(second.out, testing::Not(HasSubstr(std::string(kBannerEnd))));
        // The refused process must leave the holder's pid in the file, or the next refusal would
        // name the wrong process.
        EXPECT_EQ(read_file(sandbox.data_dir() / "app.lock"), pid_line);
    }
    expect_clean_stop(*first);
}

TEST(InstanceLock, RestoreOnAHeldDirectoryExitsOne) {
    ServerSandbox sandbox;
    auto first = sandbox.start();
    expect_serving(*first);
    // The backup named here is never created, so the answer about the lock must come even when the
    // file to restore is missing.
    const auto r = sandbox.run({"--restore", (sandbox.root() / "some-backup.db").string()});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.out, HasSubstr(busy_line(*first, sandbox.data_dir() / "app.lock")));
    EXPECT_THAT(r.out, HasSubstr("\n恢复需要独占数据目录，请先停止服务再重试。\n"));
    expect_clean_stop(*first);
}

TEST(InstanceLock, KilledHolderLeavesTheDirectoryFree) {
    ServerSandbox sandbox;
    auto first = sandbox.start();
    expect_serving(*first);
    // SIGKILL cannot be caught, so the server gets no chance to tidy up and its lock file stays
    // behind.
    first->send_signal(SIGKILL);
    ASSERT_EQ(first->wait_exit(), (ExitStatus{false, -1, SIGKILL}));
    // Without the leftover file the next start would prove nothing about a stale lock.
    ASSERT_TRUE(std::filesystem::exists(sandbox.data_dir() / "app.lock"));

    auto next = sandbox.start();
    expect_serving(*next);
    EXPECT_EQ(read_file(sandbox.data_dir() / "app.lock"), std::to_string(next->pid()) + std::string(vantri::platform::kTextLineEnd));
    expect_clean_stop(*next);
}

TEST(InstanceLock, OneShotCommandsDoNotWaitForTheLock) {
    ServerSandbox sandbox;
    auto first = sandbox.start();
    expect_serving(*first);
    for (const char* command : {"--backup", "--backup-daily", "--partner-preview"}) {
        SCOPED_TRACE(command);
        const auto r = sandbox.run({command});
        EXPECT_THAT(r.out, testing::Not(HasSubstr("已有岚跃进销存实例")));
        // Reaching the end of the banner shows that the command got past the point where a refused
        // start stops. Its exit status is left unchecked.
        EXPECT_THAT(r.out, HasSubstr(std::string(kBannerEnd)));
    }
    expect_clean_stop(*first);
}

// A fifo in place of the lock file (nothing on Windows has one): the first start sets it
// aside in words and locks a file of its own, and a later start, a restore among them,
// says another instance runs instead of waiting on the fifo.
TEST(InstanceLock, AFifoInPlaceOfTheLockIsSetAsideAndALaterStartIsToldOfTheHolder) {
#if defined(_WIN32)
    GTEST_SKIP() << "no fifo on Windows";
#else
    ServerSandbox sandbox;
    const std::filesystem::path lock_file = sandbox.data_dir() / "app.lock";
    std::filesystem::create_directories(sandbox.data_dir());
    ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
    auto first = sandbox.start();
    expect_serving(*first);
    const auto second = sandbox.run();
    EXPECT_EQ(second.status, ExitStatus::with_code(0));
    EXPECT_THAT(second.out, HasSubstr(busy_line(*first, lock_file)));
    const auto restore = sandbox.run({"--restore", (sandbox.root() / "some-backup.db").string()});
    EXPECT_EQ(restore.status, ExitStatus::with_code(1));
    EXPECT_THAT(restore.out, HasSubstr(busy_line(*first, lock_file)));

    // symlink_status does not follow links, so a link to a regular file would fail here too.
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lock_file)));
    EXPECT_EQ(read_file(lock_file), std::to_string(first->pid()) + std::string(vantri::platform::kTextLineEnd));
    const std::string log = read_file(sandbox.data_dir() / "logs" / "app.log");
    EXPECT_THAT(log, HasSubstr("状态文件损坏（不是普通文件）：" + lock_file.string() + "，已改名为 app.lock.damaged-"));
    expect_clean_stop(*first);
#endif
}

/*
 * Checks small wrappers around operating system services by their outside effects: environment
 * values, kernel ids, the bytes of a lock file, permission bits, delivered signals and errno. File
 * tests work in a temporary directory of their own, while environment and signal settings belong
 * to the whole process. Tests that touch those have to mind what later tests in the same run will
 * find.
 */
#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/process_info.h"
#include "platform/signals.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vantri::platform;
using vantri::test::read_file;
using vantri::test::ScopedEnv;
using vantri::test::TempDir;

TEST(Environment, EmptyCountsOnlyForEnvValue) {
    ScopedEnv env;
    env.set("VANTRI_TEST_VAR", "");
    // An empty variable is still a set one here: env_value gives an empty string, and gives no
    // value only after the unset below.
    EXPECT_EQ(env_value("VANTRI_TEST_VAR"), "");
    EXPECT_FALSE(env_nonempty("VANTRI_TEST_VAR").has_value());
    env.set("VANTRI_TEST_VAR", "x");
    EXPECT_EQ(env_nonempty("VANTRI_TEST_VAR"), "x");
    env.unset("VANTRI_TEST_VAR");
    EXPECT_FALSE(env_value("VANTRI_TEST_VAR").has_value());
}

TEST(ProcessInfo, ThreadIdIsTheKernelsAndDiffersBetweenThreads) {
    EXPECT_EQ(current_process_id(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(current_thread_id(), current_process_id());  // the main thread's id is the process id
    std::uint32_t other = 0;
    // The join comes before the read, so a plain integer is enough to carry the id out of the
    // thread.
    std::thread([&] { other = current_thread_id(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, current_thread_id());
}

TEST(FileLock, ExcludesASecondOpenAndIsFreeAfterRelease) {
    TempDir dir;
    const auto file = dir / "x.lock";
    FileLock first;
    ASSERT_EQ(first.try_lock(file), FileLock::Result::acquired);
    ASSERT_TRUE(first.replace_contents("123456\n"));
    // The second text is shorter on purpose. Overwriting "123456\n" without cutting the file would
    // leave "42\n456\n".
    ASSERT_TRUE(first.replace_contents("42\n"));
    EXPECT_EQ(read_file(file), "42\n");

    FileLock second;
    // Both locks live in one process, so this needs a lock that conflicts between two opens. A
    // POSIX record lock taken with fcntl belongs to the process and would be granted again.
    EXPECT_EQ(second.try_lock(file), FileLock::Result::busy);
    EXPECT_FALSE(second.held());
    // Without the lock nothing may be written, so the holder's contents survive.
    EXPECT_FALSE(second.replace_contents("7\n"));
    EXPECT_EQ(read_file(file), "42\n");

    first.release();
    EXPECT_EQ(second.try_lock(file), FileLock::Result::acquired);
    EXPECT_EQ(read_file(file), "42\n");  // taking the lock does not truncate
}

TEST(FileLock, UnopenableFileFailsWithTheReason) {
    TempDir dir;
    FileLock lock;
    EXPECT_EQ(lock.try_lock(dir / "missing" / "x.lock"), FileLock::Result::failed);
    EXPECT_EQ(lock.error(), std::errc::no_such_file_or_directory);
}

TEST(FileLock, ChildProcessesDoNotInheritTheLock) {
    TempDir dir;
    const auto file = dir / "x.lock";
    FileLock lock;
    ASSERT_EQ(lock.try_lock(file), FileLock::Result::acquired);
    // A shell started now lists its open descriptors; the lock file must not be among them.
    const std::string listing = (dir / "fds.txt").string();
    // ls -l prints the path behind each descriptor, so a lock file left open across exec would
    // show up by name.
    const std::string command = "ls -l /proc/self/fd/ > " + listing + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(listing).find(file.string()), std::string::npos) << read_file(listing);
}

TEST(PrivateDirectory, IsCreatedForTheOwnerOnly) {
    TempDir dir;
    std::error_code ec;
    create_private_directory(dir / "p", ec);
    ASSERT_FALSE(ec) << ec.message();
    struct stat info {};
    ASSERT_EQ(::stat((dir / "p").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    create_private_directory(dir / "p", ec);
    EXPECT_FALSE(ec);
    std::ofstream(dir / "f") << "x";
    // An existing directory is accepted, but a regular file under that name is an error.
    create_private_directory(dir / "f", ec);
    EXPECT_EQ(ec, std::errc::not_a_directory);
}

namespace {
// Atomic because it is written inside a signal handler, where few operations are allowed.
std::atomic<int> last_signal{0};
void remember_signal(int signo) { last_signal.store(signo); }
}  // namespace

TEST(Signals, StopHandlerReceivesInterruptAndTermination) {
    install_stop_handler(remember_signal);
    ::raise(SIGTERM);
    // raise returns only after the handler has run on this thread, so no waiting is needed.
    EXPECT_EQ(last_signal.load(), SIGTERM);
    ::raise(SIGINT);
    EXPECT_EQ(last_signal.load(), SIGINT);
    // Handlers outlast the test; restoring the defaults lets later tests be interrupted as usual.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

TEST(Signals, BrokenPipeIsAnErrorNotADeath) {
    ignore_broken_pipe();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Cleared so that EPIPE below can come only from this write. With the read end closed, the
    // default action of SIGPIPE would end the whole test program instead.
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

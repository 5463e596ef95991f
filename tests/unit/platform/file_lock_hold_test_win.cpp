// A file held unwritable with a lock on Windows: no other handle opens it for writing or
// cuts it while a rename of it goes through; one that another handle may write is not
// taken; it is let go of with the lock, and, handed over, by release_handed_lock. A lock
// handed over outlives its taker's range lock for every spelling of the file.
#include "platform/environment.h"
#include "platform/file_copy.h"
#include "platform/file_lock.h"
#include "platform/utf16_text.h"
#include "support/files.h"
#include "support/held_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

namespace {

using namespace vantri::platform;
using vantri::test::read_file;
using vantri::test::TempDir;
using vantri::test::write_file;

// Whether a writer is refused because of a holder's sharing.
bool write_refused(const std::filesystem::path& file) {
    return held_by_another_program(vantri::test::write_open_refusal(file));
}

TEST(FileLockUnwritableHold, NoOneWritesTheHeldFileWhileItIsStillRenamedAndTheReleaseFreesIt) {
    TempDir dir;
    FileLock lock;
    ASSERT_EQ(lock.try_lock(dir / "x.lock"), FileLock::Result::acquired);
    const auto staged = dir / "program.1-1.new";
    const auto program = dir / "program.exe";
    write_file(staged, "checked");
    write_file(program, "old");
    ASSERT_TRUE(lock.hold_unwritable(staged)) << lock.error().message();
    EXPECT_EQ(lock.native_handles().size(), 4u);

    EXPECT_TRUE(write_refused(staged));
    EXPECT_EQ(read_file(staged), "checked");
    ASSERT_TRUE(MoveFileExW(staged.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
    EXPECT_EQ(read_file(program), "checked");
    EXPECT_TRUE(write_refused(program));

    lock.release();
    EXPECT_FALSE(vantri::test::write_open_refusal(program));
}

TEST(FileLockUnwritableHold, AFileAnotherHandleMayWriteAFolderOrAnUnheldLockIsRefused) {
    TempDir dir;
    const auto file = dir / "program.1-1.new";
    write_file(file, "checked");
    FileLock lock;
    EXPECT_FALSE(lock.hold_unwritable(file));
    EXPECT_EQ(lock.error(), std::errc::invalid_argument);

    ASSERT_EQ(lock.try_lock(dir / "x.lock"), FileLock::Result::acquired);
    const HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(lock.hold_unwritable(file));
    EXPECT_TRUE(held_by_another_program(lock.error())) << lock.error().message();
    CloseHandle(writer);

    std::filesystem::create_directory(dir / "folder.new");
    EXPECT_FALSE(lock.hold_unwritable(dir / "folder.new"));
    EXPECT_EQ(lock.native_handles().size(), 3u);
    EXPECT_TRUE(lock.hold_unwritable(file));
}

// As start_detached hands the lock over: inheritable copies named in the variable. The
// receiver keeps the file unwritable after the giver let go, until release_handed_lock.
TEST(FileLockUnwritableHold, AHandedHoldLastsUntilTheReceiverReleasesTheHandedLock) {
    TempDir dir;
    const auto file = dir / "program.1-1.new";
    write_file(file, "checked");
    FileLock lock;
    ASSERT_EQ(lock.try_lock(dir / "x.lock"), FileLock::Result::acquired);
    ASSERT_TRUE(lock.hold_unwritable(file));
    std::string named;
    for (const std::intptr_t native : lock.native_handles()) {
        HANDLE copy = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(native), GetCurrentProcess(), &copy, 0,
                                    TRUE, DUPLICATE_SAME_ACCESS));
        named += (named.empty() ? "" : ",") + std::to_string(reinterpret_cast<std::uintptr_t>(copy));
    }
    ASSERT_TRUE(SetEnvironmentVariableW(utf8_to_utf16(kHandedLockVariable).c_str(), utf8_to_utf16(named).c_str()));
    lock.release();
    EXPECT_TRUE(write_refused(file));

    release_handed_lock();
    EXPECT_FALSE(vantri::test::write_open_refusal(file));
    EXPECT_FALSE(env_value(kHandedLockVariable).has_value());
    FileLock again;
    EXPECT_EQ(again.try_lock(dir / "x.lock"), FileLock::Result::acquired);
}

// Handed over, the mutexes keep the lock held once the process that took it has ended and
// the system has dropped its range lock (here: the taker's handles closed, copies of its
// mutexes kept): a start through another spelling of the file (letter case, the 8.3 name)
// meets the lock all the same.
TEST(FileLockHandOver, EverySpellingOfTheFileMeetsTheLockOnceOnlyItsMutexesHoldIt) {
    TempDir dir;
    const auto file = dir / u8"更新 锁文件 long name.update.lock";
    FileLock lock;
    ASSERT_EQ(lock.try_lock(file), FileLock::Result::acquired);
    std::vector<HANDLE> copies;
    const std::vector<std::intptr_t> natives = lock.native_handles();
    ASSERT_FALSE(natives.empty());
    // The mutexes: with no file held unwritable, the lock file's handle (its range lock) comes last.
    for (const std::intptr_t native : std::vector<std::intptr_t>(natives.begin(), natives.end() - 1)) {
        HANDLE copy = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(native), GetCurrentProcess(), &copy, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS));
        copies.push_back(copy);
    }
    lock.release();

    std::wstring upper = file.wstring();
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    std::wstring short_name(MAX_PATH, L'\0');
    short_name.resize(GetShortPathNameW(file.c_str(), short_name.data(), MAX_PATH));
    for (const std::filesystem::path& spelling : {file, std::filesystem::path(upper), std::filesystem::path(short_name)}) {
        if (spelling.empty()) continue;
        FileLock other;
        EXPECT_EQ(other.try_lock(spelling), FileLock::Result::busy) << spelling;
    }
    for (HANDLE copy : copies) CloseHandle(copy);
    FileLock again;
    EXPECT_EQ(again.try_lock(std::filesystem::path(upper)), FileLock::Result::acquired);
}

}  // namespace

// The single-instance lock on Windows: the named mutex refuses a second holder, another
// spelling of the same directory meets the lock through the lock file, and the holder's
// pid stays readable in app.lock while it is held.
#include "core/instance_lock.h"
#include "platform/file_lock.h"
#include "platform/utf16_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>

using vantri::InstanceLock;
using vantri::test::read_file;
using vantri::test::TempDir;

TEST(WindowsInstanceLock, AnotherSpellingIsRefusedAndReadsTheHoldersPid) {
    TempDir dir;
    const auto data = dir / u8"数据 2026";
    std::filesystem::create_directory(data);
    InstanceLock first;
    ASSERT_TRUE(first.acquire(data));
    const std::string pid = std::to_string(GetCurrentProcessId());
    EXPECT_EQ(read_file(data / "app.lock"), pid + "\r\n");

    std::wstring upper = data.wstring();
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    for (const std::filesystem::path& spelling : {data, std::filesystem::path(upper), data / "." / ""}) {
        InstanceLock second;
        EXPECT_FALSE(second.acquire(spelling)) << spelling;
        EXPECT_EQ(second.holder_pid, pid);
    }
    EXPECT_EQ(read_file(data / "app.lock"), pid + "\r\n");
}

TEST(WindowsInstanceLock, TheMutexIsNamedAfterTheLockFileAndGoesWithTheHolder) {
    TempDir dir;
    const std::wstring name = vantri::platform::utf8_to_utf16(vantri::platform::lock_mutex_name(dir / "app.lock"));
    {
        InstanceLock lock;
        ASSERT_TRUE(lock.acquire(dir.path()));
        HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
        EXPECT_NE(seen, nullptr);
        if (seen != nullptr) CloseHandle(seen);
    }
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
}

/*
 * The hold is an open handle with a narrow share mode: until it is closed, Windows refuses opens
 * that ask for access it does not share.
 */
#include "support/held_file.h"

#include <windows.h>

namespace vantri::test {

std::error_code write_open_refusal(const std::filesystem::path& file) {
    // The probe shares everything, so an existing reader does not make it fail by the probe's own
    // share mode.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::error_code(static_cast<int>(GetLastError()), std::system_category());
    CloseHandle(handle);
    return {};
}

HeldFile::HeldFile(const std::filesystem::path& file, bool readable) : file_(file) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, readable ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    held_ = handle != INVALID_HANDLE_VALUE;
    if (held_) handle_ = handle;
}

void HeldFile::let_go() {
    if (handle_ != nullptr) CloseHandle(handle_);
    // A second call, such as the destructor's, then closes nothing.
    handle_ = nullptr;
    held_ = false;
}

}  // namespace vantri::test

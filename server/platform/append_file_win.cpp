#include "platform/append_file.h"

#include <windows.h>

namespace vantri::platform {

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::filesystem::path& file) {
    close();
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file.
    refused_.clear();
    // Opened as the entry itself, so that a link in the file's place is seen and refused;
    // nothing is written before what was opened is known to be a file of its own.
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder is not opened for appending at all.
        const DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            refused_ = std::make_error_code(std::errc::invalid_argument);
        }
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        CloseHandle(handle);
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refused_ = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(handle) != FILE_TYPE_DISK) {
        refused_ = std::make_error_code(std::errc::invalid_argument);
    } else if (info.nNumberOfLinks > 1) {
        refused_ = std::make_error_code(std::errc::too_many_links);
    }
    if (refused_) {
        CloseHandle(handle);
        return false;
    }
    handle_ = handle;
    return true;
}

void AppendFile::close() {
    if (handle_ == nullptr) return;
    CloseHandle(handle_);
    handle_ = nullptr;
}

bool AppendFile::is_open() const { return handle_ != nullptr; }

bool AppendFile::append(std::string_view bytes) {
    if (handle_ == nullptr) return false;
    while (!bytes.empty()) {
        const DWORD piece = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD n = 0;
        if (!WriteFile(handle_, bytes.data(), piece, &n, nullptr) || n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::uint64_t AppendFile::size() const {
    LARGE_INTEGER size{};
    if (handle_ == nullptr || !GetFileSizeEx(handle_, &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace vantri::platform

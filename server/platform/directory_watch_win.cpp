#include "platform/directory_watch.h"

#include <windows.h>

#include <utility>

namespace vantri::platform {

namespace {

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE;

bool still_a_directory(const std::filesystem::path& dir) {
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

DirectoryWatch::DirectoryWatch(std::filesystem::path dir) : dir_(std::move(dir)) {}

DirectoryWatch::~DirectoryWatch() { close_watch(); }

void DirectoryWatch::close_watch() {
    if (handle_ != nullptr) FindCloseChangeNotification(handle_);
    handle_ = nullptr;
    watching_ = false;
}

bool DirectoryWatch::changed() {
    if (watching_ && !still_a_directory(dir_)) close_watch();
    if (!watching_) {
        close_watch();
        HANDLE handle = FindFirstChangeNotificationW(dir_.c_str(), FALSE, kChanges);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            watching_ = true;
        }
        return true;
    }
    if (WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return false;
    if (!FindNextChangeNotification(handle_)) watching_ = false;
    return true;
}

}  // namespace vantri::platform

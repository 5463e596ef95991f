#include "single_instance.h"

namespace vantri::shell {

SingleInstance::~SingleInstance() {
    if (mutex_) CloseHandle(mutex_);
}

bool SingleInstance::claim(const wchar_t* window_class) {
    mutex_ = CreateMutexW(nullptr, TRUE, L"Local\\vantri-shell-single-instance");
    if (mutex_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return true;
    if (HWND first = FindWindowW(window_class, nullptr)) {
        ShowWindow(first, IsIconic(first) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(first);
    }
    CloseHandle(mutex_);
    mutex_ = nullptr;
    return false;
}

}  // namespace vantri::shell

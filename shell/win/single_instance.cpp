#include "single_instance.h"

#include "other_instance.h"

namespace vantri::shell {

SingleInstance::~SingleInstance() {
    if (mutex_) CloseHandle(mutex_);
}

SingleInstance::Outcome SingleInstance::claim(const wchar_t* window_class) {
    mutex_ = CreateMutexW(nullptr, TRUE, L"Local\\vantri-shell-single-instance");
    if (mutex_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return Outcome::First;
    const ULONGLONG deadline = GetTickCount64() + kOtherInstanceAnswerMs;
    Outcome outcome = Outcome::Unanswered;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        const auto left = static_cast<UINT>(deadline - now);
        if (HWND first = FindWindowW(window_class, nullptr)) {
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutW(first, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, left, &answer)) {
                ShowWindow(first, IsIconic(first) ? SW_RESTORE : SW_SHOW);
                SetForegroundWindow(first);
                outcome = Outcome::Other;
            }
            break;
        }
        // No window yet or any more: the mutex is ours once the first has ended.
        const DWORD waited = WaitForSingleObject(mutex_, left < 100 ? left : 100);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return Outcome::First;
    }
    CloseHandle(mutex_);
    mutex_ = nullptr;
    return outcome;
}

}  // namespace vantri::shell

/*
 * Decides whether this start runs or gives way to an earlier one. claim alternates between asking
 * the first's window and waiting briefly for the mutex, all within one deadline, so either answer
 * can end the wait.
 */
#include "single_instance.h"

#include "other_instance.h"

namespace vantri::shell {

SingleInstance::~SingleInstance() {
    if (mutex_) CloseHandle(mutex_);
}

UINT SingleInstance::staying_message() {
    // Registering the same text gives the same message number in both processes.
    static const UINT message = RegisterWindowMessageW(L"vantri-shell-staying");
    return message;
}

SingleInstance::Outcome SingleInstance::claim(const wchar_t* window_class) {
    mutex_ = CreateMutexW(nullptr, TRUE, L"Local\\vantri-shell-single-instance");
    // GetLastError must directly follow CreateMutexW, which succeeds for an existing mutex too.
    if (mutex_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return Outcome::First;
    const ULONGLONG deadline = GetTickCount64() + kOtherInstanceAnswerMs;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        const auto left = static_cast<UINT>(deadline - now);
        if (HWND first = FindWindowW(window_class, nullptr)) {
            DWORD_PTR staying = 0;
            if (SendMessageTimeoutW(first, staying_message(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, left, &staying) &&
                staying != 0) {
                ShowWindow(first, IsIconic(first) ? SW_RESTORE : SW_SHOW);
                SetForegroundWindow(first);
                CloseHandle(mutex_);
                mutex_ = nullptr;
                return Outcome::Other;
            }
        }
        // No window yet, or one that is closing, hung or gone: the mutex is ours once the
        // first has ended.
        now = GetTickCount64();
        if (now >= deadline) break;
        const auto rest = static_cast<DWORD>(deadline - now);
        // The wait is also the pause between two looks for the window, 100 ms at most. The mutex
        // is never released explicitly, so a first that ends leaves it abandoned; the wait still
        // hands it over.
        const DWORD waited = WaitForSingleObject(mutex_, rest < 100 ? rest : 100);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return Outcome::First;
    }
    CloseHandle(mutex_);
    mutex_ = nullptr;
    return Outcome::Unanswered;
}

}  // namespace vantri::shell

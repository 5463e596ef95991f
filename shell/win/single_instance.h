// One shell per user session: the first start holds the named mutex
// "Local\vantri-shell-single-instance" until its message loop ends; a later start shows
// the first one's window (restored when minimized) in the foreground and exits. A first
// with no window (starting or ending) is waited for: the later start shows its window once
// made, or takes the mutex once the first has ended. A window that does not answer, or a
// mutex held that long with no window, is told to the user (kOtherInstanceUnanswered).
// When the mutex cannot be made at all, the start runs alone anyway.
#pragma once

#include <windows.h>

namespace vantri::shell {

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Outcome { First, Other, Unanswered };

    Outcome claim(const wchar_t* window_class);

private:
    HANDLE mutex_ = nullptr;
};

}  // namespace vantri::shell

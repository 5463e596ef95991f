// One shell per user session: the first start holds the named mutex
// "Local\vantri-shell-single-instance" until its message loop ends; a later start shows
// the first one's window (restored when minimized) in the foreground and exits. The first's
// window answers staying_message() with nonzero while it stays, and with 0 once it has begun
// to close. A first with no window (starting or ending), or a window that is closing, is
// waited for: the later start shows its window once it answers that it stays, or takes the
// mutex once the first has ended. A window that does not answer, or a mutex held that long
// with no window that stays, is told to the user (kOtherInstanceUnanswered).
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

    // The message a later start asks the first's window whether it stays.
    static UINT staying_message();

private:
    HANDLE mutex_ = nullptr;
};

}  // namespace vantri::shell

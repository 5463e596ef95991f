// One shell per user session: the first start holds the named mutex
// "Local\vantri-shell-single-instance" until its message loop ends; a later start shows
// the first one's window (restored when minimized) in the foreground and exits. When the
// mutex cannot be made at all, the start runs alone anyway.
#pragma once

#include <windows.h>

namespace vantri::shell {

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // False when another instance runs (its window, when it has one, was brought forward).
    bool claim(const wchar_t* window_class);

private:
    HANDLE mutex_ = nullptr;
};

}  // namespace vantri::shell

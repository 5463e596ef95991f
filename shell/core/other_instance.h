// What a start of the shell says when the window that holds the one-window claim does not
// answer its request to come forward in time (it hangs, or is ending): the start does not
// end in silence, it tells the user and exits with 1.
#pragma once

namespace vantri::shell {

inline constexpr const char* kOtherInstanceUnanswered =
    "岚跃进销存已经在运行，但它的窗口没有响应（可能正在关闭）。\n\n请稍候再打开；仍是如此时，请结束原来的 vantri-shell 进程后再打开。";

// How long a start waits for the running window's answer, and for a closing one to end.
inline constexpr int kOtherInstanceAnswerMs = 10000;

}  // namespace vantri::shell

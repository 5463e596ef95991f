// What the window says in place of the page when nothing runs behind it any more: the
// page's process ended again during or soon after a reload (PageReloads), stopped answering, or
// (WebView2) the browser process itself ended; and when the server does not answer the
// page's first load. Both shells show these words with their
// own controls, since the page cannot show anything; every text also goes to standard
// error.
#pragma once

namespace vantri::shell {

inline constexpr const char* kReloadButton = "重新载入";

inline constexpr const char* kPageEndedNotice =
    "页面已停止运行：显示页面的进程意外结束，重新载入后不久又结束了。\n\n"
    "点击“重新载入”再试一次；仍不行时请关闭并重新启动本程序。";

inline constexpr const char* kPageUnresponsiveNotice =
    "页面没有响应：显示页面的进程已有一段时间没有应答。\n\n"
    "可以稍等它恢复，或点击“重新载入”；仍不行时请关闭并重新启动本程序。";

// A first load of the page that has had no answer from the server for kFirstAnswerSeconds
// (the server announced its address, then stopped answering) is said in place of the
// page until the page comes.
inline constexpr int kFirstAnswerSeconds = 15;

inline constexpr const char* kNoAnswerNotice =
    "服务端没有应答：页面已等待 15 秒，仍未收到服务端的回应。\n\n"
    "服务端可能正忙，可以继续等待，它一应答页面就会显示；也可以点击“重新载入”再试；"
    "仍不行时请关闭并重新启动本程序。";

inline constexpr const char* kBrowserEndedNotice =
    "页面组件（WebView2）已退出，本窗口无法再显示页面。\n\n"
    "请关闭本窗口，再重新启动本程序。";

// Written to standard error when the page answers again and its notice is taken away, and
// when the user reloads from a notice.
inline constexpr const char* kPageAnswersAgain = "页面恢复响应。";
inline constexpr const char* kReloadAsked = "按“重新载入”，重新载入页面。";

}  // namespace vantri::shell

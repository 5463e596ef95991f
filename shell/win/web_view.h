// The main window's WebView2 view, made in three asynchronous steps on the window thread:
// environment (user data in <data>\webview2), controller, core view. When the core view
// is there it lends the page the host objects, answers "printPdf" web messages, takes the
// window's client area, publishes itself for post_page_event and navigates to a link that
// arrived before it. Failures show their box; only a refusal at once ends start-up.
//
// When the page's render process ends, the page is loaded again; when it ends again while
// that load is under way or soon after it (PageReloads), or stops answering, or the
// browser process itself ends, the view is hidden and the window says so with its own
// controls: the text and, where reloading can help, a 重新载入 button (the browser's end
// asks for a restart of the program). A page that answers again after it stopped
// answering (a web message, a completed navigation, the script asked of it then) is shown
// again. Each text also goes to standard error.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "host_object.h"
#include "page_reloads.h"
#include "win_file_dialogs.h"

struct ICoreWebView2Environment;
struct ICoreWebView2Controller;
struct ICoreWebView2;

namespace vantri::shell {

class WebView {
public:
    WebView(HWND window, std::wstring data_dir, WinFileDialogs& dialogs);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;
    ~WebView();

    // Host objects to lend the page once the view is ready; added before create().
    void add_host_object(std::string name, std::shared_ptr<HostObject> object);

    // Starts the creation; false (after its box) when the runtime refuses at once.
    bool create();

    // The first call once the view is ready navigates; later calls only store the link. A
    // first navigation that has not completed within kFirstAnswerSeconds (the window's
    // timer kFirstAnswerTimer, handed to on_first_answer_due) is said in place of the page,
    // with the 重新载入 button, until it completes.
    void navigate_once(const std::string& link);
    static constexpr UINT_PTR kFirstAnswerTimer = 2;
    void on_first_answer_due();
    // Before navigation: the server's restore or long step in place of the page, without a button (the
    // window waits for it), until the view is navigated.
    void show_startup_notice(const std::string& text);
    bool navigated() const { return navigated_; }
    // Lays out the view, or the notice in its place, over the client area.
    void resize();

    // The notice's 重新载入 button sends this command id (WM_COMMAND) to the window.
    static constexpr int kReloadCommand = 101;
    void on_reload_clicked();
    // Answers WM_CTLCOLORSTATIC for the notice's text: the window's own background.
    HBRUSH notice_colors(HWND control, HDC dc) const;

    // Any thread: hands the JSON text to the window thread, which posts it to the page
    // while the view is published.
    void post_page_event(std::string json);

    // Unpublishes the view and releases view, controller and environment.
    void close();

    // The window message that carries a posted event (lParam: the text, owned).
    static constexpr UINT kPostMessage = WM_APP + 3;
    void deliver(std::string* json);

private:
    void on_environment(HRESULT result, ICoreWebView2Environment* environment);
    void on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void on_web_message(const std::string& text);
    void on_process_failed(int kind);
    void on_navigation_completed(bool success);

    enum class Notice { None, Ended, Unresponsive, BrowserEnded, NoAnswer, Starting };
    void make_notice();
    void show_notice(Notice notice, const std::string& text = {});
    void hide_notice();
    void load_again();
    void page_answers();
    void ask_page();

    HWND window_;
    std::wstring data_dir_;
    WinFileDialogs& dialogs_;
    std::vector<std::pair<std::string, std::shared_ptr<HostObject>>> hosts_;
    ICoreWebView2Environment* environment_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    ICoreWebView2* view_ = nullptr;
    bool ready_ = false;
    bool navigated_ = false;
    std::string pending_link_;
    bool completed_ = false;       // a navigation has completed
    PageReloads reloads_;
    unsigned asked_ = 0;  // counts the scripts asked of a hung page; only the last one's answer counts

    Notice notice_ = Notice::None;
    HWND notice_text_ = nullptr;
    HWND reload_button_ = nullptr;
    HFONT notice_font_ = nullptr;

    std::mutex posting_lock_;
    bool posting_ = false;
};

// "0x" + 8 upper-case hexadecimal digits.
std::string hresult_text(HRESULT result);

}  // namespace vantri::shell

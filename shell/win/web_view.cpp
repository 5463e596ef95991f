/*
 * Shows the server's page in a WebView2 view inside the given window, and a native text and button
 * in its place when the page cannot be shown. Creation is a chain of callbacks: create asks for
 * the environment, on_environment for the controller, and on_controller takes the view, connects
 * objects and events and opens a link already waiting. ready_ tells that the view exists,
 * navigated_ that the first navigation was started, completed_ that one succeeded, and notice_
 * which words are on show. Events of the view and a timer move these; events for the page travel
 * through a window message to deliver.
 */
#include "web_view.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "dispatch_host.h"
#include "message_box.h"
#include "notice_gdi.h"
#include "page_notice.h"
#include "page_reloads.h"
#include "print_request.h"
#include "shell_paths.h"
#include "webview2_ids.h"
#include "shell/platform/win_text.h"

namespace vantri::shell {

namespace {

constexpr const char* kRuntimeAddress = "https://developer.microsoft.com/microsoft-edge/webview2/";

// A WebView2 completion or event handler calling a function; one reference at start.
template <typename Interface, typename... Args>
class Handler : public Interface {
public:
    template <typename F>
    explicit Handler(F f) : f_(std::move(f)) {}
    virtual ~Handler() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        // The object deletes itself with its last reference, so it must be made with new, as
        // make_handler does.
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        f_(args...);
        return S_OK;
    }

private:
    // The first reference is the maker's. Each caller of make_handler drops it right after handing
    // the handler over; WebView2 holds its own for as long as it needs the handler.
    std::atomic<ULONG> count_{1};
    std::function<void(Args...)> f_;
};

template <typename Interface, typename... Args, typename F>
Interface* make_handler(F f) {
    return new Handler<Interface, Args...>(std::move(f));
}

template <typename T>
void release(T*& p) {
    // The pointer is cleared as well, so a second release of it does nothing; close depends on
    // that when it runs again from the destructor.
    if (p) p->Release();
    p = nullptr;
}

void say(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

}  // namespace

std::string hresult_text(HRESULT result) {
    char text[16];
    // Two characters of prefix, eight digits and the terminator take 11 of the 16, as in
    // 0x80004005.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// dialogs is kept by reference and must outlive the view. The window must exist already, since the
// notice's controls are made as its children.
WebView::WebView(HWND window, std::wstring data_dir, WinFileDialogs& dialogs)
    : window_(window), data_dir_(std::move(data_dir)), dialogs_(dialogs) {
    make_notice();
}

WebView::~WebView() {
    close();
    delete_notice_font(notice_font_);
}

// The notice's text and button, hidden until a notice is shown.
void WebView::make_notice() {
    notice_font_ = create_notice_font();
    auto* instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    notice_text_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX, 0, 0, 0, 0, window_, nullptr,
                                   instance, nullptr);
    // The control's id is kReloadCommand, so a click reaches the parent window as WM_COMMAND with
    // that id.
    reload_button_ = CreateWindowExW(0, L"BUTTON", utf8_to_wide(kReloadButton).c_str(),
                                     WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kReloadCommand)), instance, nullptr);
    for (HWND control : {notice_text_, reload_button_}) {
        // Without a font of their own the controls keep the default one. FALSE asks for no redraw,
        // as they are still hidden.
        if (control && notice_font_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(notice_font_), FALSE);
    }
}

// Objects must be added before the controller arrives: on_controller registers the list once, and
// a later entry would not reach the page.
void WebView::add_host_object(std::string name, std::shared_ptr<HostObject> object) {
    hosts_.emplace_back(std::move(name), std::move(object));
}

// True means that the request was accepted, not that a view exists. The outcome arrives later
// through the thread's message loop, and the handlers hold a bare this, so the object must live
// until then.
bool WebView::create() {
    const std::wstring user_data = data_dir_ + L"\\webview2";
    ensure_dir(user_data);
    auto* done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                              ICoreWebView2Environment*>(
        [this](HRESULT result, ICoreWebView2Environment* environment) { on_environment(result, environment); });
    const HRESULT result = CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data.c_str(), nullptr, done);
    done->Release();
    if (FAILED(result)) {
        show_message_box(window_, BoxKind::Error,
                         "无法创建 WebView2 环境（HRESULT " + hresult_text(result) +
                             "）。\n\n本机需要 WebView2 Runtime：\n" + kRuntimeAddress);
        return false;
    }
    return true;
}

void WebView::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        show_message_box(window_, BoxKind::Error,
                         "初始化 WebView2 失败（HRESULT " + hresult_text(result) +
                             "）。\n\n本机需要 WebView2 Runtime：\n" + kRuntimeAddress + "\n安装后重新启动本程序。");
        return;
    }
    // The argument is lent for the length of the callback; keeping it takes a reference, which
    // close gives back.
    environment->AddRef();
    environment_ = environment;
    auto* done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>(
        [this](HRESULT r, ICoreWebView2Controller* controller) { on_controller(r, controller); });
    const HRESULT asked = environment_->CreateCoreWebView2Controller(window_, done);
    done->Release();
    if (FAILED(asked)) {
        show_message_box(window_, BoxKind::Error, "创建 WebView2 控制器失败（HRESULT " + hresult_text(asked) + "）。");
    }
}

void WebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        show_message_box(window_, BoxKind::Error,
                         "创建 WebView2 视图失败（HRESULT " + hresult_text(result) + "）。\n\n请确认已安装 WebView2 Runtime。");
        return;
    }
    controller->AddRef();
    controller_ = controller;
    // A notice shown before the view was there stays over it.
    if (notice_ != Notice::None) controller_->put_IsVisible(FALSE);
    if (FAILED(controller_->get_CoreWebView2(&view_)) || view_ == nullptr) {
        show_message_box(window_, BoxKind::Error, "获取 WebView2 核心对象失败。");
        return;
    }
    // Set after view_ is known to be there, so code that has checked ready_ may use the view.
    ready_ = true;
    // Registered before the navigation at the end of this method, so that the first page already
    // finds the objects.
    for (auto& [name, object] : hosts_) {
        auto* host = new DispatchHost(object);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = host;
        view_->AddHostObjectToScript(utf8_to_wide(name).c_str(), &v);
        host->Release();
    }
    auto* on_message = make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR text = nullptr;
            // A message that is not a string fails here and is read as JSON instead, so the page
            // may post either form. An empty string takes that path too. Both calls allocate the
            // text, which is freed with CoTaskMemFree.
            if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr || *text == L'\0') {
                if (text) CoTaskMemFree(text);
                text = nullptr;
                if (FAILED(args->get_WebMessageAsJson(&text)) || text == nullptr) return;
            }
            const std::string utf8 = wide_to_utf8(text);
            CoTaskMemFree(text);
            // Called before the message is looked at: whatever it says, it shows that the page
            // runs.
            page_answers();
            on_web_message(utf8);
        });
    // The token is overwritten by each registration, as no handler is removed singly; they go with
    // the view.
    EventRegistrationToken token;
    view_->add_WebMessageReceived(on_message, &token);
    on_message->Release();
    auto* on_failed = make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                   ICoreWebView2ProcessFailedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(static_cast<int>(kind));
        });
    view_->add_ProcessFailed(on_failed, &token);
    on_failed->Release();
    auto* on_completed = make_handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NavigationCompletedEventArgs*>(
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            if (SUCCEEDED(args->get_IsSuccess(&success))) on_navigation_completed(success != FALSE);
        });
    view_->add_NavigationCompleted(on_completed, &token);
    on_completed->Release();
    dialogs_.set_owner(window_);
    {
        std::lock_guard guard(posting_lock_);
        // From here deliver may pass events on; the lock makes the change visible to it and orders
        // it against close.
        posting_ = true;
    }
    // Earlier calls placed the notice's controls but had no controller, so the view gets its first
    // bounds here.
    resize();
    // navigate_once stored this link when it was called before the view was ready.
    if (!pending_link_.empty()) navigate_once(pending_link_);
}

// Text that is not a print request is ignored. For a request the user picks a path, the view
// prints to it, and the result goes back to the page as an event; a cancelled dialog sends no
// event.
void WebView::on_web_message(const std::string& text) {
    const auto filename = parse_print_request(text);
    if (!filename) return;
    const auto path = dialogs_.save(*filename);
    if (!path) return;
    ICoreWebView2_7* view7 = nullptr;
    // PrintToPdf belongs to this later interface, which an older runtime may lack; the page is
    // then told so.
    if (FAILED(view_->QueryInterface(__uuidof(ICoreWebView2_7), reinterpret_cast<void**>(&view7))) || view7 == nullptr) {
        post_page_event(R"({"code":"error","event":"printPdf","message":"no_wv7"})");
        return;
    }
    auto* done = make_handler<ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL>(
        [this](HRESULT result, BOOL ok) { post_page_event(print_result_event(SUCCEEDED(result) && ok)); });
    view7->PrintToPdf(path->wstring().c_str(), nullptr, done);
    done->Release();
    view7->Release();
}

void WebView::navigate_once(const std::string& link) {
    // Stored before the checks: a link that comes too early is opened by on_controller, and one
    // that comes after the first navigation changes what a later load from pending_link_ opens.
    pending_link_ = link;
    if (!ready_ || view_ == nullptr || navigated_) return;
    navigated_ = true;
    if (notice_ == Notice::Starting) hide_notice();
    view_->Navigate(utf8_to_wide(link).c_str());
    // Limits the wait for the first answer; on_navigation_completed stops the timer, otherwise
    // on_first_answer_due runs.
    SetTimer(window_, kFirstAnswerTimer, kFirstAnswerSeconds * 1000, nullptr);
}

// A server that took the connection and sends nothing (stopped, or busy for good) leaves
// the first navigation under way with nothing to show.
void WebView::on_first_answer_due() {
    // A window timer repeats until it is killed, and this check is wanted once.
    KillTimer(window_, kFirstAnswerTimer);
    if (!ready_ || completed_ || notice_ != Notice::None) return;
    std::fprintf(stderr, "页面的首次载入 %d 秒没有收到服务端的应答。\n", kFirstAnswerSeconds);
    std::fflush(stderr);
    show_notice(Notice::NoAnswer);
}

void WebView::show_startup_notice(const std::string& text) {
    // After the navigation has begun, late progress text must not cover the page.
    if (navigated_) return;
    show_notice(Notice::Starting, text);
}

void WebView::resize() {
    RECT bounds;
    GetClientRect(window_, &bounds);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // In a client area of 1000 by 700 the text is 600 wide at left 200 and top 250, and the button
    // stands at left 430 and top 446. At a width of 400 the text shrinks to 360, and below 40 to
    // zero rather than a negative size.
    const int text_width = std::max(0, std::min(width - 40, 600));
    const int text_height = 180;
    const int top = std::max(0, height / 2 - 100);
    if (notice_text_) MoveWindow(notice_text_, (width - text_width) / 2, top, text_width, text_height, TRUE);
    if (reload_button_) MoveWindow(reload_button_, (width - 140) / 2, top + text_height + 16, 140, 36, TRUE);
    if (!ready_ || controller_ == nullptr) return;
    controller_->put_Bounds(bounds);
}

// A render process that ends is replaced by reloading once; the browser process makes a
// new GPU or utility process by itself, and a frame's process is the page's own concern.
void WebView::on_process_failed(int kind) {
    // Once the browser process has ended, nothing of the view can be loaded again.
    if (!ready_ || notice_ == Notice::BrowserEnded) return;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // Before the first navigation, that navigation starts a new process.
            if (!navigated_) {
                say("页面进程意外结束。");
            } else {
                // reloads_ judges from the time of this end whether to load again or leave the
                // choice to the user; its answer also picks the words for the log.
                const auto answer = reloads_.on_end(PageReloads::Clock::now());
                say((std::string("页面进程意外结束") + page_end_words(answer)).c_str());
                if (answer == PageReloads::Answer::LoadAgain) load_again();
                else show_notice(Notice::Ended);
            }
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            say("页面进程无响应。");
            // A notice already on show is kept, as it tells of something else or of this same
            // hang. Otherwise the notice comes before the question, because page_answers acts only
            // while Unresponsive is set.
            if (notice_ == Notice::None) {
                show_notice(Notice::Unresponsive);
                ask_page();
            }
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            say("WebView2 浏览器进程已退出。");
            show_notice(Notice::BrowserEnded);
            return;
        default:
            return;
    }
}

void WebView::on_navigation_completed(bool success) {
    KillTimer(window_, kFirstAnswerTimer);
    // A failed navigation ends this notice too, since the wait is over either way and the view has
    // something to show. Only a successful one counts as completed_.
    if (notice_ == Notice::NoAnswer) {
        say("页面已收到服务端的应答。");
        hide_notice();
    }
    if (!success) return;
    completed_ = true;
    reloads_.load_completed(PageReloads::Clock::now());
    page_answers();
}

// WebView2 reports a hung page once and says nothing when it runs again; what the page
// does then (a message, a completed navigation, the script asked of it when it stopped
// answering) says so.
void WebView::page_answers() {
    // With this check callers can report each sign of life without knowing whether a notice is up.
    if (notice_ != Notice::Unresponsive) return;
    say(kPageAnswersAgain);
    hide_notice();
}

// A script queued to the hung page's process: it completes once the process runs again.
void WebView::ask_page() {
    // The number ties an answer to its hang. If the first hang ends through a message and a second
    // begins, the late answer numbered 1 no longer equals asked_, now 2, and cannot hide the
    // second notice.
    const unsigned asked = ++asked_;
    auto* done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [this, asked](HRESULT result, LPCWSTR) {
            // A failed result, as when the process ended instead, is no sign that the page runs.
            if (SUCCEEDED(result) && asked == asked_) page_answers();
        });
    view_->ExecuteScript(L"0", done);
    done->Release();
}

void WebView::load_again() {
    hide_notice();
    reloads_.reload_started();
    // Until a load has succeeded there is no page to reload, so the stored link is opened afresh.
    if (completed_) view_->Reload();
    else view_->Navigate(utf8_to_wide(pending_link_).c_str());
}

void WebView::on_reload_clicked() {
    // With no notice there is nothing to reload from; the other two kinds hide the button, and a
    // click still on its way must not act.
    if (!ready_ || notice_ == Notice::None || notice_ == Notice::BrowserEnded || notice_ == Notice::Starting) return;
    say(kReloadAsked);
    if (notice_ == Notice::NoAnswer) {
        // The words stay until the page comes.
        view_->Navigate(utf8_to_wide(pending_link_).c_str());
        return;
    }
    load_again();
}

// Text given by the caller wins over the words of the kind. Starting has none of its own and would
// fall through to the last choice, so it must come with text.
void WebView::show_notice(Notice notice, const std::string& text) {
    notice_ = notice;
    const std::string words = !text.empty()                    ? text
                              : notice == Notice::Ended        ? kPageEndedNotice
                              : notice == Notice::Unresponsive ? kPageUnresponsiveNotice
                              : notice == Notice::NoAnswer     ? kNoAnswerNotice
                                                               : kBrowserEndedNotice;
    const bool button = notice != Notice::BrowserEnded && notice != Notice::Starting;
    say(words.c_str());
    SetWindowTextW(notice_text_, utf8_to_wide(words).c_str());
    resize();
    // The view fills the whole client area and would cover the controls, so it is hidden while
    // they show.
    if (controller_) controller_->put_IsVisible(FALSE);
    ShowWindow(notice_text_, SW_SHOW);
    ShowWindow(reload_button_, button ? SW_SHOW : SW_HIDE);
    // The hidden view cannot take keys, so the focus moves to where the keyboard can answer the
    // notice.
    if (button) SetFocus(reload_button_);
}

void WebView::hide_notice() {
    if (notice_ == Notice::None) return;
    notice_ = Notice::None;
    ShowWindow(notice_text_, SW_HIDE);
    ShowWindow(reload_button_, SW_HIDE);
    if (controller_) controller_->put_IsVisible(TRUE);
}

HBRUSH WebView::notice_colors(HWND control, HDC dc) const {
    // Null tells the caller that the control is not the notice's text and gets no colours from
    // here.
    return control == notice_text_ ? window_text_colors(dc) : nullptr;
}

void WebView::post_page_event(std::string json) {
    auto* text = new std::string(std::move(json));
    // The string travels as a bare pointer: once posted it belongs to whoever handles
    // kPostMessage, who must pass it to deliver. If posting fails nobody will receive it, so it is
    // freed here.
    if (!PostMessageW(window_, kPostMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
}

void WebView::deliver(std::string* json) {
    // Takes ownership first, so the string is freed even when the view is already closed and
    // nothing is sent.
    std::unique_ptr<std::string> owned(json);
    std::lock_guard guard(posting_lock_);
    if (posting_ && view_) view_->PostWebMessageAsJson(utf8_to_wide(*owned).c_str());
}

void WebView::close() {
    {
        std::lock_guard guard(posting_lock_);
        // Posting is shut off first, under the lock: a deliver under way finishes before view_ is
        // released, and a later one finds posting_ false.
        posting_ = false;
    }
    release(view_);
    // The controller is closed before its reference is dropped, because Close is what shuts the
    // view down; the environment goes last.
    if (controller_) controller_->Close();
    release(controller_);
    release(environment_);
    ready_ = false;
}

}  // namespace vantri::shell

#include "web_view.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "dispatch_host.h"
#include "message_box.h"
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
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        f_(args...);
        return S_OK;
    }

private:
    std::atomic<ULONG> count_{1};
    std::function<void(Args...)> f_;
};

template <typename Interface, typename... Args, typename F>
Interface* make_handler(F f) {
    return new Handler<Interface, Args...>(std::move(f));
}

template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

WebView::WebView(HWND window, std::wstring data_dir, WinFileDialogs& dialogs)
    : window_(window), data_dir_(std::move(data_dir)), dialogs_(dialogs) {}

WebView::~WebView() { close(); }

void WebView::add_host_object(std::string name, std::shared_ptr<HostObject> object) {
    hosts_.emplace_back(std::move(name), std::move(object));
}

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
    if (FAILED(controller_->get_CoreWebView2(&view_)) || view_ == nullptr) {
        show_message_box(window_, BoxKind::Error, "获取 WebView2 核心对象失败。");
        return;
    }
    ready_ = true;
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
            if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr || *text == L'\0') {
                if (text) CoTaskMemFree(text);
                text = nullptr;
                if (FAILED(args->get_WebMessageAsJson(&text)) || text == nullptr) return;
            }
            const std::string utf8 = wide_to_utf8(text);
            CoTaskMemFree(text);
            on_web_message(utf8);
        });
    EventRegistrationToken token;
    view_->add_WebMessageReceived(on_message, &token);
    on_message->Release();
    dialogs_.set_owner(window_);
    {
        std::lock_guard guard(posting_lock_);
        posting_ = true;
    }
    resize();
    if (!pending_link_.empty()) navigate_once(pending_link_);
}

void WebView::on_web_message(const std::string& text) {
    const auto filename = parse_print_request(text);
    if (!filename) return;
    const auto path = dialogs_.save(*filename);
    if (!path) return;
    ICoreWebView2_7* view7 = nullptr;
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
    pending_link_ = link;
    if (!ready_ || view_ == nullptr || navigated_) return;
    navigated_ = true;
    view_->Navigate(utf8_to_wide(link).c_str());
}

void WebView::resize() {
    if (!ready_ || controller_ == nullptr) return;
    RECT bounds;
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
}

void WebView::post_page_event(std::string json) {
    auto* text = new std::string(std::move(json));
    if (!PostMessageW(window_, kPostMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
}

void WebView::deliver(std::string* json) {
    std::unique_ptr<std::string> owned(json);
    std::lock_guard guard(posting_lock_);
    if (posting_ && view_) view_->PostWebMessageAsJson(utf8_to_wide(*owned).c_str());
}

void WebView::close() {
    {
        std::lock_guard guard(posting_lock_);
        posting_ = false;
    }
    release(view_);
    if (controller_) controller_->Close();
    release(controller_);
    release(environment_);
    ready_ = false;
}

}  // namespace vantri::shell

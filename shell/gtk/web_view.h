// The window's web view: WebKitGTK with its website data and cookies under
// <data>/webview2, navigated once to the access link, with the page bridge installed for
// the access link's origin only (scripts injected on http://127.0.0.1, calls and events
// answered only while the view shows the link's own port). When the page's web process
// ends, the page is loaded again (the link, if no page had been committed yet). A process
// that ends again while that load is under way or soon after it (PageReloads), or one
// that leaves the page's ping unanswered for kUnresponsiveSeconds (or that WebKit finds
// unresponsive), during a load or after it, is said in the window in place of the page,
// with a 重新载入 button: never a picture that takes no clicks, nor a page loaded for
// ever. The unresponsive notice goes away by itself when the page answers again. All of
// it is also written to standard error.
//
// post_page_event may be called from any thread; it hands the text to the main loop under
// the posting lock, and nothing is posted once close_posting() has run.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <webkit2/webkit2.h>

#include <cstdint>

#include "gtk_file_dialogs.h"
#include "host_object.h"
#include "page_reloads.h"

namespace vantri::shell {

class WebView {
public:
    WebView(const std::filesystem::path& data_dir, HostRegistry& registry, GtkFileDialogs& dialogs);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;
    ~WebView();

    // The window's content: the page, or the notice that takes its place.
    GtkWidget* widget() const { return stack_; }

    static constexpr int kUnresponsiveSeconds = 10;

    // The first call navigates; later calls only replace the stored link. A first load
    // that has had no answer within kFirstAnswerSeconds is said in place of the page, with
    // the 重新载入 button, until the page comes.
    void navigate_once(const std::string& link);
    // Before navigation: the server's restore or long step in place of the page, without a button (the
    // window waits for it), until the page is navigated to.
    void show_startup_notice(const std::string& text);
    bool navigated() const { return navigated_; }

    void post_page_event(std::string json);
    void close_posting();

private:
    struct PendingCall;
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer self);
    void handle(const std::string& request, const std::function<void(const std::string&)>& reply);
    bool shows_access_origin() const;
    void deliver(const std::string& json);
    void print_pdf(const std::string& proposed_name);
    enum class Notice { None, Ended, Unresponsive, NoAnswer, Starting };

    void on_process_ended(WebKitWebProcessTerminationReason reason);
    void on_responsive(bool responsive);
    void load_again();
    void show_notice(Notice notice, const std::string& text = {});
    void on_first_answer_due();
    void hide_notice();
    void on_reload_clicked();
    bool open();
    void ping_tick();

    HostRegistry& registry_;
    GtkFileDialogs& dialogs_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* stack_ = nullptr;
    GtkWidget* notice_text_ = nullptr;
    GtkWidget* reload_button_ = nullptr;
    Notice notice_ = Notice::None;
    std::string link_;
    std::string origin_;
    std::string last_uri_;  // the view's last address (the page removes the link's token from it)
    bool navigated_ = false;
    bool committed_ = false;     // a page of this view has been committed
    guint first_answer_timer_ = 0;
    PageReloads reloads_;
    bool load_failed_ = false;     // the load under way has failed
    bool reload_on_end_ = false;   // the user's reload ends the hung process; its end loads again

    // The page is asked for a value now and then; an answer that has not come within
    // kUnresponsiveSeconds means the process is hung.
    GCancellable* pings_ = nullptr;
    guint ping_timer_ = 0;
    bool ping_out_ = false;
    unsigned ping_generation_ = 0;  // counts the page's process ends
    std::int64_t ping_sent_ = 0;  // g_get_monotonic_time of the ping out

    std::mutex posting_lock_;
    bool posting_open_ = true;
};

}  // namespace vantri::shell

// The window's web view: WebKitGTK with its website data and cookies under
// <data>/webview2, navigated once to the access link, with the page bridge installed for
// the access link's origin only (scripts injected on http://127.0.0.1, calls and events
// answered only while the view shows the link's own port). When the page's web process
// ends, the page is loaded again (the link, if no page had been committed yet); a process
// that ends again before that load has finished is left ended. Both, and a web process that
// stops answering, are written to standard error.
//
// post_page_event may be called from any thread; it hands the text to the main loop under
// the posting lock, and nothing is posted once close_posting() has run.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <webkit2/webkit2.h>

#include "gtk_file_dialogs.h"
#include "host_object.h"

namespace vantri::shell {

class WebView {
public:
    WebView(const std::filesystem::path& data_dir, HostRegistry& registry, GtkFileDialogs& dialogs);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;
    ~WebView();

    GtkWidget* widget() const { return GTK_WIDGET(view_); }

    // The first call navigates; later calls only replace the stored link.
    void navigate_once(const std::string& link);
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
    void on_process_ended(WebKitWebProcessTerminationReason reason);

    HostRegistry& registry_;
    GtkFileDialogs& dialogs_;
    WebKitWebView* view_ = nullptr;
    std::string link_;
    std::string origin_;
    bool navigated_ = false;
    bool committed_ = false;     // a page of this view has been committed
    bool reload_pending_ = false;  // loaded again after the web process ended, not finished yet

    std::mutex posting_lock_;
    bool posting_open_ = true;
};

}  // namespace vantri::shell

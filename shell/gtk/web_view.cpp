/*
 * Keeps a WebKit view and a notice in one stack, answers the page's calls and watches the page's
 * process. navigate_once() starts the first load; from then on load signals, a ping each second
 * and a first-answer timer set notice_, which decides what the window shows and what the reload
 * button does. Page calls pass from on_script_message() through an idle callback to handle(), and
 * events for the page from post_page_event() through another to deliver(). Once close_posting()
 * has run, open() is false, which stops the posting and the watching.
 */
#include "web_view.h"

#include <cstdio>
#include <memory>

#include "access_link_scan.h"
#include "page_bridge_script.h"
#include "page_notice.h"
#include "page_reloads.h"
#include "pdf_print.h"
#include "print_request.h"

namespace vantri::shell {

// Holds its own references to the reply and the context, because the signal that brought them has
// returned by the time the idle callback answers and releases them.
struct WebView::PendingCall {
    WebView* self;
    std::string request;
    WebKitScriptMessageReply* reply;
    JSCContext* context;  // where the reply value is made
};

namespace {

// Carries one event to the main loop; the idle callback that delivers it also frees it.
struct PendingEvent {
    WebView* self;
    std::string json;
};

void say(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

// The id lets the page script find the waiting promise: id 7 with the value 5 gives
// {"id":7,"ok":true,"value":5}. Invalid UTF-8 is replaced, where dump would otherwise throw.
std::string reply_text(const nlohmann::json& id, const HostCallResult& result) {
    nlohmann::json reply{{"id", id}, {"ok", result.ok}};
    if (result.ok) reply["value"] = result.value;
    else reply["error"] = result.error;
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    // The JSON text has its control characters escaped, so it holds no null byte that would cut it
    // short here.
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace

WebView::WebView(const std::filesystem::path& data_dir, HostRegistry& registry, GtkFileDialogs& dialogs)
    : registry_(registry), dialogs_(dialogs) {
    const auto base = data_dir / "webview2";
    const auto cache = base / "cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 (base / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Limits the scripts and the print style to pages from this address; handle() and deliver()
    // check the page's origin again for each message.
    const char* const allow[] = {"http://127.0.0.1/*", nullptr};
    // Injected at document start, so window.chrome.webview exists before the page's own scripts
    // run.
    WebKitUserScript* page = webkit_user_script_new(kPageWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    WebKitUserScript* isolated = webkit_user_script_new_for_world(
        kIsolatedWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, allow, nullptr);
    add_true_size_print_style(content, allow);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_content_manager_add_script(content, isolated);
    webkit_user_script_unref(page);
    webkit_user_script_unref(isolated);
    // Connected before the handler is registered, so no message can arrive with nobody listening.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(&WebView::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // Turns the floating reference into one of our own, so view_ stays valid until the destructor
    // even if its container is destroyed earlier.
    g_object_ref_sink(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* self = static_cast<WebView*>(data);
                         // WebKit reports a finished load after a failed one too; this flag keeps
                         // a failure from counting as a completed load in reloads_.
                         if (event == WEBKIT_LOAD_STARTED) self->load_failed_ = false;
                         // Committed means that content has begun to arrive, so the wait for a
                         // first answer is over. It clears just the NoAnswer notice, as
                         // Unresponsive is lifted when the process answers.
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             self->committed_ = true;
                             if (self->notice_ == Notice::NoAnswer) {
                                 say("页面已收到服务端的应答。");
                                 self->hide_notice();
                             }
                         }
                         if (event == WEBKIT_LOAD_FINISHED && !self->load_failed_)
                             self->reloads_.load_completed(PageReloads::Clock::now());
                     })),
                     this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK((+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                         const char* uri = webkit_web_view_get_uri(view);
                         // Remembers the last address that was not empty, which load_again() needs
                         // when the view has lost its own.
                         if (uri && *uri) static_cast<WebView*>(data)->last_uri_ = uri;
                     })),
                     this);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
                         // The FALSE below leaves WebKit's own handling of the failure in place.
                         static_cast<WebView*>(data)->load_failed_ = true;
                         return FALSE;
                     })),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK((+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         static_cast<WebView*>(data)->on_process_ended(reason);
                     })),
                     this);
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK((+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                         // A second source beside the pings: both end in on_responsive(), which
                         // ignores a report that changes nothing.
                         const bool responsive = webkit_web_view_get_is_web_process_responsive(view);
                         if (!responsive) say("页面进程无响应。");
                         static_cast<WebView*>(data)->on_responsive(responsive);
                     })),
                     this);

    // The page and, in its place when nothing runs behind it, the notice with its button.
    stack_ = gtk_stack_new();
    g_object_ref_sink(stack_);
    gtk_stack_add_named(GTK_STACK(stack_), GTK_WIDGET(view_), "page");
    GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(notice, GTK_ALIGN_CENTER);
    notice_text_ = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(notice_text_), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(notice_text_), 36);
    gtk_label_set_justify(GTK_LABEL(notice_text_), GTK_JUSTIFY_CENTER);
    reload_button_ = gtk_button_new_with_label(kReloadButton);
    gtk_widget_set_halign(reload_button_, GTK_ALIGN_CENTER);
    g_signal_connect(reload_button_, "clicked", G_CALLBACK((+[](GtkButton*, gpointer data) {
                         static_cast<WebView*>(data)->on_reload_clicked();
                     })),
                     this);
    gtk_box_pack_start(GTK_BOX(notice), notice_text_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(notice), reload_button_, FALSE, FALSE, 0);
    gtk_stack_add_named(GTK_STACK(stack_), notice, "notice");
    gtk_widget_show_all(stack_);
    // Comes after the widgets are shown, since a stack does not switch to a hidden child.
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), "page");

    pings_ = g_cancellable_new();
    ping_timer_ = g_timeout_add_seconds(1, [](gpointer data) -> gboolean {
        static_cast<WebView*>(data)->ping_tick();
        return G_SOURCE_CONTINUE;
    }, this);
    // The view holds its own references to these, so ours can go.
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(data);
}

WebView::~WebView() {
    // Done first: no further event is queued for this object, and callbacks that ask open() during
    // the teardown return early.
    close_posting();
    if (ping_timer_) g_source_remove(ping_timer_);
    if (first_answer_timer_) g_source_remove(first_answer_timer_);
    // Ends a ping still under way with a cancelled error, on which its callback returns without
    // touching this object.
    g_cancellable_cancel(pings_);
    g_object_unref(pings_);
    g_object_unref(stack_);
    g_object_unref(view_);
}

bool WebView::open() {
    // Locked because events may be posted from other threads than the main loop's.
    std::lock_guard guard(posting_lock_);
    return posting_open_;
}

void WebView::navigate_once(const std::string& link) {
    // Stored on later calls too, though they do not navigate: the reload button and load_again()
    // can still fall back on it.
    link_ = link;
    if (navigated_) return;
    navigated_ = true;
    origin_ = access_link_origin(link);
    // Starting is the one notice possible here, as the others need navigated_ to be set.
    if (notice_ == Notice::Starting) hide_notice();
    webkit_web_view_load_uri(view_, link.c_str());
    first_answer_timer_ = g_timeout_add_seconds(kFirstAnswerSeconds, [](gpointer data) -> gboolean {
        auto* self = static_cast<WebView*>(data);
        // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared or the destructor
        // would remove it a second time.
        self->first_answer_timer_ = 0;
        self->on_first_answer_due();
        return G_SOURCE_REMOVE;
    }, this);
}

void WebView::show_startup_notice(const std::string& text) {
    if (navigated_) return;
    show_notice(Notice::Starting, text);
}

// A server that took the connection and sends nothing (stopped, or busy for good) leaves
// a first load under way with nothing to show.
void WebView::on_first_answer_due() {
    // Does nothing once content has arrived or another notice is up, so a process already reported
    // as unresponsive keeps its own words.
    if (!open() || committed_ || notice_ != Notice::None) return;
    std::fprintf(stderr, "页面的首次载入 %d 秒没有收到服务端的应答。\n", kFirstAnswerSeconds);
    std::fflush(stderr);
    show_notice(Notice::NoAnswer);
}

// Without this the window would stay blank, with no page asking the server for anything.
void WebView::on_process_ended(WebKitWebProcessTerminationReason reason) {
    if (!open()) return;
    // A ping sent to the ended process may still be answered; the new number makes that answer be
    // ignored. Clearing ping_out_ lets the next tick ping the new process.
    ++ping_generation_;
    ping_out_ = false;
    // This end was asked for with the reload button, so the page loads again without consulting
    // reloads_ about an unexpected end.
    if (reload_on_end_) {
        reload_on_end_ = false;
        load_again();
        return;
    }
    const char* cause = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "崩溃"
                        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "超出内存上限"
                                                                             : "被终止";
    // Before the link is known there is nothing to load again; navigating starts a new process.
    if (!navigated_) {
        std::fprintf(stderr, "页面进程意外结束（%s）。\n", cause);
        std::fflush(stderr);
        return;
    }
    const auto answer = reloads_.on_end(PageReloads::Clock::now());
    std::fprintf(stderr, "页面进程意外结束（%s）%s\n", cause, page_end_words(answer));
    std::fflush(stderr);
    // With another answer the page stays down behind the notice until the user presses the button.
    if (answer == PageReloads::Answer::LoadAgain) load_again();
    else show_notice(Notice::Ended);
}

void WebView::load_again() {
    hide_notice();
    reloads_.reload_started();
    load_failed_ = false;
    // A load that failed leaves the view without an address, and then a reload loads nothing.
    const char* uri = webkit_web_view_get_uri(view_);
    // Reloading needs a page that has committed at some time and a current address. Otherwise the
    // last known address is loaded, or the access link if there was none.
    if (committed_ && uri && *uri) webkit_web_view_reload(view_);
    else webkit_web_view_load_uri(view_, (last_uri_.empty() ? link_ : last_uri_).c_str());
}

void WebView::on_responsive(bool responsive) {
    if (!open()) return;
    // Lifts just the Unresponsive notice, so an answering process does not hide that the server
    // sent nothing (NoAnswer).
    if (responsive && notice_ == Notice::Unresponsive) {
        say(kPageAnswersAgain);
        hide_notice();
    } else if (!responsive && notice_ == Notice::None && navigated_) {
        show_notice(Notice::Unresponsive);
    }
}

void WebView::show_notice(Notice notice, const std::string& text) {
    notice_ = notice;
    // A given text wins; otherwise the kind of notice picks the words.
    const std::string words = !text.empty()                  ? text
                              : notice == Notice::Ended      ? kPageEndedNotice
                              : notice == Notice::NoAnswer   ? kNoAnswerNotice
                                                             : kPageUnresponsiveNotice;
    say(words.c_str());
    gtk_label_set_text(GTK_LABEL(notice_text_), words.c_str());
    // While the server starts there is no page to load again, so the button is hidden and takes no
    // focus.
    gtk_widget_set_visible(reload_button_, notice != Notice::Starting);
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), "notice");
    if (notice != Notice::Starting) gtk_widget_grab_focus(reload_button_);
}

void WebView::hide_notice() {
    // Without a notice the focus must not move to the page, as load_again() calls this whether or
    // not one is shown.
    if (notice_ == Notice::None) return;
    notice_ = Notice::None;
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), "page");
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// A hung process is ended first; its end loads the page again.
void WebView::on_reload_clicked() {
    // The last condition ignores further presses between ending a hung process and the signal that
    // it has ended.
    if (!open() || notice_ == Notice::None || notice_ == Notice::Starting || reload_on_end_) return;
    say(kReloadAsked);
    // notice_ stays NoAnswer, so the committed load finds it and switches back to the page.
    if (notice_ == Notice::NoAnswer) {
        // The words stay until the page comes.
        webkit_web_view_stop_loading(view_);
        webkit_web_view_load_uri(view_, link_.c_str());
    } else if (notice_ == Notice::Unresponsive) {
        // Set before the process is ended, so on_process_ended() finds it whenever the signal
        // comes.
        reload_on_end_ = true;
        webkit_web_view_terminate_web_process(view_);
    } else {
        load_again();
    }
}

// Pings from the first navigation on, loads under way included: a process that hangs
// while loading leaves the window as blank as one that hangs later, and WebKit itself
// finds a hung process only once the user acts on the page.
void WebView::ping_tick() {
    // After an end there is no process to ask, and during a requested end the answer no longer
    // matters. The other notices do not stop the pings, as an answer is what lifts Unresponsive.
    if (!open() || !navigated_ || notice_ == Notice::Ended || reload_on_end_) return;
    const std::int64_t now = g_get_monotonic_time();
    if (ping_out_) {
        // Time counts from the sending of the one ping that is out: with a limit of 10 s, a ping
        // sent at second 3 would bring the notice at the first tick from second 13 on.
        if (notice_ == Notice::None && now - ping_sent_ >= std::int64_t{kUnresponsiveSeconds} * G_USEC_PER_SEC) {
            std::fprintf(stderr, "页面进程 %d 秒没有应答。\n", kUnresponsiveSeconds);
            std::fflush(stderr);
            show_notice(Notice::Unresponsive);
        }
        // No second ping goes out while one is unanswered; a late answer to the first still lifts
        // the notice.
        return;
    }
    ping_out_ = true;
    ping_sent_ = now;
    struct Ping {
        WebView* self;
        unsigned generation;
    };
    // The script just yields a number, so an answer shows that the page's process still runs
    // scripts. The Ping passes to the callback, which frees it on each path.
    webkit_web_view_evaluate_javascript(
        view_, "0", -1, kBridgeWorld, nullptr, pings_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ping> ping(static_cast<Ping*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(value);
            const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            const bool answered = error == nullptr;
            if (error) g_error_free(error);
            // Cancelled only when the view is being destroyed; a ping to an ended process is
            // answered with an error, and one from before the end is not this process's.
            if (cancelled || ping->generation != ping->self->ping_generation_) return;
            // An error frees the slot for the next ping but does not count as a sign of life.
            ping->self->ping_out_ = false;
            if (answered) ping->self->on_responsive(true);
        },
        new Ping{this, ping_generation_});
}

bool WebView::shows_access_origin() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // Before the first navigation origin_ is empty, so no page passes. Comparing origins and not
    // whole addresses lets the page move about within the server.
    return !origin_.empty() && uri && access_link_origin(uri) == origin_;
}

gboolean WebView::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<WebView*>(data);
    std::string request;
    // A message that is not a string leaves the request empty; handle() then fails to parse it and
    // sends an error reply with a null id.
    if (jsc_value_is_string(message)) {
        gchar* text = jsc_value_to_string(message);
        request = text;
        g_free(text);
    }
    // Dialogs run their own loop; they are shown from the main loop, not inside this signal.
    auto* call = new PendingCall{self, std::move(request), webkit_script_message_reply_ref(reply),
                                 JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* call = static_cast<PendingCall*>(data);
            // handle() replies before it returns on each of its paths, so the reply and the
            // context can be released right after it.
            call->self->handle(call->request, [call](const std::string& text) {
                send_reply(call->reply, call->context, text);
            });
            webkit_script_message_reply_unref(call->reply);
            g_object_unref(call->context);
            delete call;
            return G_SOURCE_REMOVE;
        },
        call);
    // Tells WebKit that the message is taken and that its reply may come later.
    return TRUE;
}

void WebView::handle(const std::string& text, const std::function<void(const std::string&)>& reply) {
    // With exceptions off, bad text gives a value that is not an object, which the check below
    // refuses.
    const auto request = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json();
    const auto field = [&](const char* key) {
        return request.is_object() && request.contains(key) && request[key].is_string() ? request[key].get<std::string>()
                                                                                        : std::string();
    };
    // Tested when the call is handled, not when it arrived, as the view may have moved to another
    // origin in between.
    if (!shows_access_origin() || !request.is_object()) {
        reply(reply_text(id, {false, {}, std::string(kUnknownName)}));
        return;
    }
    if (field("type") == "post") {
        // Answered before the print request is looked at, since the save dialog would otherwise
        // keep the page's promise waiting until the user closes it.
        reply(reply_text(id, {true, nullptr, {}}));
        if (auto name = parse_print_request(field("text"))) print_pdf(*name);
        return;
    }
    // Missing or malformed arguments become an empty list, so the registry is given an array in
    // each case.
    const auto args = request.contains("args") && request["args"].is_array() ? request["args"] : nlohmann::json::array();
    // Awaiting a host object in the page arrives here as a call with an empty method name.
    reply(reply_text(id, registry_.call(field("object"), field("method"), args)));
}

void WebView::print_pdf(const std::string& proposed_name) {
    const auto path = dialogs_.save(proposed_name);
    // Without a chosen path nothing is printed and the page gets no result event.
    if (!path) return;
    print_view_to_pdf(view_, *path, [this](bool ok) { post_page_event(print_result_event(ok)); });
}

void WebView::post_page_event(std::string json) {
    // The lock covers both the check and the queueing, so nothing is queued after close_posting()
    // has returned. The page itself is touched later, on the main loop.
    std::lock_guard guard(posting_lock_);
    if (!posting_open_) return;
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* event = static_cast<PendingEvent*>(data);
            event->self->deliver(event->json);
            delete event;
            return G_SOURCE_REMOVE;
        },
        new PendingEvent{this, std::move(json)});
}

void WebView::deliver(const std::string& json) {
    std::lock_guard guard(posting_lock_);
    // Checked again because posting may have closed, or the page changed, since the event was
    // queued; such an event is dropped.
    if (!posting_open_ || !shows_access_origin()) return;
    // Dumping the JSON text as a JSON string makes a valid script literal: {"a":1} becomes
    // "{\"a\":1}". Escaping all but ASCII keeps line separators and the like from breaking it, and
    // the page script parses the text back.
    const std::string script = "document.dispatchEvent(new CustomEvent('vantri-bridge-event', { detail: " +
                               nlohmann::json(json).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
                               " }));";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebView::close_posting() {
    // Waits for a post under way on another thread, which has then queued its event before the
    // flag changes.
    std::lock_guard guard(posting_lock_);
    posting_open_ = false;
}

}  // namespace vantri::shell

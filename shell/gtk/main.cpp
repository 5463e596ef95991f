// vantri-shell: one window showing the web client of the vantri-server it starts beside
// itself. Start-up: time-out option, one instance, window with its saved placement shown,
// the server, the web view, the reader of the server's output and the start-up timer;
// then the main loop until the window is closed (also by SIGTERM or SIGINT). A server that
// ends while the page is shown is reaped at once; the window stays. The start limit counts
// from the server's last output that moved. While the server carries out a staged restore
// or a long step of its start the window says so and waits: as long as it moves it does not
// close, except that a close while the database is untouched (the restore's copies) asks
// whether to stop the server and leave the restore staged; a restore that prints nothing is
// not timed out. A restore or step that has not moved for the whole limit while the server
// still prints is told in a question that offers to stop; it no longer keeps the window from
// closing. A window told to end (closed, SIGTERM,
// SIGINT) asks its server to stop and waits for its end on the main loop, so that it stays
// drawn and answers meanwhile; a server not ended 3 s later is killed, unless a step of its
// start still moves (stop_waits_for_server), which is waited for while it moves. Then the
// window goes and the main loop ends.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "core/data_dir.h"
#include "gtk_file_dialogs.h"
#include "message_box.h"
#include "native_io.h"
#include "other_instance.h"
#include "output_reader.h"
#include "server_end_message.h"
#include "server_process.h"
#include "single_instance.h"
#include "startup_timeout.h"
#include "startup_watch.h"
#include "shell/updater/build_settings.h"
#include "shell/updater/updater_host.h"
#include "web_view.h"
#include "window_placement.h"

namespace vantri::shell {
namespace {

std::filesystem::path exe_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return {};
    return exe.parent_path();
}

// The server's default data directory, else "com.kavel.vantri" beside the program.
std::filesystem::path shell_data_dir() {
    try {
        return default_data_dir();
    } catch (...) {
        return exe_dir() / std::string(kAppFolderName);
    }
}

std::vector<Monitor> monitors() {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle g, w;
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &w);
        out.push_back({{g.x, g.y, g.width, g.height}, {w.x, w.y, w.width, w.height}});
    }
    return out;
}

std::optional<WindowPlacement> load_window_placement(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(512, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const auto placement = parse_placement(text);
    if (!placement) return std::nullopt;
    return accept_placement(*placement, monitors());
}

// How far the end of the server has gone, awaited on the main loop (Shell::end_server).
struct ServerEnding {
    enum class Stage { none, awaited, asked, killed };
    Stage stage = Stage::none;
    std::chrono::steady_clock::time_point since;  // of the stage
    guint tick = 0;
    std::function<void(std::optional<int>)> then;
};

struct Shell {
    std::filesystem::path data_dir;
    int startup_timeout_ms = kDefaultStartupTimeoutMs;
    GtkWindow* window = nullptr;
    WindowPlacement normal{{0, 0, kDefaultWidth, kDefaultHeight}, false};
    ServerProcess server;
    OutputTail tail;
    StartupSilence silence;
    std::unique_ptr<OutputReader> reader;
    std::atomic<bool> closing{false};
    bool closed = false;  // the window has gone, after its server
    bool asking_to_close = false;  // the question of a close during a restore is shown
    guint timer = 0;
    guint reap_watch = 0;
    ServerEnding ending;
    StartupProgress progress;  // the server's restore and step, until the link
    GtkFileDialogs dialogs;
    HostRegistry hosts;
    std::unique_ptr<WebView> view;

    void save_window_placement() {
        std::error_code ec;
        std::filesystem::create_directories(data_dir, ec);
        std::ofstream out(data_dir / "shell-window.txt", std::ios::binary | std::ios::trunc);
        if (out) out << format_placement(normal);
    }

    // Ends the window: placement, then the server's end awaited on the main loop (the
    // window stays, drawn), then reader, view, window and main loop.
    void close_window() {
        if (closing) return;
        closing = true;
        // Nothing more is posted into a page that is closing (whose view may already be
        // gone with a window destroyed from outside).
        if (view) view->close_posting();
        save_window_placement();
        kill_timer();
        if (reap_watch) g_source_remove(reap_watch);
        reap_watch = 0;
        end_server(true, [this](std::optional<int>) { finish_closing(); });
    }

    void finish_closing() {
        if (reader) reader->stop();
        server.close_output();
        closed = true;
        if (GtkWindow* gone = std::exchange(window, nullptr)) gtk_widget_destroy(GTK_WIDGET(gone));
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    // The window's destroy handler: a window destroyed from outside closes as one closed.
    void on_destroyed() {
        if (!window) return;
        window = nullptr;
        close_window();
    }

    void kill_timer() {
        if (timer) g_source_remove(timer);
        timer = 0;
    }

    // Awaits the end of the server on the main loop, looking every 100 ms, and reaps it;
    // `then` gets its exit code. With `ask` the server is asked to stop (SIGTERM to its
    // group) at once, else once it has had 3 s to end by itself. Once asked it has 3 s,
    // and more while stop_waits_for_server holds, before its group is killed. Asked again
    // while it ends, the later `then` takes the place of the earlier, and an `ask` asks now.
    void end_server(bool ask, std::function<void(std::optional<int>)> then) {
        ending.then = std::move(then);
        if (!server.running()) {
            finish_ending();
            return;
        }
        if (ask && ending.stage != ServerEnding::Stage::asked && ending.stage != ServerEnding::Stage::killed) {
            server.signal_group(SIGTERM);
            ending.stage = ServerEnding::Stage::asked;
            ending.since = std::chrono::steady_clock::now();
        } else if (!ending.tick) {
            ending.stage = ServerEnding::Stage::awaited;
            ending.since = std::chrono::steady_clock::now();
        }
        if (ending.tick) return;
        ending.tick = g_timeout_add(100, [](gpointer data) -> gboolean {
            auto* shell = static_cast<Shell*>(data);
            if (!shell->look_at_ending()) return G_SOURCE_CONTINUE;
            shell->ending.tick = 0;
            shell->finish_ending();
            return G_SOURCE_REMOVE;
        }, this);
    }

    // Whether the server has ended; otherwise moves its ending on when its time is up.
    bool look_at_ending() {
        if (server.ended()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - ending.since < std::chrono::seconds(3)) return false;
        switch (ending.stage) {
            case ServerEnding::Stage::awaited:
                server.signal_group(SIGTERM);
                ending.stage = ServerEnding::Stage::asked;
                ending.since = now;
                break;
            case ServerEnding::Stage::asked:
                if (stop_waits_for_server(progress, silence, startup_timeout_ms)) break;
                server.signal_group(SIGKILL);
                ending.stage = ServerEnding::Stage::killed;
                break;
            case ServerEnding::Stage::killed:
            case ServerEnding::Stage::none:
                break;
        }
        return false;
    }

    void finish_ending() {
        // The server has ended: stop() reaps it at once, and ends what it left in its group.
        const std::optional<int> code = server.stop();
        ending.stage = ServerEnding::Stage::none;
        if (auto then = std::exchange(ending.then, {})) then(code);
    }

    void on_link(const std::string& link) {
        if (closing || !view) return;
        kill_timer();
        progress = {};
        view->navigate_once(link);
    }

    void start_timer(int ms) {
        timer = g_timeout_add(static_cast<guint>(ms), [](gpointer data) -> gboolean {
            static_cast<Shell*>(data)->on_startup_timeout();
            return G_SOURCE_REMOVE;
        }, this);
    }

    // The timer runs on through a restore and a step: it counts from the server's last
    // output that moved.
    void on_progress(const StartupProgress& now) {
        if (!view || view->navigated()) return;
        // While the window closes, how the server moves still tells its stop whether to wait.
        if (closing) {
            progress = now;
            return;
        }
        const bool was_restoring = progress.restore.running;
        if (now.restore.running && !was_restoring) std::fprintf(stderr, "服务端正在恢复数据库，等待其完成。\n");
        if (!now.restore.running && was_restoring) std::fprintf(stderr, "服务端的数据库恢复已结束。\n");
        std::fflush(stderr);
        progress = now;
        if (const auto text = startup_notice_text(now); !text.empty()) view->show_startup_notice(text);
    }

    // The server's output has ended. Once the page is shown the window stays, but the
    // server is reaped as soon as it has ended, now or later.
    void on_server_end() {
        if (closing || !window) return;
        progress = {};
        if (view && view->navigated()) {
            if (!server.wait_exit(0)) reap_when_ended();
            return;
        }
        kill_timer();
        end_server(false, [this](std::optional<int> code) {
            if (closing || !window) return;
            show_message_box(window, BoxKind::Error,
                             server_end_message(static_cast<unsigned>(code.value_or(0)), tail.text(1200)));
            close_window();
        });
    }

    // Watches the server's exit descriptor, which the output reader no longer uses.
    void reap_when_ended() {
        if (server.exit_fd() < 0 || reap_watch) return;
        reap_watch = g_unix_fd_add(server.exit_fd(), G_IO_IN, [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* shell = static_cast<Shell*>(data);
            shell->reap_watch = 0;
            shell->server.wait_exit(0);
            return G_SOURCE_REMOVE;
        }, this);
    }

    void on_startup_timeout() {
        timer = 0;
        if (!window || closing || (view && view->navigated())) return;
        if (const int left = silence.left_ms(startup_timeout_ms); left > 0) {
            start_timer(left);
            return;
        }
        if (startup_step_stalled(progress, silence, startup_timeout_ms)) {
            const bool stop = ask_yes_no(window, startup_stalled_text(startup_timeout_ms, progress));
            if (!window || closing || (view && view->navigated())) return;
            if (!stop) {
                start_timer(startup_timeout_ms);
                return;
            }
            progress = {};
            close_window();
            return;
        }
        if (progress.restore.running) {
            start_timer(startup_timeout_ms);
            return;
        }
        show_message_box(window, BoxKind::Error, startup_timeout_text(startup_timeout_ms, progress, tail.text(1200)));
        // A server silent that long in a step has stopped working: it is not waited for.
        progress = {};
        close_window();
    }
};

Shell* g_shell = nullptr;

// Runs fn on the main loop with the shell.
template <typename Fn>
void on_main_loop(Fn fn) {
    auto* task = new std::function<void()>(std::move(fn));
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* task = static_cast<std::function<void()>*>(data);
            (*task)();
            delete task;
            return G_SOURCE_REMOVE;
        },
        task);
}

GtkWindow* create_window(Shell& shell) {
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, kShellTitle);
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    const auto placement = load_window_placement(shell.data_dir / "shell-window.txt");
    if (placement) {
        shell.normal = *placement;
        gtk_window_move(window, placement->rect.left, placement->rect.top);
        gtk_window_set_default_size(window, placement->rect.width, placement->rect.height);
        if (placement->maximized) gtk_window_maximize(window);
    }
    g_signal_connect(window, "configure-event", G_CALLBACK((+[](GtkWindow* w, GdkEvent*, gpointer data) -> gboolean {
                         auto* shell = static_cast<Shell*>(data);
                         const bool maximized = gtk_window_is_maximized(w);
                         shell->normal.maximized = maximized;
                         if (!maximized) {
                             int x, y, width, height;
                             gtk_window_get_position(w, &x, &y);
                             gtk_window_get_size(w, &width, &height);
                             shell->normal.rect = {x, y, width, height};
                         }
                         return FALSE;
                     })),
                     &shell);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK((+[](GtkWindow*, GdkEventWindowState* e, gpointer data) -> gboolean {
                         static_cast<Shell*>(data)->normal.maximized =
                             (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                         return FALSE;
                     })),
                     &shell);
    g_signal_connect(window, "delete-event", G_CALLBACK((+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                         auto& shell = *static_cast<Shell*>(data);
                         // The window goes once its server has ended (close_window).
                         if (shell.closing || startup_close_allowed(shell.progress, shell.silence, shell.startup_timeout_ms)) {
                             shell.close_window();
                             return TRUE;
                         }
                         // While the database is untouched the restore may be stopped and left
                         // staged: the close asks (once, however often it comes meanwhile).
                         if (restore_close_asks(shell.progress, true)) {
                             if (shell.asking_to_close) return TRUE;
                             shell.asking_to_close = true;
                             const bool stop = ask_yes_no(GTK_WINDOW(w), restore_close_question(shell.progress));
                             shell.asking_to_close = false;
                             if (!stop || !shell.window || shell.closing) return TRUE;
                             // The restore may have gone on meanwhile into what writes the database.
                             if (restore_close_asks(shell.progress, true) ||
                                 startup_close_allowed(shell.progress, shell.silence, shell.startup_timeout_ms)) {
                                 shell.close_window();
                                 return TRUE;
                             }
                         }
                         show_message_box(GTK_WINDOW(w), BoxKind::Warning, close_refused_text(shell.progress));
                         return TRUE;
                     })),
                     &shell);
    g_signal_connect(window, "destroy",
                     G_CALLBACK((+[](GtkWidget*, gpointer data) { static_cast<Shell*>(data)->on_destroyed(); })), &shell);
    return window;
}

int run(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "无法打开图形显示，vantri-shell 需要桌面环境。\n");
        return 1;
    }
    gtk_window_set_default_icon_name("vantri-shell");
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/com/kavel/vantri/icon.png", nullptr)) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }

    Shell shell;
    g_shell = &shell;
    const char* env = std::getenv("VANTRI_SHELL_STARTUP_TIMEOUT");
    const auto timeout = read_startup_timeout(env ? std::optional<std::string>(env) : std::nullopt,
                                              std::vector<std::string>(argv + 1, argv + argc));
    for (const auto& warning : timeout.warnings) show_message_box(nullptr, BoxKind::Warning, warning);
    shell.startup_timeout_ms = timeout.milliseconds;

    shell.data_dir = shell_data_dir();
    SingleInstance instance;
    switch (instance.claim(shell.data_dir)) {
        case SingleInstance::Outcome::First:
            break;
        case SingleInstance::Outcome::Other:
            return 0;
        case SingleInstance::Outcome::Unanswered:
            show_message_box(nullptr, BoxKind::Error, kOtherInstanceUnanswered);
            return 1;
    }

    shell.window = create_window(shell);
    instance.listen([&shell] {
        if (!shell.window || shell.closing) return false;
        gtk_window_present(shell.window);
        return true;
    });
    for (int sig : {SIGTERM, SIGINT}) {
        g_unix_signal_add(
            sig,
            [](gpointer data) -> gboolean {
                static_cast<Shell*>(data)->close_window();
                return G_SOURCE_CONTINUE;
            },
            &shell);
    }

    // The server starts as soon as the window shows, and starts up while the web view is
    // made; the reader takes its output from the pipe once the view can take the link.
    gtk_widget_show_all(GTK_WIDGET(shell.window));
    std::string error;
    const auto dir = exe_dir();
    struct stat st {};
    if (dir.empty()) error = "无法确定程序所在目录。";
    else if (::stat((dir / "vantri-server").c_str(), &st) != 0)
        error = "与 vantri-shell 同目录下找不到 vantri-server。\n\n请把壳放在服务端程序旁边（例如解压后的分发包目录）再运行。";
    if (!error.empty() || !shell.server.start(dir / "vantri-server", error)) {
        show_message_box(shell.window, BoxKind::Error, error);
        shell.close_window();
        if (!shell.closed) gtk_main();
        return 1;
    }

    shell.dialogs.set_owner(shell.window);
    shell.hosts.add("native_io", std::make_unique<NativeIo>(shell.dialogs));
    shell.view = std::make_unique<WebView>(shell.data_dir, shell.hosts, shell.dialogs);
    // Ends before `shell`, so its threads are joined while the view still exists.
    updater::UpdaterWin updater(updater::UpdaterEnvironment::system(shell.data_dir, updater::configured_public_key()));
    shell.hosts.add("updater_win",
                    std::make_unique<updater::UpdaterHost>(updater, [view = shell.view.get()](std::string json) {
                        view->post_page_event(std::move(json));
                    }));
    updater.start(updater::configured_manifest_url(), "stable");
    gtk_container_add(GTK_CONTAINER(shell.window), shell.view->widget());
    gtk_widget_show(shell.view->widget());

    shell.reader = std::make_unique<OutputReader>(
        shell.tail, shell.silence, OutputReader::Callbacks{
                        [](std::string link) {
                            on_main_loop([link = std::move(link)] {
                                if (g_shell) g_shell->on_link(link);
                            });
                        },
                        [] {
                            on_main_loop([] {
                                if (g_shell) g_shell->on_server_end();
                            });
                        },
                        [](StartupProgress progress) {
                            on_main_loop([progress = std::move(progress)] {
                                if (g_shell) g_shell->on_progress(progress);
                            });
                        }});
    if (!shell.reader->start(shell.server.output_fd(), shell.server.exit_fd())) {
        show_message_box(shell.window, BoxKind::Error, "创建输出管道失败。");
        shell.close_window();
        if (!shell.closed) gtk_main();
        return 1;
    }
    shell.silence.heard(true);
    shell.start_timer(shell.startup_timeout_ms);

    gtk_main();
    g_shell = nullptr;
    return 0;
}

}  // namespace
}  // namespace vantri::shell

int main(int argc, char** argv) { return vantri::shell::run(argc, argv); }

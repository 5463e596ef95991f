// vantri-shell.exe: one window showing the web client of the vantri-server.exe it starts
// beside itself. Start-up: DPI awareness, COM, the time-out option, one instance, the
// window with its saved placement, the server, the WebView2 environment, the reader of
// the server's output, the start-up timer and the updater; then the message loop until
// the window is destroyed, which saves the placement and stops server and view. The start
// limit counts from the server's last output that moved. While the server carries out a
// staged restore or a long step of its start the window says so and waits, and does not
// close as long as it moves, except that a close while the backup is copied in (the
// database untouched) asks whether to end the server and leave the restore staged; a
// restore that prints nothing is not timed out. A restore or
// step that has not moved for the whole limit while the server still prints is told in a
// question that offers to stop, and no longer keeps the window from closing.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>

#include "message_box.h"
#include "native_io.h"
#include "other_instance.h"
#include "server_end_message.h"
#include "server_process.h"
#include "shell/updater/build_settings.h"
#include "shell/updater/updater_host.h"
#include "shell_paths.h"
#include "single_instance.h"
#include "startup_timeout.h"
#include "startup_watch.h"
#include "web_view.h"
#include "win_file_dialogs.h"
#include "shell/platform/win_text.h"
#include "window_placement_file.h"

namespace vantri::shell {
namespace {

constexpr const wchar_t* kWindowClass = L"VantriShellWindow";
constexpr UINT_PTR kStartupTimer = 1;
constexpr UINT kLinkMessage = WM_APP + 1;
constexpr UINT kServerExitMessage = WM_APP + 2;
constexpr UINT kProgressMessage = WM_APP + 4;  // lParam: a StartupProgress, owned

struct ShellState {
    HWND window = nullptr;
    std::wstring data_dir;
    int startup_timeout_ms = kDefaultStartupTimeoutMs;
    ServerProcess server;
    OutputTail tail;
    StartupSilence silence;
    WinFileDialogs dialogs;
    std::unique_ptr<WebView> view;
    bool closing = false;  // set before the window is destroyed
    bool shut_down = false;
    bool asking_to_close = false;  // the question of a close during a restore is shown
    StartupProgress progress;  // the server's restore and step, until the link
};

ShellState* g_state = nullptr;

bool navigated(const ShellState& s) { return s.view && s.view->navigated(); }

void shut_down(ShellState& s) {
    if (s.shut_down) return;
    s.shut_down = true;
    save_window_placement(s.window, s.data_dir);
    s.server.stop();
    if (s.view) s.view->close();
    PostQuitMessage(0);
}

// A later start that asks meanwhile waits for this one to end.
void close_window(ShellState& s) {
    s.closing = true;
    DestroyWindow(s.window);
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    ShellState* s = g_state;
    if (s == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    if (message == SingleInstance::staying_message()) {
        // A close already asked for but not yet taken (posted messages wait behind this one).
        MSG close{};
        return !s->closing && !s->shut_down && !PeekMessageW(&close, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE);
    }
    switch (message) {
        case WM_DESTROY:
            shut_down(*s);
            return 0;
        case WM_SIZE:
            if (s->view) s->view->resize();
            return 0;
        case WM_CLOSE:
            if (s->closing || s->shut_down) return 0;
            if (startup_close_allowed(s->progress, s->silence, s->startup_timeout_ms)) {
                close_window(*s);
                return 0;
            }
            // While the backup is copied in the database is untouched: the close asks whether
            // to end the server (killed, the restore staged for the next start). The safety
            // copy is not: it runs on into the rename into place under the same step.
            if (restore_close_asks(s->progress, false)) {
                if (s->asking_to_close) return 0;
                s->asking_to_close = true;
                const bool stop = ask_yes_no(window, restore_close_question(s->progress));
                s->asking_to_close = false;
                if (!stop || s->closing || s->shut_down) return 0;
                // The restore may have gone on meanwhile into what writes the database.
                if (restore_close_asks(s->progress, false) ||
                    startup_close_allowed(s->progress, s->silence, s->startup_timeout_ms)) {
                    close_window(*s);
                    return 0;
                }
            }
            // A restore or a step that moves is not cut short.
            show_message_box(window, BoxKind::Warning, close_refused_text(s->progress));
            return 0;
        case WM_TIMER:
            if (wparam == WebView::kFirstAnswerTimer && s->view) s->view->on_first_answer_due();
            if (wparam == kStartupTimer && !navigated(*s)) {
                KillTimer(window, kStartupTimer);
                // The limit counts from the server's last output.
                if (const int left = s->silence.left_ms(s->startup_timeout_ms); left > 0) {
                    SetTimer(window, kStartupTimer, static_cast<UINT>(left), nullptr);
                    return 0;
                }
                if (startup_step_stalled(s->progress, s->silence, s->startup_timeout_ms)) {
                    const bool stop = ask_yes_no(window, startup_stalled_text(s->startup_timeout_ms, s->progress));
                    if (s->shut_down || navigated(*s)) return 0;
                    if (stop) close_window(*s);
                    else SetTimer(window, kStartupTimer, static_cast<UINT>(s->startup_timeout_ms), nullptr);
                    return 0;
                }
                if (s->progress.restore.running) {
                    SetTimer(window, kStartupTimer, static_cast<UINT>(s->startup_timeout_ms), nullptr);
                    return 0;
                }
                show_message_box(window, BoxKind::Error,
                                 startup_timeout_text(s->startup_timeout_ms, s->progress, s->tail.text(1200)));
                close_window(*s);
            }
            return 0;
        case kLinkMessage: {
            std::unique_ptr<std::string> link(reinterpret_cast<std::string*>(lparam));
            if (link && !s->shut_down) {
                KillTimer(window, kStartupTimer);
                s->progress = {};
                if (s->view) s->view->navigate_once(*link);
            }
            return 0;
        }
        case kProgressMessage: {
            // The timer runs on through a restore and a step: it counts from the server's
            // last output that moved.
            std::unique_ptr<StartupProgress> now(reinterpret_cast<StartupProgress*>(lparam));
            if (!now || s->shut_down || navigated(*s) || !s->view) return 0;
            const bool was_restoring = s->progress.restore.running;
            if (now->restore.running && !was_restoring) std::fprintf(stderr, "服务端正在恢复数据库，等待其完成。\n");
            if (!now->restore.running && was_restoring) std::fprintf(stderr, "服务端的数据库恢复已结束。\n");
            std::fflush(stderr);
            s->progress = *now;
            if (const auto text = startup_notice_text(*now); !text.empty()) s->view->show_startup_notice(text);
            return 0;
        }
        case kServerExitMessage:
            s->progress = {};
            if (navigated(*s) || s->shut_down) return 0;
            KillTimer(window, kStartupTimer);
            show_message_box(window, BoxKind::Error,
                             server_end_message(static_cast<unsigned long>(s->server.exit_code()), s->tail.text(1200)));
            close_window(*s);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wparam) == WebView::kReloadCommand && s->view) s->view->on_reload_clicked();
            return 0;
        case WM_CTLCOLORSTATIC:
            if (s->view) {
                if (HBRUSH brush = s->view->notice_colors(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam)))
                    return reinterpret_cast<LRESULT>(brush);
            }
            return DefWindowProcW(window, message, wparam, lparam);
        case WebView::kPostMessage:
            if (s->view) s->view->deliver(reinterpret_cast<std::string*>(lparam));
            else delete reinterpret_cast<std::string*>(lparam);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

std::vector<std::string> command_line_arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(wide_to_utf8(argv[i]));
    LocalFree(argv);
    return args;
}

int startup_timeout_ms() {
    std::optional<std::string> env;
    wchar_t value[32];
    const DWORD n = GetEnvironmentVariableW(L"VANTRI_SHELL_STARTUP_TIMEOUT", value, 32);
    if (n > 0 && n < 32) env = wide_to_utf8(std::wstring_view(value, n));
    const auto timeout = vantri::shell::read_startup_timeout(env, command_line_arguments());
    for (const auto& warning : timeout.warnings) show_message_box(nullptr, BoxKind::Warning, warning);
    return timeout.milliseconds;
}

bool register_window_class(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0;
}

// The reader thread's reports, as window messages.
ServerProcess::Callbacks window_callbacks(HWND window) {
    return {[window](std::string link) {
                auto* text = new std::string(std::move(link));
                if (!PostMessageW(window, kLinkMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
            },
            [window] { PostMessageW(window, kServerExitMessage, 0, 0); },
            [window](StartupProgress progress) {
                auto* known = new StartupProgress(std::move(progress));
                if (!PostMessageW(window, kProgressMessage, 0, reinterpret_cast<LPARAM>(known))) delete known;
            }};
}

int run(HINSTANCE instance, int show_command) {
    SetProcessDPIAware();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct ComDone {
        ~ComDone() { CoUninitialize(); }
    } com_done;

    ShellState state;
    state.startup_timeout_ms = startup_timeout_ms();
    SingleInstance single;
    switch (single.claim(kWindowClass)) {
        case SingleInstance::Outcome::First:
            break;
        case SingleInstance::Outcome::Other:
            return 0;
        case SingleInstance::Outcome::Unanswered:
            show_message_box(nullptr, BoxKind::Error, kOtherInstanceUnanswered);
            return 1;
    }

    if (!register_window_class(instance)) {
        show_message_box(nullptr, BoxKind::Error, "注册窗口类失败。");
        return 1;
    }
    state.data_dir = shell_data_dir();
    const auto placement = load_window_placement(state.data_dir);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = kDefaultWidth, height = kDefaultHeight;
    if (placement) {
        x = placement->rect.left;
        y = placement->rect.top;
        width = placement->rect.width;
        height = placement->rect.height;
    }
    g_state = &state;
    state.window = CreateWindowExW(0, kWindowClass, L"岚跃进销存", WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                                   nullptr, instance, nullptr);
    if (state.window == nullptr) {
        g_state = nullptr;
        show_message_box(nullptr, BoxKind::Error, "创建窗口失败。");
        return 1;
    }
    ShowWindow(state.window, placement && placement->maximized ? SW_SHOWMAXIMIZED
                                                                : (show_command ? show_command : SW_SHOWNORMAL));
    UpdateWindow(state.window);

    std::string error;
    if (!state.server.start(exe_dir(), error)) {
        show_message_box(state.window, BoxKind::Error, error);
        close_window(state);
        g_state = nullptr;
        return 1;
    }

    // Ends after the message loop and before the state, so its threads are joined while
    // the view's window still takes posted events (which are then dropped).
    updater::UpdaterWin updater(updater::UpdaterEnvironment::system(state.data_dir, updater::configured_public_key()));
    state.view = std::make_unique<WebView>(state.window, state.data_dir, state.dialogs);
    state.view->add_host_object(
        "updater_win", std::make_shared<updater::UpdaterHost>(updater, [view = state.view.get()](std::string json) {
            view->post_page_event(std::move(json));
        }));
    state.view->add_host_object("native_io", std::make_shared<NativeIo>(state.dialogs));
    if (!state.view->create()) {
        close_window(state);
        g_state = nullptr;
        return 1;
    }
    state.silence.heard(true);
    if (!state.server.start_reader(state.tail, state.silence, window_callbacks(state.window))) {
        show_message_box(state.window, BoxKind::Error, "创建输出管道失败。");
        close_window(state);
        g_state = nullptr;
        return 1;
    }
    SetTimer(state.window, kStartupTimer, static_cast<UINT>(state.startup_timeout_ms), nullptr);
    updater.start(updater::configured_manifest_url(), "stable");

    MSG message;
    int exit_code = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            exit_code = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) {
            // The loop cannot go on: stop the server and view as closing the window would.
            if (IsWindow(state.window)) close_window(state);
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    g_state = nullptr;
    return exit_code;
}

}  // namespace
}  // namespace vantri::shell

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
    return vantri::shell::run(instance, show_command);
}

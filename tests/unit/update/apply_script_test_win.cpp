// The Windows replacement script "apply-update.cmd": a text without values of its own,
// refusal of values the interpreter would expand, the check before anything is written
// that the program can be replaced and that the payload is the checked one, and the real
// script run by cmd.exe (PowerShell's wait stood in) for folders and arguments holding
// "&", "(", ")", "^", "'", spaces, Chinese and a trailing backslash: the checked program
// installed or the old one kept, the log line, and the program restarted in its working
// directory with exactly its arguments; the script ended after any of its lines leaving a
// whole program at its path; and the real server, restarted while the old one still holds
// its data folder, serving once that one ends.
#include "core/instance_lock.h"
#include "core/sha256.h"
#include "core/text/path_text.h"
#include "maintenance/update/apply_script.h"
#include "maintenance/update/apply_script_parts.h"
#include "maintenance/update/update_files.h"
#include "platform/file_copy.h"
#include "platform/started_program.h"
#include "support/build_paths.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/held_file.h"
#include "support/served_http.h"
#include "support/server_process.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <csignal>
#include <memory>

namespace vantri {
namespace {

namespace fs = std::filesystem;

ApplyPlan sample_plan() {
    ApplyPlan plan;
    plan.program = fs::path(u8"C:\\R&D (总部)\\vantri-server.exe");
    plan.arguments = {"--data", "C:\\tdir\\", "--name", "A&B ^x (y) 'z'"};
    plan.working_dir = "C:\\work";
    plan.log_path = "C:\\upd\\update-apply.log";
    plan.pid = 4242;
    return plan;
}

TEST(WindowsApplyScript, TheScriptIsPlainAsciiAndReadsEveryValueFromItsEnvironment) {
    const std::string text = build_apply_script(sample_plan(), "C:\\upd\\new.exe");
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    for (const char* value : {"R&D", "tdir", "4242", "new.exe", "C:\\work", "update-apply.log"}) {
        EXPECT_EQ(text.find(value), std::string::npos) << value;
    }
    EXPECT_TRUE(text.starts_with("@echo off\r\nsetlocal DisableDelayedExpansion\r\n"));
    for (const char* line : {
             "\r\nstart \"\" /b \"%VANTRI_APPLY_EXE%\" %VANTRI_APPLY_ARGS%\r\n",
             "\r\nmove /y \"%VANTRI_APPLY_TMP%\" \"%VANTRI_APPLY_EXE%\" >nul 2>&1\r\n",
             "\r\ntype \"%VANTRI_APPLY_FAILED_LINE%\" >>\"%VANTRI_APPLY_LOG%\"\r\n",
             "Get-Process -Id $id",
             "$p.StartTime.ToFileTime() -ne $start",
             "AddSeconds([int]$env:VANTRI_APPLY_WAIT_SECONDS)",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(text.ends_with("\r\n"));
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);

    // Restart arguments stand in double quotes with the C run time's backslash rule, so a
    // trailing backslash does not swallow the closing quote.
    std::string joined;
    EXPECT_TRUE(join_script_arguments(sample_plan().arguments, joined));
    EXPECT_EQ(joined, "\"--data\" \"C:\\tdir\\\\\" \"--name\" \"A&B ^x (y) 'z'\"");
}

TEST(WindowsApplyScript, ValuesTheInterpreterWouldExpandRefuseThePlan) {
    for (const char* bad : {"50%", "wow!", "say \"x\"", "a\r\nb"}) {
        ApplyPlan plan = sample_plan();
        plan.arguments = {bad};
        EXPECT_EQ(build_apply_script(plan, "C:\\upd\\new.exe"), "") << bad;
        plan = sample_plan();
        plan.working_dir = std::string("C:\\") + bad;
        EXPECT_EQ(build_apply_script(plan, "C:\\upd\\new.exe"), "") << bad;
        plan = sample_plan();
        plan.log_path = std::string("C:\\") + bad + "\\update-apply.log";
        EXPECT_EQ(build_apply_script(plan, "C:\\upd\\new.exe"), "") << bad;
    }
}

// The id of a process that has ended.
std::int64_t ended_process_id() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    wchar_t command[] = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child)) {
        return -1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return child.dwProcessId;
}

// A handle that keeps other programs from renaming or deleting the file.
class HeldOpen {
public:
    explicit HeldOpen(const fs::path& file)
        : h_(CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() { release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (held()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

std::string utf8(const fs::path& path) { return path_to_utf8(path); }

// The file beside `program` whose name is the program's and `suffix` (a path's narrow
// text loses Chinese).
fs::path beside(const fs::path& program, const char* suffix) {
    fs::path file = program;
    file += suffix;
    return file;
}

// The path through the 8.3 short names the file system keeps for its components (Wine
// makes them up from each long name), or the path itself when it keeps none.
fs::path short_spelling(const fs::path& path) {
    const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0) return path;
    std::wstring buffer(needed, L'\0');
    const DWORD units = GetShortPathNameW(path.c_str(), buffer.data(), needed);
    if (units == 0 || units >= needed) return path;
    buffer.resize(units);
    return fs::path(buffer);
}

// The staged programs beside `program` (update_files.h).
std::vector<fs::path> staged_beside(const fs::path& program) {
    std::vector<fs::path> staged;
    for (const fs::directory_entry& entry : fs::directory_iterator(program.parent_path())) {
        if (is_staged_program(entry.path(), program)) staged.push_back(entry.path());
    }
    return staged;
}

// An installation below `folder`: the program (a stand-in that records its working
// directory and arguments, its bytes ending in "old-program"), a data folder, the
// payload (the same stand-in ending in "new-program") and PowerShell's stand-in.
struct Installation {
    Installation(const fs::path& root, const std::u8string& folder, int wait_exit_code) {
        const fs::path base = root / fs::path(folder);
        const fs::path bin = base / fs::path(u8"程序 (x64)");
        data = base / fs::path(u8"数据 & 备份");
        staging = base / fs::path(u8"updates") / fs::path(u8"staging-1.4.0 (测试)");
        records = root / "records.txt";
        go = root / "go";
        for (const fs::path& folder : {bin, data, root / "ps"}) fs::create_directories(folder);
        test::StandIn server;
        server.records = records;
        program = test::write_stand_in(bin, "vantri-server", server);
        const std::string built = test::read_file(program);
        old_bytes = built + "old-program";
        test::write_file(program, old_bytes);
        payload = base / "payload" / "vantri-server.exe";
        new_bytes = built + "new-program";
        test::write_file(payload, new_bytes);
        test::StandIn waiter;
        waiter.wait_for = go;
        waiter.count = root / "powershell-runs";
        waiter.exit_code = wait_exit_code;
        plan.powershell = test::write_stand_in(root / "ps", "powershell", waiter);
        plan.program = program;
        plan.arguments = {"--data", utf8(data) + "\\", "--name", "A&B ^x (y) 'z'", "进销存"};
        plan.working_dir = data;
        plan.pid = ended_process_id();
    }

    // "old-program" or "new-program" when the program file is whole.
    std::string build_in_place() const {
        const std::string bytes = test::read_file(program);
        for (const std::string* whole : {&old_bytes, &new_bytes}) {
            if (bytes == *whole) return whole->substr(whole->size() - 11);
        }
        return "neither (" + std::to_string(bytes.size()) + " bytes)";
    }

    // The working directory and arguments the restarted program recorded, once it has.
    std::vector<std::string> restarted_with() const {
        std::vector<std::string> lines;
        test::eventually([&] {
            const std::string text = test::read_file(records);
            lines.clear();
            for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
                lines.push_back(text.substr(start, end - start));
            }
            return lines.size() == plan.arguments.size() + 1;
        });
        return lines;
    }

    // The program and the payload become the real server, marked old and new, restarted to
    // serve `data` on `port`.
    void serve_data_on(int port) {
        for (const auto& [file, mark] : {std::pair{program, "old-program"}, std::pair{payload, "new-program"}}) {
            fs::copy_file(test::server_bin(), file, fs::copy_options::overwrite_existing);
            std::ofstream(file, std::ios::binary | std::ios::app) << mark;
        }
        plan.arguments = serving_arguments(port);
    }

    // "old-program" or "new-program": the mark at the end of the program file.
    std::string mark_in_place() const {
        std::ifstream in(program, std::ios::binary);
        std::string mark(11, '\0');
        in.seekg(-11, std::ios::end);
        in.read(mark.data(), 11);
        return mark;
    }

    std::vector<std::string> serving_arguments(int port) const {
        return {"--data", utf8(data), "--server", "--listen", "127.0.0.1", "--port", std::to_string(port)};
    }

    fs::path program, payload, data, staging, records, go;
    std::string old_bytes, new_bytes;
    ApplyPlan plan;
};

// The new program waits for the data folder while the old server holds it, serves once
// it has ended, and is then stopped through its shutdown route.
void expect_served_once_the_old_server_ends(const Installation& install, test::ServerProcess& old_server, int port) {
    const fs::path app_log = install.data / "logs" / "app.log";
    EXPECT_TRUE(test::eventually([&] {
        return test::read_file(app_log).find("更新后重启：数据目录仍被旧进程占用") != std::string::npos;
    })) << test::read_file(app_log);
    old_server.send_signal(SIGTERM);
    EXPECT_EQ(old_server.wait_exit(), test::ExitStatus::with_code(0));
    EXPECT_TRUE(test::eventually([&] { return test::HttpTestClient(port).get("/api/health").status == 200; }))
        << test::read_file(app_log);

    const std::string pid = read_lock_holder(install.data / "app.lock");
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul("0" + pid)));
    ASSERT_NE(process, nullptr) << pid;
    test::HttpTestClient(port).post("/api/system/shutdown", "",
                                    {{"X-Vantri-Shutdown-Token", test::read_file(install.data / ".shutdown-token")}});
    if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the new server did not stop";
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 30000);
    }
    CloseHandle(process);
}

TEST(WindowsApplyScript, TheRealScriptReplacesOrKeepsTheProgramAndAlwaysRestartsItWithItsArguments) {
    const std::string replace_failed = "替换失败：无法覆盖 ";
    const struct {
        const char* what;
        std::u8string folder;
        int wait_exit_code;   // PowerShell's: 0 the server ended, 2 the bound passed, 1 it failed
        bool program_held;     // the move fails
        bool replaced;
        std::string log;  // "" or the start of the one line logged
        bool server_holds_data = false;  // the real server, old and new, on one data folder
        bool payload_rewritten = false;  // the payload rewritten, as many bytes, once the script is written
        bool folder_staged = false;      // a folder with a file of the user's in the staged program's place
    } cases[] = {
        {"ampersand, parentheses, Chinese", u8"R&D (总部)", 0, false, true, ""},
        {"caret, single quotes, spaces", u8"a^b 'c' d", 0, false, true, ""},
        {"Chinese only", u8"进销存", 0, false, true, ""},
        {"wait bound passed", u8"R&D (总部)", 2, false, true, "[更新] 等待旧进程退出超过 120 秒，继续替换"},
        {"wait failed", u8"R&D (总部)", 1, false, false, "[更新] 等待旧进程退出失败，未替换程序"},
        {"move failed", u8"a^b 'c' d", 0, true, false, "[更新] " + replace_failed},
        {"old server holds the data past the bound", u8"R&D (总部)", 2, false, true,
         "[更新] 等待旧进程退出超过 120 秒，继续替换", true},
        {"payload rewritten with as many bytes once the script is written: the checked program goes in",
         u8"R&D (总部)", 0, false, true, "", false, true},
        {"a folder in the staged program's place: kept with what it holds", u8"R&D (总部)", 0, false, false,
         "[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本：", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        Installation install(dir.path(), c.folder, c.wait_exit_code);
        ASSERT_GT(install.plan.pid, 0);
        test::ServerSandbox sandbox;
        std::unique_ptr<test::ServerProcess> old_server;
        const int port = test::free_loopback_port();
        if (c.server_holds_data) {
            install.serve_data_on(port);
            old_server = sandbox.start_raw(install.serving_arguments(port));
            ASSERT_EQ(test::wait_for_service_port(*old_server), port) << old_server->output(test::Stream::err);
        }
        const PackageResult r = start_apply_script(install.payload, install.plan, install.staging);
        EXPECT_EQ(r.message, "已准备替换：服务将退出，随后自动替换程序并重启");
        if (!r.ok) continue;
        if (c.payload_rewritten) test::write_file(install.payload, std::string(install.new_bytes.size(), '\0'));
        const std::vector<fs::path> staged = staged_beside(install.program);
        ASSERT_EQ(staged.size(), 1u);
        if (c.folder_staged) {
            // Held unwritable but not against renaming (the script's move needs that).
            fs::rename(staged.front(), dir / "renamed-away.new");
            test::write_file(staged.front() / "kept.txt", "the user's");
        }
        HeldOpen held(c.program_held ? install.program : fs::path());
        ASSERT_EQ(held.held(), c.program_held);
        test::write_file(install.go, "");
        if (c.server_holds_data) {
            expect_served_once_the_old_server_ends(install, *old_server, port);
            EXPECT_EQ(install.mark_in_place(), "new-program");
            EXPECT_EQ(test::read_file(install.staging / "update-apply.log"), c.log + "\r\n");
            continue;
        }

        const std::vector<std::string> recorded = install.restarted_with();
        EXPECT_EQ(recorded.size(), install.plan.arguments.size() + 1) << "the program was not restarted";
        if (!recorded.empty()) {
            EXPECT_EQ(recorded[0], utf8(install.data));
        }
        if (!recorded.empty()) {
            EXPECT_EQ(std::vector<std::string>(recorded.begin() + 1, recorded.end()), install.plan.arguments);
        }
        held.release();
        EXPECT_EQ(install.build_in_place(), c.replaced ? "new-program" : "old-program");
        EXPECT_FALSE(fs::exists(beside(install.program, ".old")));
        EXPECT_FALSE(fs::exists(beside(install.program, ".new")));
        if (c.folder_staged) {
            EXPECT_EQ(test::read_file(staged.front() / "kept.txt"), "the user's");
        } else {
            EXPECT_TRUE(staged_beside(install.program).empty()) << "a staged program is left";
        }
        const std::string log = test::read_file(install.staging / "update-apply.log");
        if (c.log.empty()) {
            EXPECT_EQ(log, "");
        } else if (c.folder_staged) {
            EXPECT_EQ(log, c.log + utf8(staged.front()) + "\r\n");
        } else if (c.log.ends_with(replace_failed)) {
            EXPECT_EQ(log, c.log + utf8(install.program) + "，已保留或恢复旧版本\r\n");
        } else {
            EXPECT_EQ(log, c.log + "\r\n");
        }
    }
}

TEST(WindowsApplyScript, AProgramThatCannotBeReplacedOrAPayloadNotTheCheckedOneIsRefusedBeforeAnythingIsWritten) {
    test::TempDir dir;
    Installation install(dir.path(), u8"R&D (总部)", 0);
    const auto expect_nothing_written = [&] {
        EXPECT_FALSE(fs::exists(install.staging / "apply-update.cmd"));
        EXPECT_TRUE(staged_beside(install.program).empty());
        EXPECT_EQ(install.build_in_place(), "old-program");
    };
    {
        HeldOpen held(install.program);
        ASSERT_TRUE(held.held());
        const PackageResult r = start_apply_script(install.payload, install.plan, install.staging);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, "UPDATE_APPLY_UNSUPPORTED");
        EXPECT_EQ(r.message, "程序文件无法改名，无法自动更新：" + utf8(install.program));
    }
    expect_nothing_written();
    ApplyPlan elsewhere = install.plan;
    elsewhere.program = dir / fs::path(u8"不存在的目录") / "vantri-server.exe";
    PackageResult r = start_apply_script(install.payload, elsewhere, install.staging);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "程序所在目录不可写，无法自动更新：" + utf8(elsewhere.program.parent_path()));
    expect_nothing_written();

    // A folder where the installation's lock belongs, refused in the product's words.
    const fs::path lock = update_lock_path(install.program);
    fs::create_directory(lock);
    r = start_apply_script(install.payload, install.plan, install.staging);
    EXPECT_EQ(r.code, "UPDATE_APPLY_UNSUPPORTED");
    EXPECT_EQ(r.message, "程序旁的更新锁文件无法使用，无法自动更新：" + utf8(lock) + "：路径上有同名目录，不是文件");
    expect_nothing_written();
    EXPECT_TRUE(fs::is_empty(lock));
    fs::remove(lock);

    // The payload rewritten with as many bytes between the check and the script.
    ApplyPlan checked = install.plan;
    checked.payload_size = install.new_bytes.size();
    checked.payload_sha256 = sha256_hex(sha256(install.new_bytes));
    test::write_file(install.payload, std::string(install.new_bytes.size(), '\0'));
    r = start_apply_script(install.payload, checked, install.staging);
    EXPECT_EQ(r.code, "UPDATE_SHA256_MISMATCH");
    EXPECT_EQ(r.message, "新程序与校验时不一致（被截断或改写），未安装：" + utf8(install.payload));
    expect_nothing_written();

    fs::remove(install.payload);
    r = start_apply_script(install.payload, checked, install.staging);
    EXPECT_EQ(r.code, "UPDATE_APPLY_FAILED");
    EXPECT_TRUE(r.message.starts_with("无法在程序旁写入新程序：" + utf8(install.program) + ".")) << r.message;
    EXPECT_TRUE(r.message.ends_with(".new")) << r.message;
    expect_nothing_written();
}

// The script ended after each of its lines up to the restart, as a kill there ends it
// (run by cmd.exe from a wrapper that notes its end): the program's path holds the old
// program or the new one, whole, at every point.
TEST(WindowsApplyScript, AScriptKilledAfterAnyLineLeavesAWholeProgramAtItsPath) {
    test::TempDir dir;
    Installation install(dir.path(), u8"R&D (总部)", 0);
    test::write_file(install.go, "");
    namespace parts = apply_script_parts;
    parts::ScriptValues values;
    values.pid = install.plan.pid;
    values.wait_seconds = 120;
    values.exe = utf8(install.program);
    const fs::path staged = beside(install.program, ".5-1.new");
    values.payload = utf8(staged);
    values.payload_size = install.new_bytes.size();
    values.payload_sha256 = sha256_hex(sha256(install.new_bytes));
    values.log = utf8(install.staging / "update-apply.log");
    values.working_dir = utf8(install.data);
    ASSERT_TRUE(join_script_arguments(install.plan.arguments, values.arguments));
    values.powershell = utf8(install.plan.powershell);
    std::vector<std::string> lines;
    const std::string text = parts::script_text(values);
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    const auto restart = std::find(lines.begin(), lines.end(), ":restart");
    ASSERT_NE(restart, lines.end());
    const fs::path prefix = dir / "prefix.cmd";
    const fs::path done = dir / "done";
    const fs::path wrapper = dir / "apply-update.cmd";
    test::write_file(wrapper, "@cmd /d /s /c \"\"" + utf8(prefix) + "\"\"\r\n@type nul > \"" + utf8(done) + "\"\r\n");
    for (std::size_t kept = 1; kept <= static_cast<std::size_t>(restart - lines.begin()); ++kept) {
        SCOPED_TRACE("ended after: " + lines[kept - 1]);
        test::write_file(install.program, install.old_bytes);
        test::write_file(staged, install.new_bytes);  // as the server writes it
        std::string script;
        for (std::size_t i = 0; i < kept; ++i) script += lines[i] + "\r\n";
        test::write_file(prefix, script);
        fs::remove(done);
        std::string error;
        ASSERT_TRUE(parts::start_detached(wrapper, values, error, {})) << error;
        ASSERT_TRUE(test::eventually([&] { return fs::exists(done); }));
        const std::string in_place = install.build_in_place();
        EXPECT_TRUE(in_place == "old-program" || in_place == "new-program") << in_place;
    }
    EXPECT_EQ(install.build_in_place(), "new-program");
}

// While the script waits (PowerShell's stand-in waits for "go"), it holds the
// installation's lock beside the program, handed over as copies of the server's handles:
// a second installation of the program is refused naming it, and a start's tidy finds the
// installation under way and removes nothing. Once the restarted program and the script
// have ended, the lock is free.
TEST(WindowsApplyScript, TheInstallationsLockIsHeldByTheScriptUntilTheRestartedProgramEnds) {
    test::TempDir dir;
    Installation install(dir.path(), u8"R&D (总部)", 0);
    const PackageResult started = start_apply_script(install.payload, install.plan, install.staging);
    ASSERT_TRUE(started.ok) << started.message;
    const std::vector<fs::path> staged = staged_beside(install.program);
    ASSERT_EQ(staged.size(), 1u);

    const PackageResult second = start_apply_script(install.payload, install.plan, install.staging / "second");
    EXPECT_EQ(second.code, "UPDATE_INSTALL_BUSY");
    EXPECT_EQ(second.message,
              "同一程序正在安装另一个更新（" + utf8(update_lock_path(install.program)) + " 被占用），请等待其完成后再试");
    EXPECT_FALSE(fs::exists(install.staging / "second"));
    const UpdateLeftovers during = tidy_update_leftovers(install.program);
    EXPECT_TRUE(during.install_under_way);
    EXPECT_TRUE(fs::exists(staged.front()));

    test::write_file(install.go, "");
    EXPECT_EQ(install.restarted_with().size(), install.plan.arguments.size() + 1);
    EXPECT_TRUE(wait_for_install_end(install.program, std::chrono::seconds(60)).ended);
    EXPECT_EQ(install.build_in_place(), "new-program");
    EXPECT_TRUE(staged_beside(install.program).empty());
    EXPECT_EQ(test::read_file(install.staging / "update-apply.log"), "");
}

// Whether a command interpreter this process started (a script) still runs.
bool script_runs() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return true;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool runs = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !runs; more = Process32NextW(snapshot, &entry)) {
        runs = entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"cmd.exe") == 0;
    }
    CloseHandle(snapshot);
    return runs;
}

// From before the server reads the staged program back until the script has renamed it,
// the installation's lock holds it unwritable, and hands that hold on with the lock: the
// script paused before its move (PowerShell's stand-in waits for "go"), no other program
// opens it for writing, so a rewrite with as many bytes cannot happen and the checked bytes
// are installed. The restarted program (waiting for "restarted-go") is handed the lock and
// the hold in turn, and nothing outlasts it: once it has ended, the program file opens for
// writing.
TEST(WindowsApplyScript, TheStagedProgramCannotBeRewrittenFromTheServersCheckUntilTheScriptRenamesIt) {
    test::TempDir dir;
    Installation install(dir.path(), u8"R&D (总部)", 0);
    test::StandIn restarted;
    restarted.records = install.records;
    restarted.wait_for = dir / "restarted-go";
    fs::create_directories(dir / "plan");
    test::write_stand_in(dir / "plan", "vantri-server", restarted);
    test::write_file(install.program.parent_path() / "vantri-server.plan.json",
                     test::read_file(dir / "plan" / "vantri-server.plan.json"));

    const PackageResult started = start_apply_script(install.payload, install.plan, install.staging);
    ASSERT_TRUE(started.ok) << started.message;
    const std::vector<fs::path> staged = staged_beside(install.program);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(test::write_open_refusal(staged.front()), std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    {
        std::ofstream rewrite(staged.front(), std::ios::binary | std::ios::trunc);
        EXPECT_FALSE(rewrite.is_open());
        rewrite << std::string(install.new_bytes.size(), '\0');
    }
    EXPECT_EQ(test::read_file(staged.front()), install.new_bytes);

    test::write_file(install.go, "");
    EXPECT_EQ(install.restarted_with().size(), install.plan.arguments.size() + 1);
    EXPECT_EQ(install.build_in_place(), "new-program");
    EXPECT_TRUE(staged_beside(install.program).empty());
    // "start /b" hands the inherited handles on: with the script ended, the restarted
    // program alone holds the lock, and the program file stays unwritable.
    EXPECT_TRUE(test::eventually([] { return !script_runs(); }));
    EXPECT_FALSE(wait_for_install_end(install.program, std::chrono::milliseconds(0)).ended);
    EXPECT_TRUE(platform::held_by_another_program(test::write_open_refusal(install.program)));

    test::write_file(dir / "restarted-go", "");
    EXPECT_TRUE(wait_for_install_end(install.program, std::chrono::seconds(60)).ended);
    EXPECT_TRUE(test::eventually([&] { return !test::write_open_refusal(install.program); }))
        << test::write_open_refusal(install.program).message();
    EXPECT_EQ(test::read_file(install.staging / "update-apply.log"), "");
}

// A process that runs the program (here: holds it open without delete sharing) makes the
// script's move fail; the script tries again, pausing through PowerShell between tries, so
// once that process has let go, the new program goes in and nothing is logged.
TEST(WindowsApplyScript, TheMoveIsTriedAgainUntilNoOtherProcessHoldsTheProgram) {
    test::TempDir dir;
    Installation install(dir.path(), u8"R&D (总部)", 0);
    const PackageResult started = start_apply_script(install.payload, install.plan, install.staging);
    ASSERT_TRUE(started.ok) << started.message;
    HeldOpen held(install.program);
    ASSERT_TRUE(held.held());
    test::write_file(install.go, "");
    // The wait, then the pause after the first failed move.
    const fs::path runs = dir / "powershell-runs";
    EXPECT_TRUE(test::eventually([&] {
        const std::string text = test::read_file(runs);
        return std::count(text.begin(), text.end(), '\n') >= 2;
    }));
    held.release();
    EXPECT_EQ(install.restarted_with().size(), install.plan.arguments.size() + 1);
    EXPECT_EQ(install.build_in_place(), "new-program");
    EXPECT_TRUE(staged_beside(install.program).empty());
    EXPECT_EQ(test::read_file(install.staging / "update-apply.log"), "");
}

// The real server started from the program while its installation is under way (the
// script paused before its move) leaves at once, so that it never holds the program when
// the script moves the new one over it: a start of the installing data folder ends with
// status 0, the update restarting it; one of another data folder with status 1, asking to
// be started again. A start through the program's 8.3 short name meets the same lock,
// named from the program's long path. The new program then goes in.
TEST(WindowsApplyScript, AStartDuringTheInstallationEndsAtOnceAndTheNewProgramGoesIn) {
    test::TempDir dir;
    Installation install(dir.path(), u8"R&D (总部)", 0);
    fs::copy_file(test::server_bin(), install.program, fs::copy_options::overwrite_existing);
    install.plan.data_dir = install.data;
    install.plan.version = "1.4.0";
    const fs::path short_program = short_spelling(install.program);
    ASSERT_NE(short_program.filename(), install.program.filename()) << "no 8.3 name for " << utf8(install.program);
    ASSERT_TRUE(fs::equivalent(short_program, install.program));
    // Wine reports the long path as the module's however the program was started, so the
    // started path's own spelling is checked here: the 8.3 one names the long path's lock.
    EXPECT_EQ(utf8(update_lock_path(platform::long_spelling(short_program))), utf8(update_lock_path(install.program)));
    const PackageResult started = start_apply_script(install.payload, install.plan, install.staging);
    ASSERT_TRUE(started.ok) << started.message;

    test::ServerSandbox sandbox;
    // Each start names the lock it found held: the one in the data folder the installation
    // restarts, or the one beside the program.
    const std::string lock = utf8(update_lock_path(install.program));
    const std::string data_lock = utf8(install.data / ".update-install.lock");
    const std::string left = "程序正在安装更新，本次启动不提供服务，已立即退出以免妨碍替换程序";
    const struct {
        fs::path program;
        fs::path data;
        int status;
        std::string line;
    } starts[] = {
        {install.program, install.data, 0, left + "；安装结束后由更新自动启动：" + data_lock},
        {install.program, dir / "other-data", 1, left + "，请在安装结束后重新启动：" + lock},
        {short_program, install.data, 0, left + "；安装结束后由更新自动启动：" + data_lock},
        {short_program, dir / "short-data", 1, left + "，请在安装结束后重新启动：" + lock},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(utf8(start.program) + " " + utf8(start.data));
        test::LaunchOptions options;
        options.program = start.program;
        options.args = install.serving_arguments(test::free_loopback_port());
        options.args[1] = utf8(start.data);
        options.env = sandbox.env;
        test::ServerProcess server(options);
        const bool ended = server.wait_for_output(test::Stream::out, start.line);
        if (!ended) test::write_file(install.go, "");
        EXPECT_TRUE(ended) << server.output(test::Stream::out);
        EXPECT_EQ(server.wait_exit(), test::ExitStatus::with_code(start.status)) << server.output(test::Stream::out);
    }

    test::write_file(install.go, "");
    EXPECT_EQ(install.restarted_with().size(), install.plan.arguments.size() + 1);
    EXPECT_EQ(install.build_in_place(), "new-program");
    EXPECT_EQ(test::read_file(install.staging / "update-apply.log"), "");
}

}  // namespace
}  // namespace vantri

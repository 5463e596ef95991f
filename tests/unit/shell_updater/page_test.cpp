// The updater_win host object as a page sees it: the shell (its test build, which takes
// the update host and key from the environment) runs under Xvfb beside a stand-in
// server that prints an access link to this test's page server. The page drives the
// updater through window.chrome.webview and posts what it saw back to the test.
#include "release_rig.h"
#include "support/files.h"
#include "support/https_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantri::test {
namespace {

using nlohmann::json;

#ifdef VANTRI_SHELL_TEST_BIN

const char* const kScenario = R"HTML(<!doctype html><meta charset="utf-8"><title>updater page</title>
<script>
(async () => {
  const out = {};
  const events = [];
  let posted = 0;
  const nextEvent = (name) => new Promise((resolve) => {
    const look = () => {
      const i = events.findIndex((e) => e.event === name);
      if (i >= 0) resolve(events.splice(i, 1)[0]); else setTimeout(look, 10);
    };
    look();
  });
  try {
    while (!(window.chrome && window.chrome.webview)) await new Promise((r) => setTimeout(r, 10));
    chrome.webview.addEventListener('message', (e) => {
      posted += 1;
      events.push(typeof e.data === 'string' ? JSON.parse(e.data) : e.data);
    });
    const u = await chrome.webview.hostObjects.updater_win;
    out.setOptionsReturn = await u.setOptions(false, true);
    out.setOptionsEvent = await nextEvent('setOptions');
    try { await u.setOptions(true); out.oneArgument = 'accepted'; } catch (e) { out.oneArgument = String(e.message); }
    out.afterOneArgument = JSON.parse(await u.statusJson());
    await u.setOptions('a', 1);
    out.mixedEvent = await nextEvent('setOptions');
    out.minSupportedReturn = await u.checkMinSupportedVersion();
    out.minSupportedEvent = await nextEvent('checkMinSupportedVersion');
    const before = posted;
    out.statusText = await u.statusJson();
    await u.setOptions(true, true);
    await nextEvent('setOptions');
    out.eventsAfterStatus = posted - before;
    await u.checkNow();
    out.checkEvent = await nextEvent('checkNow');
    out.downloadReturn = await u.downloadUpdate();
    out.downloadEvent = await nextEvent('downloadUpdate');
  } catch (e) {
    out.error = String(e && e.message || e);
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(out) });
})();
</script>)HTML";

class PageServer {
public:
    int port() const { return http_.port(); }
    // The page's report once it has come; empty when none came within `slice`.
    std::string wait_for_report(std::chrono::milliseconds slice) {
        std::unique_lock lock(mutex_);
        reported_.wait_for(lock, slice, [this] { return !report_.empty(); });
        return report_;
    }

private:
    void routes(httplib::Server& server) {
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kScenario, "text/html; charset=utf-8");
        });
        server.Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard guard(mutex_);
                report_ = req.body;
            }
            reported_.notify_all();
            res.set_content("{}", "application/json");
        });
    }

    std::mutex mutex_;
    std::condition_variable reported_;
    std::string report_;
    LoopbackHttpServer http_{[this](httplib::Server& server) { routes(server); }};
};

// The shell under xvfb-run in a process group of its own, ended with the group.
class ShellRun {
public:
    ShellRun(const std::filesystem::path& shell, const std::vector<std::string>& additions) {
        // Everything the child needs is built before fork: only exec-safe calls after it.
        // An addition replaces the inherited entry of its name (the shell script xvfb-run
        // would keep the later of two).
        std::vector<std::string> entries = additions;
        const auto added = [&](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            return std::any_of(additions.begin(), additions.end(), [&](const std::string& a) { return a.starts_with(name); });
        };
        for (char** e = environ; *e != nullptr; ++e) {
            if (!added(*e)) entries.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string program = shell.string();
        std::vector<char*> argv = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>(program.c_str()), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, STDIN_FILENO);
            ::execve("/usr/bin/xvfb-run", argv.data(), envp.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
    }
    // True once xvfb-run has ended, as it does when the shell ends.
    bool ended() {
        if (pid_ < 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
        return true;
    }
    ~ShellRun() {
        if (pid_ < 0) return;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::kill(-pid_, SIGKILL);
    }

private:
    pid_t pid_ = -1;
};

TEST(ShellUpdaterPage, DrivesTheUpdaterThroughTheHostObject) {
    if (!std::filesystem::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    UpdaterRig rig;
    const std::string installer = "installer bytes";
    rig.server.set_installer(installer);
    // The shell asks the update host for the manifest at its own fixed path, over HTTPS.
    HttpsFiles host(rig.dir / "update-host");
    const auto manifest = host.www() / "vantri" / "updates" / "stable" / "manifest.json";
    std::filesystem::create_directories(manifest.parent_path());
    write_file(manifest,
               rig.signer.sign(shell_manifest("1.0.3", 202611190001, rig.server.url("/setup"), installer)).dump(2));
    PageServer page;

    // The shell looks for vantri-server in its own folder: a copy of the shell beside a
    // stand-in that prints the link to the page and stays up.
    const auto bin = rig.dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(VANTRI_SHELL_TEST_BIN, bin / "vantri-shell");
    write_executable(bin / "vantri-server", "#!/bin/sh\necho \"访问地址: http://127.0.0.1:" +
                                                std::to_string(page.port()) + "/#t=0123456789abcdef\"\nexec sleep 600\n");
    const auto local = rig.dir / "local";
    std::filesystem::create_directories(local);
    std::vector<std::string> environment = {"LOCALAPPDATA=" + local.string(),
                                            "VANTRI_SHELL_UPDATE_HOST=127.0.0.1:" + std::to_string(host.port()),
                                            "VANTRI_SHELL_UPDATE_PUBKEY=" + rig.signer.public_key_base64(),
                                            "SSL_CERT_FILE=" + host.cert().string()};
    // Leaks of the GUI libraries at exit are not the shell's to answer for.
    environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    // One shell runs per user: while another test's shell holds the name, ours hands over
    // and ends, so it is started again until it stays.
    std::string report;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (report.empty() && std::chrono::steady_clock::now() < limit) {
        ShellRun shell(bin / "vantri-shell", environment);
        while (report.empty() && !shell.ended() && std::chrono::steady_clock::now() < limit) {
            report = page.wait_for_report(std::chrono::milliseconds(100));
        }
    }
    ASSERT_FALSE(report.empty()) << "the page never reported";
    const json out = json::parse(report);
    ASSERT_FALSE(out.contains("error")) << out.dump(2);

    EXPECT_EQ(out["setOptionsReturn"], "");
    const json& set = out["setOptionsEvent"];
    EXPECT_EQ(set["code"], "UPDATED");
    EXPECT_EQ(set["detail"], "");
    EXPECT_EQ(set["status"]["auto_check"], false);
    EXPECT_EQ(set["status"]["prefetch"], true);
    EXPECT_EQ(set.size(), 4u);

    EXPECT_EQ(out["oneArgument"], "E_INVALIDARG");
    EXPECT_EQ(out["afterOneArgument"]["auto_check"], false);
    EXPECT_EQ(out["afterOneArgument"]["prefetch"], true);
    EXPECT_EQ(out["mixedEvent"]["status"]["auto_check"], false);
    EXPECT_EQ(out["mixedEvent"]["status"]["prefetch"], false);

    EXPECT_EQ(out["minSupportedReturn"], "");
    EXPECT_EQ(out["minSupportedEvent"]["code"], "UNAVAILABLE");
    EXPECT_EQ(out["minSupportedEvent"]["detail"], "checkMinSupportedVersion 未实现");

    const json status = json::parse(out["statusText"].get<std::string>());
    EXPECT_EQ(status.size(), 17u);
    EXPECT_EQ(out["eventsAfterStatus"], 1) << "only the later setOptions posts";

    EXPECT_EQ(out["checkEvent"]["code"], "UPDATE_AVAILABLE");
    EXPECT_EQ(out["checkEvent"]["detail"], "1.0.3");
    EXPECT_EQ(out["downloadReturn"], "");
    EXPECT_EQ(out["downloadEvent"]["code"], "DOWNLOADED");
    EXPECT_EQ(out["downloadEvent"]["status"]["download_state"], "DONE");
    const std::string pending = out["downloadEvent"]["status"]["pending_local_path"];
    EXPECT_EQ(read_file(pending), installer);
    EXPECT_EQ(std::filesystem::path(pending).parent_path().parent_path(), local / "com.kavel.vantri");
}

#endif

}  // namespace
}  // namespace vantri::test

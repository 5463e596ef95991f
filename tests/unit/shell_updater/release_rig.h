// What the shell-updater tests run on: a release server on 127.0.0.1 (the manifest, an
// installer with and without Content-Length, and one that trickles without end), signed
// shell manifests, and an updater over a temporary data folder whose clock and sleeper the
// test drives.
#pragma once

#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"
#include "shell/updater/updater_win.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantri::test {

class ReleaseServer {
public:
    ReleaseServer();

    std::string url(const std::string& path) const { return http_.url(path); }
    // Served at /manifest.json with status 200, or with `status` and no body; /moved
    // redirects there.
    void set_manifest(const std::string& text);
    void set_manifest_status(int status);
    // Served at /setup (with Content-Length), /setup-chunked (without) and, in 1 KiB
    // pieces until the client goes away, /setup-endless.
    void set_installer(const std::string& bytes);
    // Called with each manifest request, before it is answered.
    void on_manifest_request(std::function<void()> hook);

private:
    void routes(httplib::Server& server);

    std::mutex mutex_;
    std::string manifest_;
    int manifest_status_ = 200;
    std::string installer_;
    std::function<void()> hook_;
    LoopbackHttpServer http_{[this](httplib::Server& server) { routes(server); }};
};

// A manifest of the shell's form offering `version`/`build` with `installer` at `setup_url`.
nlohmann::json shell_manifest(const std::string& version, std::int64_t build, const std::string& setup_url,
                              const std::string& installer);

struct Outcome {
    std::string code;
    std::string detail;
    bool operator==(const Outcome&) const = default;
};

// Runs an operation that completes on the calling thread and returns its completion.
Outcome outcome_of(const std::function<void(const updater::Completion&)>& operation);

// Checks for an update now and returns what the check reports.
Outcome check(updater::UpdaterWin& updater);

// A completion to hand a download, and the future of what it reports.
struct PendingOutcome {
    std::shared_ptr<std::promise<Outcome>> promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    updater::Completion completion() const;
};

class UpdaterRig {
public:
    UpdaterRig();

    // The updater over this rig's data folder, clock, sleeper and key; started on the
    // release server's manifest unless `manifest_url` says otherwise.
    std::unique_ptr<updater::UpdaterWin> make(const std::string& manifest_url);
    std::unique_ptr<updater::UpdaterWin> make() { return make(server.url("/manifest.json")); }

    // Signs and publishes the manifest.
    void publish(const nlohmann::json& manifest) { server.set_manifest(signer.sign(manifest).dump(2)); }

    std::filesystem::path state_file() const { return data / "updater_win.json"; }
    nlohmann::json state() const;
    static nlohmann::json status(updater::UpdaterWin& updater) { return nlohmann::json::parse(updater.statusJson()); }
    std::vector<std::string> warnings();

    TempDir dir;
    std::filesystem::path data = dir.path() / "data";
    UpdateSigner signer;
    ReleaseServer server;
    std::atomic<std::int64_t> seconds{0};  // the fake clock: seconds since the rig was made
    static constexpr std::int64_t kEpoch = 1'800'000'000;
    // Called by the sleeper with the new fake time after each simulated second. The sleeper
    // holds still (until teardown) once the time has reached `horizon`, at once by default,
    // so the automatic check never runs unless a test moves the horizon.
    std::function<void(std::int64_t)> on_second;
    std::int64_t horizon = 0;
    std::promise<void> horizon_reached;
    std::function<bool(const std::filesystem::path&, const std::vector<std::string>&, std::string&)> start_installer;

private:
    std::mutex mutex_;
    std::vector<std::string> warnings_;
};

}  // namespace vantri::test

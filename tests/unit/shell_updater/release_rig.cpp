/*
 * Answers manifest and installer requests from fields the tests set, and builds a real UpdaterWin
 * on callbacks into the rig for time, sleep, launching and warnings. A test publishes content,
 * calls make, then drives the updater and reads its outcome, state file or warnings. Requests and
 * tests share the served fields, so both sides take mutex_. The updater's callbacks hold a pointer
 * to the rig, which has to outlive it.
 */
#include "release_rig.h"

#include "shell/platform/detached_process.h"
#include "core/sha256.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantri::test {

ReleaseServer::ReleaseServer() = default;

void ReleaseServer::routes(httplib::Server& server) {
    server.Get("/manifest.json", [this](const httplib::Request&, httplib::Response& res) {
        std::function<void()> hook;
        {
            // The hook is copied out and run with the mutex free, because a hook that calls
            // set_manifest would otherwise deadlock on it. The second lock comes after the hook,
            // so the answer carries whatever the hook published.
            std::lock_guard guard(mutex_);
            hook = hook_;
        }
        if (hook) hook();
        std::lock_guard guard(mutex_);
        res.status = manifest_status_;
        if (manifest_status_ == 200) res.set_content(manifest_, "application/json");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/manifest.json"); });
    server.Get("/setup", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard guard(mutex_);
        res.set_content(installer_, "application/octet-stream");
    });
    server.Get("/setup-chunked", [this](const httplib::Request&, httplib::Response& res) {
        // The content provider runs after this handler has returned, so it carries its own copy
        // and set_installer can replace installer_ during a transfer.
        std::string bytes;
        {
            std::lock_guard guard(mutex_);
            bytes = installer_;
        }
        res.set_chunked_content_provider("application/octet-stream",
                                         [bytes](std::size_t offset, httplib::DataSink& sink) {
                                             // An installer of 7000 bytes goes out as 3000, 3000
                                             // and 1000, and the last piece also calls done. An
                                             // empty one writes nothing and is done at once.
                                             const std::size_t n = std::min<std::size_t>(3000, bytes.size() - offset);
                                             if (n > 0) sink.write(bytes.data() + offset, n);
                                             if (offset + n >= bytes.size()) sink.done();
                                             return true;
                                         });
    });
    server.Get("/setup-endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            // The pace of a slow line, so the partial file stays small.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::string piece(1024, 'x');
            return sink.write(piece.data(), piece.size());
        });
    });
}

void ReleaseServer::set_manifest(const std::string& text) {
    std::lock_guard guard(mutex_);
    manifest_ = text;
    // Publishing also clears an earlier error status, so a test that wants an error sets the
    // status after the text.
    manifest_status_ = 200;
}

void ReleaseServer::set_manifest_status(int status) {
    std::lock_guard guard(mutex_);
    manifest_status_ = status;
}

void ReleaseServer::set_installer(const std::string& bytes) {
    std::lock_guard guard(mutex_);
    installer_ = bytes;
}

void ReleaseServer::on_manifest_request(std::function<void()> hook) {
    std::lock_guard guard(mutex_);
    hook_ = std::move(hook);
}

nlohmann::json shell_manifest(const std::string& version, std::int64_t build, const std::string& setup_url,
                              const std::string& installer) {
    return {{"channel", "stable"},
            {"published_at", "2026-11-19T00:01:00Z"},
            {"platforms",
             {{"windows",
               {{"version", version},
                {"build", build},
                {"artifacts",
                 {{"setup",
                   {{"url", setup_url}, {"sha256", sha256_hex(sha256(installer))}, {"size", installer.size()}}}}}}}}}};
}

Outcome check(updater::UpdaterWin& updater) {
    return outcome_of([&](const updater::Completion& done) { updater.checkNow(done); });
}

Outcome outcome_of(const std::function<void(const updater::Completion&)>& operation) {
    Outcome outcome{"<none>", ""};
    int calls = 0;
    operation([&](const std::string& code, const std::string& detail) {
        outcome = {code, detail};
        ++calls;
    });
    EXPECT_EQ(calls, 1) << "a completion runs exactly once";
    return outcome;
}

updater::Completion PendingOutcome::completion() const {
    // Capturing the shared pointer by value lets the completion outlive its PendingOutcome. A
    // second call would throw, since a promise takes one value.
    return [promise = promise](const std::string& code, const std::string& detail) {
        promise->set_value({code, detail});
    };
}

UpdaterRig::UpdaterRig() {
    start_installer = [](const std::filesystem::path&, const std::vector<std::string>&, std::string& error) {
        error = "no installer in this test";
        return false;
    };
}

std::unique_ptr<updater::UpdaterWin> UpdaterRig::make(const std::string& manifest_url) {
    updater::UpdaterEnvironment env;
    env.data_dir = data;
    env.public_key = signer.public_key_base64();
    env.now = [this] { return kEpoch + seconds.load(); };
    env.sleep_second = [this](const std::atomic<bool>& stop) {
        // With horizon 3, three calls return at seconds 1, 2 and 3, and the fourth blocks until
        // stop is set and notified. Horizon 0 blocks the first call.
        if (seconds >= horizon) {
            stop.wait(false);
            return;
        }
        const std::int64_t now = ++seconds;
        // on_second runs before the promise is fulfilled, so whoever waits on horizon_reached sees
        // the effects of the last second.
        if (on_second) on_second(now);
        if (now == horizon) horizon_reached.set_value();
    };
    env.start_installer = [this](const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::string& error) { return start_installer(program, arguments, error); };
    env.warn = [this](const std::string& line) {
        std::lock_guard guard(mutex_);
        warnings_.push_back(line);
    };
    auto updater = std::make_unique<updater::UpdaterWin>(std::move(env));
    updater->start(manifest_url, "stable");
    return updater;
}

nlohmann::json UpdaterRig::state() const { return nlohmann::json::parse(read_file(state_file())); }

std::vector<std::string> UpdaterRig::warnings() {
    std::lock_guard guard(mutex_);
    return warnings_;
}

}  // namespace vantri::test

/*
 * Runs the updater's check against a local HTTP server and compares the outcome with what the
 * check recorded. The rig signs and publishes a manifest, make() builds an updater for its
 * address, and check() returns a code with a detail; the status and the state file then show the
 * decision, the failure count and the time of the check. Time is the rig's fake clock, moved
 * through rig.seconds from kEpoch. A manifest has to be published before the check that is to read
 * it.
 */
#include "release_rig.h"
#include "support/files.h"
#include "support/served_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

namespace vantri::test {
namespace {

using nlohmann::json;
using updater::Completion;
using updater::UpdaterWin;

// The build the updater counts as its own, beside version 1.0.2: the same version with this build
// is no update, with one more it is.
constexpr std::int64_t kOwnBuild = 202611190000;

TEST(ShellUpdateCheck, FreshStateOffersANewerBuildAndKeepsTenSortedKeys) {
    UpdaterRig rig;
    rig.publish(shell_manifest("1.0.2", kOwnBuild + 1, rig.server.url("/setup"), "installer"));
    auto updater = rig.make();
    EXPECT_EQ(check(*updater), (Outcome{"UPDATE_AVAILABLE", "1.0.2"}));

    const std::string text = read_file(rig.state_file());
    const json state = json::parse(text);
    std::vector<std::string> keys;
    // The parsed object hands out its members sorted by key, so the expected list has to be
    // alphabetical and a new key belongs at its sorted place.
    for (const auto& [key, value] : state.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"auto_check", "channel", "enabled", "install_id", "last_check_epoch",
                                              "pending_local_path", "pending_size", "prefetch", "skip_until_epoch",
                                              "skipped_version"}));
    // Looks at the raw text because indentation is lost in parsing: one member to a line, two
    // spaces in.
    EXPECT_NE(text.find("\n  \"auto_check\": true,\n"), std::string::npos) << text;
    // The form of a random UUID: version digit 4, and 8, 9, a or b at the head of the fourth
    // group.
    EXPECT_TRUE(std::regex_match(state["install_id"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << state["install_id"];
    // The fake clock has not been moved, so the check is recorded at the epoch itself.
    EXPECT_EQ(state["last_check_epoch"], UpdaterRig::kEpoch);
    const json status = UpdaterRig::status(*updater);
    EXPECT_EQ(status["manifest_build"], kOwnBuild + 1);
    // A member added to the status or taken from it changes this count.
    EXPECT_EQ(status.size(), 17u);

    // The same version at the updater's own build withdraws the earlier offer: the manifest
    // version is emptied and the download state goes to IDLE.
    rig.publish(shell_manifest("1.0.2", kOwnBuild, rig.server.url("/setup"), "installer"));
    EXPECT_EQ(check(*updater), (Outcome{"NO_UPDATE", ""}));
    EXPECT_EQ(UpdaterRig::status(*updater)["manifest_version"], "");
    EXPECT_EQ(UpdaterRig::status(*updater)["download_state"], "IDLE");
}

TEST(ShellUpdateCheck, ComparesVersionsAsNumbersThenBuilds) {
    struct Case {
        std::string version;
        std::int64_t build;
        Outcome outcome;
        // A version that cannot be read counts as a failed check; one that is merely not newer
        // does not.
        int failures;
    };
    // 1.0.10 beats 1.0.2 since 10 > 2, though as text it would sort lower, and its build 1 does
    // not matter. The build decides between equal versions: 1.0.1 stays older even with a higher
    // build. "1.1" and "v1.0.3" are refused, not completed or trimmed.
    const Case cases[] = {
        {"1.0.10", 1, {"UPDATE_AVAILABLE", "1.0.10"}, 0},
        {"1.0.1", kOwnBuild + 5, {"NO_UPDATE", ""}, 0},
        {"1.0.2", kOwnBuild - 1, {"NO_UPDATE", ""}, 0},
        {"1.1", kOwnBuild + 1, {"MANIFEST_INVALID", "MANIFEST_VERSION_INVALID"}, 1},
        {"v1.0.3", kOwnBuild + 1, {"MANIFEST_INVALID", "MANIFEST_VERSION_INVALID"}, 1},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, so that the failure count starts from 0.
        UpdaterRig rig;
        rig.publish(shell_manifest(c.version, c.build, rig.server.url("/setup"), "installer"));
        auto updater = rig.make();
        EXPECT_EQ(check(*updater), c.outcome) << c.version;
        EXPECT_EQ(UpdaterRig::status(*updater)["consecutive_failures"], c.failures) << c.version;
    }
}

TEST(ShellUpdateCheck, CountsFailuresAndLeavesTheDecisionAlone) {
    UpdaterRig rig;
    json manifest = shell_manifest("1.0.3", kOwnBuild + 1, rig.server.url("/setup"), "installer");
    rig.publish(manifest);
    auto updater = rig.make();
    // The cases below check that this decision outlives their failures, so without it they would
    // prove nothing.
    ASSERT_EQ(check(*updater).code, "UPDATE_AVAILABLE");

    struct Case {
        const char* name;
        std::function<void()> publish;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a changed unread member",
         [&] {
             // Changed after signing: the signature covers the whole manifest, also a member the
             // updater does not read.
             json tampered = rig.signer.sign(manifest);
             tampered["published_at"] = "2026-11-20T00:00:00Z";
             rig.server.set_manifest(tampered.dump());
         },
         {"SIGNATURE_INVALID", ""}},
        {"status 404", [&] { rig.server.set_manifest_status(404); }, {"FETCH_FAILED", "HTTP_ERROR:HTTP 404"}},
        {"not JSON", [&] { rig.server.set_manifest("{\"channel\":"); }, {"MANIFEST_PARSE_ERROR", "*"}},
        {"no windows release",
         [&] {
             // Signed again after the change, so the check gets past the signature and fails on
             // the missing release itself.
             json broken = manifest;
             broken["platforms"]["windows"] = json::array();
             rig.publish(broken);
         },
         {"MANIFEST_INVALID", "PLATFORM_WINDOWS_MISSING"}},
    };
    int failures = 0;
    for (const Case& c : cases) {
        // The clock moves on before each failure; otherwise the unchanged check time expected
        // below could not be told from a newly recorded one.
        rig.seconds += 100;
        c.publish();
        Outcome outcome = check(*updater);
        // The rest of the detail is the JSON parser's own wording, so just its "parse error" is
        // looked for, and the star then lets the outcomes compare equal.
        if (c.outcome.detail == "*") {
            EXPECT_NE(outcome.detail.find("parse error"), std::string::npos) << outcome.detail;
            outcome.detail = "*";
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        const json status = UpdaterRig::status(*updater);
        // One updater serves all the cases, so the count climbs from 1 to 4.
        EXPECT_EQ(status["consecutive_failures"], ++failures) << c.name;
        EXPECT_EQ(status["manifest_version"], "1.0.3") << c.name;
        EXPECT_EQ(status["last_check_epoch"], UpdaterRig::kEpoch) << c.name;
    }
    // Of the four failures the bad signature alone leaves a warning in the log.
    const auto warnings = rig.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "更新验签：Ed25519 签名不匹配");

    rig.publish(manifest);
    // One successful check sets the count from 4 back to 0.
    EXPECT_EQ(check(*updater).code, "UPDATE_AVAILABLE");
    EXPECT_EQ(UpdaterRig::status(*updater)["consecutive_failures"], 0);
}

TEST(ShellUpdateCheck, AFetchThatGetsNoStatusNamesItsCause) {
    // A server that reads each request whole and closes the connection unanswered. Closing
    // before the request is read would race the client's write: it could then fail writing
    // rather than reading.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one at bind; getsockname then reads it back for
    // the second case.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::thread closer([listener] {
        for (int connection; (connection = ::accept(listener, nullptr, nullptr)) >= 0;) {
            std::string request;
            char buffer[1024];
            // Reads on until the blank line that ends a request's header. The search runs over all
            // bytes so far, so a marker split between two reads is still found; a client that
            // closes early ends the loop too.
            for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                            (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
                request.append(buffer, static_cast<size_t>(n));
            }
            ::close(connection);
        }
    });

    // Both fail without an HTTP status, hence the 0, but at different stages: at the free port
    // nothing accepts the connection, while the listener accepts it and ends it without a reply.
    const struct {
        int port;
        const char* detail;
    } cases[] = {
        {free_loopback_port(), "HTTP_ERROR:HTTP 0 (Connection)"},
        {ntohs(address.sin_port), "HTTP_ERROR:HTTP 0 (Read)"},
    };
    for (const auto& c : cases) {
        UpdaterRig rig;
        auto updater = rig.make("http://127.0.0.1:" + std::to_string(c.port) + "/manifest.json");
        EXPECT_EQ(check(*updater), (Outcome{"FETCH_FAILED", c.detail}));
        EXPECT_EQ(UpdaterRig::status(*updater)["consecutive_failures"], 1) << c.detail;
    }
    ::shutdown(listener, SHUT_RDWR);  // ends the closer's accept
    // The thread is joined before the descriptor is closed, so it cannot call accept on a number
    // that has been closed or given to something else.
    closer.join();
    ::close(listener);
}

// The automatic check and the user's, asked for together, fetch one after the other: the
// first request is held at the server until a second one arrives beside it, or for a few
// seconds when none does, since the second check waits for the first.
TEST(ShellUpdateCheck, TwoChecksAskedForTogetherFetchOneAfterTheOther) {
    UpdaterRig rig;
    rig.publish(shell_manifest("1.0.3", kOwnBuild + 1, rig.server.url("/setup"), "installer"));
    auto updater = rig.make();
    std::mutex mutex;
    std::condition_variable changed;
    int requests = 0, in_flight = 0, most_at_once = 0;
    // The count of requests held at once is taken under the mutex. Overlapping fetches would bring
    // in_flight to 2, and most_at_once keeps that peak after both have left.
    rig.server.on_manifest_request([&] {
        std::unique_lock lock(mutex);
        const bool first = ++requests == 1;
        most_at_once = std::max(most_at_once, ++in_flight);
        // Wakes the test waiting for the first request as well as a first request waiting for
        // company.
        changed.notify_all();
        // The wait releases the mutex, without which a second request could not enter and be
        // counted.
        if (first) changed.wait_for(lock, std::chrono::seconds(3), [&] { return in_flight > 1; });
        --in_flight;
    });
    Outcome outcomes[2];
    std::thread automatic([&] { outcomes[0] = check(*updater); });
    {
        std::unique_lock lock(mutex);
        // The second check starts once the first one's request has reached the server, so the two
        // surely overlap. No other check runs yet, so the count cannot pass 1 before this is seen.
        changed.wait(lock, [&] { return requests == 1; });
    }
    std::thread users([&] { outcomes[1] = check(*updater); });
    automatic.join();
    users.join();
    // The handler refers to this test's locals, which are destroyed before the rig, so it is taken
    // off first.
    rig.server.on_manifest_request({});
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(most_at_once, 1);
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome, (Outcome{"UPDATE_AVAILABLE", "1.0.3"}));
}

TEST(ShellUpdateCheck, FollowsARedirectToTheManifest) {
    UpdaterRig rig;
    rig.publish(shell_manifest("1.0.3", kOwnBuild + 1, rig.server.url("/setup"), "installer"));
    // The updater is given another path than the manifest's own, and the check has to end in the
    // same offer as a direct one.
    auto updater = rig.make(rig.server.url("/moved"));
    EXPECT_EQ(check(*updater), (Outcome{"UPDATE_AVAILABLE", "1.0.3"}));
}

TEST(ShellUpdateCheck, AnotherChannelIsNoUpdateAndRecordsNothing) {
    UpdaterRig rig;
    json manifest = shell_manifest("1.0.3", kOwnBuild + 1, rig.server.url("/setup"), "installer");
    manifest["channel"] = "beta";
    rig.publish(manifest);
    auto updater = rig.make();
    // Moves the clock off the epoch, so that a recorded check would show a time of its own.
    rig.seconds += 500;
    EXPECT_EQ(check(*updater), (Outcome{"NO_UPDATE", "channel mismatch"}));
    const json status = UpdaterRig::status(*updater);
    // Nothing is recorded: the check time stays 0 and the download state empty, where an ordinary
    // NO_UPDATE leaves IDLE.
    EXPECT_EQ(status["last_check_epoch"], 0);
    EXPECT_EQ(status["consecutive_failures"], 0);
    EXPECT_EQ(status["download_state"], "");
}

TEST(ShellUpdateCheck, WithoutAManifestUrlNothingIsConfigured) {
    UpdaterRig rig;
    auto updater = rig.make("");
    EXPECT_EQ(check(*updater), (Outcome{"UPDATE_UNAVAILABLE", "未配置清单地址"}));
    // The check ends before it writes a state file, and it does not count as a failure.
    EXPECT_FALSE(std::filesystem::exists(rig.state_file()));
    EXPECT_EQ(UpdaterRig::status(*updater)["consecutive_failures"], 0);
}

TEST(ShellUpdateCheck, RolloutPlacesEachInstallationAndMandatoryOverridesIt) {
    // The bucket of "x" for build 7 is 85.
    struct Case {
        int percent;
        bool mandatory;
        std::string code;
    };
    // An installation is offered the release when its bucket is below the percent: 85 < 85 fails,
    // 85 < 86 holds. A mandatory release at 1 percent is offered all the same.
    const Case cases[] = {{85, false, "NO_UPDATE"}, {86, false, "UPDATE_AVAILABLE"}, {1, true, "UPDATE_AVAILABLE"}};
    for (const Case& c : cases) {
        UpdaterRig rig;
        // The bucket depends on the installation's id, so a fixed one is written before the
        // updater is made; a random id would make the result vary.
        write_file(rig.state_file(), R"({"install_id": "x"})");
        json manifest = shell_manifest("1.0.3", 7, rig.server.url("/setup"), "installer");
        manifest["platforms"]["windows"]["rollout_percent"] = c.percent;
        manifest["platforms"]["windows"]["mandatory"] = c.mandatory;
        manifest["platforms"]["windows"]["mandatory_reason"] = "SECURITY";
        rig.publish(manifest);
        auto updater = rig.make();
        EXPECT_EQ(check(*updater).code, c.code) << c.percent;
        EXPECT_EQ(UpdaterRig::status(*updater)["mandatory"], c.code == "UPDATE_AVAILABLE" && c.mandatory);
        // The id from the file has to survive the check, or the installation would land in another
        // bucket next time.
        EXPECT_EQ(rig.state()["install_id"], "x");
    }
}

TEST(ShellUpdateCheck, ASkipHidesTheReleaseUntilItEnds) {
    UpdaterRig rig;
    const std::int64_t until = UpdaterRig::kEpoch + 1000;
    // The state also holds a finished download, to show that a check which hides the release drops
    // the path and size but keeps the skip.
    write_file(rig.state_file(), json{{"skipped_version", "1.0.3"},
                                      {"skip_until_epoch", until},
                                      {"pending_local_path", "/somewhere/setup"},
                                      {"pending_size", 9}}
                                     .dump());
    rig.publish(shell_manifest("1.0.3", kOwnBuild + 1, rig.server.url("/setup"), "installer"));
    auto updater = rig.make();
    EXPECT_EQ(check(*updater), (Outcome{"NO_UPDATE", ""}));
    EXPECT_EQ(rig.state()["pending_local_path"], "");
    EXPECT_EQ(rig.state()["pending_size"], 0);
    EXPECT_EQ(rig.state()["skipped_version"], "1.0.3");

    // The clock now stands exactly at the skip's end, which no longer belongs to the skip, so the
    // same manifest is offered.
    rig.seconds = 1000;
    EXPECT_EQ(check(*updater), (Outcome{"UPDATE_AVAILABLE", "1.0.3"}));
}

}  // namespace
}  // namespace vantri::test

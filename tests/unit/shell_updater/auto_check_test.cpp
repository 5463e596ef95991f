#include "release_rig.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace vantri::test {
namespace {

using nlohmann::json;
using updater::Completion;

// Runs the automatic check on the fake clock up to `horizon` and returns the fake times
// at which it fetched the manifest; `answer` picks the reply to each request by its index,
// `on_second` acts on the updater as the fake time passes.
std::vector<std::int64_t> checks_until(
    UpdaterRig& rig, std::int64_t horizon, const std::function<void(std::size_t)>& answer,
    const std::function<void(std::int64_t, updater::UpdaterWin&)>& on_second = {}) {
    std::mutex mutex;
    std::vector<std::int64_t> times;
    rig.server.on_manifest_request([&] {
        std::lock_guard guard(mutex);
        answer(times.size());
        times.push_back(rig.seconds.load());
    });
    rig.horizon = horizon;
    auto updater = rig.make("");
    if (on_second) rig.on_second = [&](std::int64_t now) { on_second(now, *updater); };
    updater->start(rig.server.url("/manifest.json"), "stable");
    rig.horizon_reached.get_future().get();
    updater.reset();  // teardown ends the waiting thread
    rig.server.on_manifest_request({});
    return times;
}

TEST(ShellAutoCheck, BacksOffAfterFailuresAndWaitsADayAfterADecision) {
    UpdaterRig rig;
    const std::string current = rig.signer.sign(shell_manifest("1.0.2", 202611190000, "http://x/s", "i")).dump();
    const std::int64_t horizon = 30 + 60 + 600 + 3600 + 3600 + 90000 + 1;
    const auto times = checks_until(rig, horizon, [&](std::size_t index) {
        if (index < 4) {
            rig.server.set_manifest_status(503);
        } else {
            rig.server.set_manifest(current);
        }
    });
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(std::vector<std::int64_t>(times.begin(), times.begin() + 5),
              (std::vector<std::int64_t>{30, 90, 690, 4290, 7890}));
    const std::int64_t day_wait = times[5] - times[4];
    EXPECT_TRUE(day_wait == 22 * 3600 || day_wait == 23 * 3600 || day_wait == 24 * 3600 || day_wait == 25 * 3600)
        << day_wait;
}

TEST(ShellAutoCheck, WhileSwitchedOffItLooksEveryMinute) {
    UpdaterRig rig;
    write_file(rig.state_file(), R"({"auto_check": false})");
    rig.publish(shell_manifest("1.0.2", 202611190000, "http://x/s", "i"));
    // Looks at 30, 90 and 150 s; switched on at 100 s, so the look at 150 s checks.
    const auto times = checks_until(
        rig, 200, [](std::size_t) {},
        [](std::int64_t now, updater::UpdaterWin& updater) {
            if (now == 100) updater.setOptions(true, true, {});
        });
    EXPECT_EQ(times, (std::vector<std::int64_t>{150}));
}

}  // namespace
}  // namespace vantri::test

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_reloads.h"

namespace vantri::shell {
namespace {

using Answer = PageReloads::Answer;

// What the window did before the page's process ended, each step at its second.
struct Step {
    enum { Reload, Loaded } what;
    int second;
};

// Loading again helps once; an end while a reload is under way, or within a minute of the
// last reload's completion, is said instead. A load that was no reload (the first one,
// the page's own navigation) moves nothing.
TEST(PageReloads, AnEndDuringOrSoonAfterTheLastReloadIsSaidInsteadOfLoadingAgain) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        int end_second;
        Answer answer;
    } cases[] = {
        {"first end after the first load", {{Step::Loaded, 0}}, 5, Answer::LoadAgain},
        {"nothing loaded yet", {}, 5, Answer::LoadAgain},
        {"reload under way", {{Step::Loaded, 0}, {Step::Reload, 5}}, 6, Answer::EndedDuringReload},
        {"reload under way long", {{Step::Reload, 5}}, 500, Answer::EndedDuringReload},
        {"a second after the reload", {{Step::Reload, 5}, {Step::Loaded, 6}}, 7, Answer::EndedSoonAfterReload},
        {"just within the minute", {{Step::Reload, 5}, {Step::Loaded, 6}}, 65, Answer::EndedSoonAfterReload},
        {"a minute after the reload", {{Step::Reload, 5}, {Step::Loaded, 6}}, 66, Answer::LoadAgain},
        {"the page's own load since", {{Step::Reload, 5}, {Step::Loaded, 6}, {Step::Loaded, 50}}, 70,
         Answer::LoadAgain},
        {"the later of two reloads",
         {{Step::Reload, 5}, {Step::Loaded, 6}, {Step::Reload, 200}, {Step::Loaded, 230}},
         240, Answer::EndedSoonAfterReload},
        {"the user's reload under way after a notice", {{Step::Reload, 5}, {Step::Loaded, 6}, {Step::Reload, 300}},
         301, Answer::EndedDuringReload},
    };
    const auto start = PageReloads::Clock::time_point{} + std::chrono::hours(1);
    for (const auto& c : cases) {
        PageReloads reloads;
        for (const auto& step : c.steps) {
            if (step.what == Step::Reload) reloads.reload_started();
            else reloads.load_completed(start + std::chrono::seconds(step.second));
        }
        EXPECT_EQ(reloads.on_end(start + std::chrono::seconds(c.end_second)), c.answer) << c.name;
    }
}

}  // namespace
}  // namespace vantri::shell

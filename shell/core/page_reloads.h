// When the page's process ends, whether the window loads the page again or says in its
// place that the page stopped. Loading again helps a page whose process ended once; one
// whose process ends while a reload of it is still under way, or soon after such a reload
// completed, would be loaded for ever (each load signing in again, the window flashing,
// no words), so that end is said with the 重新载入 button instead. Both shells tell this
// record each reload they start (their own or the user's) and each load that completes,
// and ask it at each end of the page's process; the times come from the caller.
#pragma once

#include <chrono>
#include <optional>

namespace vantri::shell {

class PageReloads {
public:
    using Clock = std::chrono::steady_clock;

    // An end within this time of the last reload's completion counts as soon after it.
    static constexpr std::chrono::seconds kSoonAfterReload{60};

    enum class Answer {
        LoadAgain,
        EndedDuringReload,     // the last reload has not completed
        EndedSoonAfterReload,  // it completed less than kSoonAfterReload ago
    };

    void reload_started();
    // Any load that completed successfully; only the completion of a reload under way counts.
    void load_completed(Clock::time_point now);
    Answer on_end(Clock::time_point now) const;

private:
    bool reload_under_way_ = false;
    std::optional<Clock::time_point> last_reload_completed_;
};

// What the shell writes to standard error after "页面进程意外结束" for an answer.
const char* page_end_words(PageReloads::Answer answer);

}  // namespace vantri::shell

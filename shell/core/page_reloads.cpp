/*
 * Decides from two facts, whether a reload is under way and when the last one completed, what an
 * end of the page's process leads to, and gives the words for it.
 */
#include "page_reloads.h"

namespace vantri::shell {

void PageReloads::reload_started() {
    reload_under_way_ = true;
}

void PageReloads::load_completed(Clock::time_point now) {
    if (!reload_under_way_) return;
    reload_under_way_ = false;
    last_reload_completed_ = now;
}

// Changes nothing here: a caller that acts on LoadAgain has to report that load through
// reload_started itself.
PageReloads::Answer PageReloads::on_end(Clock::time_point now) const {
    if (reload_under_way_) return Answer::EndedDuringReload;
    // The bound is exclusive: an end 59 s after the completion is soon, one at exactly 60 s loads
    // again.
    if (last_reload_completed_ && now - *last_reload_completed_ < kSoonAfterReload) return Answer::EndedSoonAfterReload;
    return Answer::LoadAgain;
}

const char* page_end_words(PageReloads::Answer answer) {
    switch (answer) {
        case PageReloads::Answer::LoadAgain:
            return "，重新载入页面。";
        case PageReloads::Answer::EndedDuringReload:
            return "，重新载入后仍未完成。";
        case PageReloads::Answer::EndedSoonAfterReload:
            return "，重新载入后不久又结束了。";
    }
    return "。";
}

}  // namespace vantri::shell

// The paper of the page's print view, read from its "@page { size: …; margin: … }" rule,
// since the web view's print ignores that rule and the page setup must carry it.
#pragma once

#include <optional>
#include <string_view>

namespace vantri::shell {

struct PageRule {
    double width_mm = 0;
    double height_mm = 0;
    double margin_mm = 0;  // the same on all four sides
    bool has_size = false;
    bool has_margin = false;
};

// The last "@page" block of the style text that gives a size or a margin. Sizes are two
// lengths (mm, cm, in, pt, px) or a paper name (A3, A4, A5, letter, legal) with an
// optional "portrait"/"landscape"; the margin is its first length. Nothing when no such
// block is found.
std::optional<PageRule> find_page_rule(std::string_view style_text);

}  // namespace vantri::shell

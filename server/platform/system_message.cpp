/*
 * Turns a raw message into a fragment that reads well inside another text, as a chain of passes
 * where each relies on the one before. Resolved inserts leave blanks, and dropping those beside
 * marks is what makes a bracket pair count as empty. For example "%1: bad file (%2)" becomes ":
 * bad file ( )", then ":bad file ()", then ":bad file " and at last "bad file". The text is
 * handled as UTF-8 bytes, with the marks compared as whole byte strings.
 */
#include "platform/system_message.h"

#include <span>

namespace vantri::platform {

namespace {

using Marks = std::span<const std::string_view>;

// The marks are strings, not characters, because the full-width ones take three bytes each in
// UTF-8.
constexpr std::string_view kClosing[] = {",", ".", ";", ":", "!", "?", ")", "]", "}", "，", "。",
                            "；", "：", "！", "？", "、", "）", "】", "》", "」", "』"};
// The colon stands here and among the closing marks, so it loses the spaces on both sides: "a : b"
// becomes "a:b".
constexpr std::string_view kOpening[] = {"(", "[", "{", "（", "【", "《", "「", "『", ":", "："};
constexpr std::string_view kEmptyPairs[] = {"()", "[]", "{}", "（）", "【】", "《》", "「」", "『』", "\"\"", "''"};
// Closing brackets are stripped only at the start and opening ones only at the end, where they can
// have no partner. Sentence-ending marks are in neither list, so a final full stop survives.
constexpr std::string_view kStripAtStart[] = {" ", "\t", ",", "，", ";", "；", ":", "：", "、",
                                 ")", "）", "]", "】", "}", "》", "」", "』"};
constexpr std::string_view kStripAtEnd[] = {" ", "\t", ",", "，", ";", "；", ":", "：", "、",
                               "(", "（", "[", "【", "{", "《", "「", "『"};
constexpr std::string_view kBeforeEnd[] = {":", "：", ",", "，", ";", "；", "、"};
constexpr std::string_view kSentenceEnd[] = {".", "。", "!", "！", "?", "？"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool starts_with_any(std::string_view text, Marks marks) {
    for (std::string_view mark : marks) {
        if (text.starts_with(mark)) return true;
    }
    return false;
}

bool ends_with_any(std::string_view text, Marks marks) {
    for (std::string_view mark : marks) {
        if (text.ends_with(mark)) return true;
    }
    return false;
}

std::string resolve_inserts(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next >= '0' && next <= '9') {
            // All digits belong to one marker, so "%12" gives a single space.
            out += ' ';
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
        } else if (next == 'n' || next == 'N' || next == 'r' || next == 'R' || next == 't' || next == 'T') {
            out += ' ';
            ++i;
        } else {
            // Only the percent sign is written; the character after it takes its own turn in the
            // loop.
            out += '%';
        }
    }
    return out;
}

std::string collapse_blanks(std::string_view text) {
    std::string out;
    // A blank run is only noted here and written as one space once another character follows, so
    // runs at either end vanish.
    bool pending = false;
    for (char c : text) {
        if (is_blank(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

std::string drop_spaces_beside_marks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Relies on blanks having been collapsed to single spaces. For a space at the very end,
        // substr gives an empty view, which no mark matches.
        if (text[i] == ' ' && (starts_with_any(text.substr(i + 1), kClosing) || ends_with_any(out, kOpening))) continue;
        out += text[i];
    }
    return out;
}

// Removes every occurrence of `what` that `keep_next` allows (the text after it is
// given), searching on from each removal; true when anything went.
template <typename Condition>
bool remove_each(std::string& text, std::string_view what, Condition keep_next) {
    bool removed = false;
    std::size_t at = text.find(what);
    while (at != std::string::npos) {
        if (keep_next(std::string_view(text).substr(at + what.size()))) {
            text.erase(at, what.size());
            removed = true;
        } else {
            ++at;
        }
        // The search never steps back, so a match formed across the gap by a removal is left for
        // the caller's next round.
        at = text.find(what, at);
    }
    return removed;
}

void remove_empty_pairs(std::string& text) {
    // Nested pairs need repeated rounds: "(())" loses its inner pair in the first and the outer
    // one in the second. Each removal shortens the text, so the loop ends.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view pair : kEmptyPairs) removed |= remove_each(text, pair, [](std::string_view) { return true; });
    }
}

void strip_ends(std::string& text) {
    // Removing one mark can expose another that was already tried: ") , x" loses the bracket in
    // the first round, the space and comma in the second, and the last space in the third.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view mark : kStripAtStart) {
            if (text.starts_with(mark)) {
                text.erase(0, mark.size());
                removed = true;
            }
        }
        for (std::string_view mark : kStripAtEnd) {
            if (text.ends_with(mark)) {
                text.erase(text.size() - mark.size());
                removed = true;
            }
        }
    }
}

void drop_separators_before_end(std::string& text) {
    // Repeated because separators can stack: "failed:,." first loses the comma, and only then does
    // the colon stand directly before the full stop.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view separator : kBeforeEnd) {
            for (std::string_view end : kSentenceEnd) {
                removed |= remove_each(text, separator, [end](std::string_view after) { return after.starts_with(end); });
            }
        }
    }
}

bool only_sentence_ends(std::string_view text) {
    while (!text.empty()) {
        bool matched = false;
        for (std::string_view mark : kSentenceEnd) {
            if (text.starts_with(mark)) {
                text.remove_prefix(mark.size());
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    return true;
}

}  // namespace

std::string tidy_system_message(std::string_view text) {
    std::string tidy = drop_spaces_beside_marks(collapse_blanks(resolve_inserts(text)));
    remove_empty_pairs(tidy);
    strip_ends(tidy);
    drop_separators_before_end(tidy);
    // Removing a pair from the middle leaves two spaces, as "open () file" does, so blanks are
    // collapsed once more.
    tidy = collapse_blanks(tidy);
    return only_sentence_ends(tidy) ? std::string() : tidy;
}

}  // namespace vantri::platform

/*
 * Finds tags, attributes and text in XML held as one string by searching forward for literal text.
 * Elements are walked by starting the next search behind the last one found, and the text of a
 * found tag is what xml_attribute searches. collect_text_runs combines the pieces: phonetic runs
 * go first, then each t element is located, unescaped and decoded. Tags, attribute values and
 * trimmed texts are views into the caller's string, which has to outlive them; unescaped and
 * collected texts are new strings.
 */
#include "exchange/xml_scan.h"

#include "core/text/cell_escape.h"
#include "core/text/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace vantri {

namespace {

bool is_blank(char c) { return kXmlBlanks.find(c) != std::string_view::npos; }

// Gives -1 both for a character that is no digit and for a digit too large for the base: "a" is
// 10, which base 16 takes and base 10 refuses.
int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Appends what the entity body between "&" and ";" stands for; false when it is none of
// the predefined entities or character references.
bool append_entity(std::string& out, std::string_view body) {
    static constexpr struct {
        std::string_view name;
        char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& e : kNamed) {
        if (body == e.name) {
            out += e.c;
            return true;
        }
    }
    if (body.size() < 2 || body[0] != '#') return false;
    std::string_view digits = body.substr(1);
    int base = 10;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty()) return false;
    // The product is taken only while cp is at most 0x10FFFF, so it peaks at 0x10FFFF * 16 + 15 =
    // 17,825,791, far inside 32 bits.
    std::uint32_t cp = 0;
    for (const char c : digits) {
        const int v = digit_value(c, base);
        if (v < 0) return false;
        // Past U+10FFFF stays past it without overflowing.
        cp = cp > 0x10FFFF ? cp : cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(v);
    }
    append_utf8(out, cp);
    return true;
}

}  // namespace

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
    // Without this check the unsigned text.size() - from below would wrap to a huge length.
    if (from > text.size()) return std::string_view::npos;
#if defined(__GLIBC__)
    const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
#else
    return text.find(needle, from);  // C libraries without memmem (Windows)
#endif
}

XmlTag find_xml_tag(std::string_view text, std::size_t from, std::string_view name) {
    XmlTag tag;
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::size_t after = at + 1 + name.size();
        // A name that runs up to the end of the text has no delimiter behind it and is no match;
        // the check also keeps text[after] in range.
        if (after >= text.size() || text.compare(at + 1, name.size(), name) != 0) continue;
        const char c = text[after];
        if (!is_blank(c) && c != '/' && c != '>') continue;
        tag.begin = at;
        // Holds the quote character that is open, or 0: in <c r="a>b"> the first ">" is skipped,
        // and an apostrophe between double quotes closes nothing.
        char quote = 0;
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            const char k = text[i];
            if (quote != 0) {
                if (k == quote) quote = 0;
            } else if (k == '"' || k == '\'') {
                quote = k;
            } else if (k == '>') {
                tag.end = i;
                tag.self_closing = text[i - 1] == '/';
                tag.text = text.substr(at + 1, i - at - 1);
                break;
            }
        }
        // Returned even when no closing ">" was found, with end still npos, so callers test
        // terminated() before using end.
        return tag;
    }
    return tag;
}

std::string_view xml_attribute(std::string_view tag_text, std::string_view name) {
    for (std::size_t at = tag_text.find(name); at != std::string_view::npos; at = tag_text.find(name, at + 1)) {
        const std::size_t eq = at + name.size();
        // Rejects a hit inside a longer name: looking for s in c cs="1" s="4", the s of cs follows
        // a "c" and is passed over, and the next hit gives 4.
        if (at > 0 && !is_blank(tag_text[at - 1])) continue;
        if (eq + 1 >= tag_text.size() || tag_text[eq] != '=') continue;
        const char quote = tag_text[eq + 1];
        if (quote != '"' && quote != '\'') continue;
        const std::size_t close = tag_text.find(quote, eq + 2);
        if (close == std::string_view::npos) continue;
        return tag_text.substr(eq + 2, close - eq - 2);
    }
    return {};
}

std::string xml_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t amp = text.find('&', at);
        // A missing "&" is carried over as npos, so the one test below ends the loop for either
        // missing character.
        const std::size_t semicolon = amp == std::string_view::npos ? amp : text.find(';', amp + 1);
        if (semicolon == std::string_view::npos) break;
        out.append(text, at, amp - at);
        if (!append_entity(out, text.substr(amp + 1, semicolon - amp - 1))) {
            out.append(text, amp, semicolon + 1 - amp);
        }
        at = semicolon + 1;
    }
    out.append(text.substr(at));
    return out;
}

std::string strip_phonetic_runs(std::string_view text) {
    static constexpr std::string_view kOpen = "<rPh";
    static constexpr std::string_view kClose = "</rPh>";
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        // An opening that removing the last run has joined: its start is in what is kept
        // already (at most three bytes back), its rest where the text goes on.
        std::size_t kept_part = 0;
        // Tries the longest kept part first. In <r<rPh>x</rPh>Ph>y</rPh>z the first removal leaves
        // "<r" in out and "Ph>y" ahead, so k = 2 matches; out is cut back by 2 and only "z"
        // remains.
        for (std::size_t k = kOpen.size() - 1; k > 0 && kept_part == 0; --k) {
            if (out.size() >= k && std::string_view(out).substr(out.size() - k) == kOpen.substr(0, k) &&
                text.substr(at).starts_with(kOpen.substr(k))) {
                kept_part = k;
            }
        }
        const std::size_t open = kept_part > 0 ? at : text.find(kOpen, at);
        if (open == std::string_view::npos) break;
        const std::size_t open_end = kept_part > 0 ? at + kOpen.size() - kept_part : open + kOpen.size();
        const std::size_t close = text.find(kClose, open_end);
        // Leaving here before out is shortened keeps an unclosed opening whole, also one that
        // straddles out and the remaining text.
        if (close == std::string_view::npos) break;
        if (kept_part > 0) {
            out.resize(out.size() - kept_part);
        } else {
            out.append(text, at, open - at);
        }
        at = close + kClose.size();
    }
    out.append(text.substr(at));
    return out;
}

std::string collect_text_runs(std::string_view text) {
    // Most texts have no phonetic run: those are read where they are.
    const bool phonetic = text.find("<rPh") != std::string_view::npos;
    const std::string plain = phonetic ? strip_phonetic_runs(text) : std::string();
    // May point into plain, so plain has to stay alive and unchanged as long as s is used.
    const std::string_view s = phonetic ? std::string_view(plain) : text;
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const XmlTag t = find_xml_tag(s, at, "t");
        if (!t.found() || !t.terminated()) break;
        if (t.self_closing) {
            at = t.end + 1;
            continue;
        }
        const std::size_t close = s.find("</t>", t.end + 1);
        if (close == std::string_view::npos) break;
        // References are resolved before the "_xHHHH_" escapes, so a character that such an escape
        // yields is not read as XML again: "_x0026_lt;" ends as "&lt;", not "<".
        out += decode_cell_escapes(xml_unescape(s.substr(t.end + 1, close - t.end - 1)));
        at = close + 4;
    }
    return out;
}

std::string_view trim_blank(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kXmlBlanks);
    if (first == std::string_view::npos) return {};
    // A non-blank character exists here, so the backward search cannot fail: " a b " has first 1
    // and last 3, hence length 3.
    return text.substr(first, text.find_last_not_of(kXmlBlanks) - first + 1);
}

}  // namespace vantri

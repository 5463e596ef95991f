/*
 * Finds a paper size and margin in style text by plain searches rather than with a CSS parser.
 * Each block from "@page" to the next closing brace is split at semicolons into declarations and
 * at the first colon into name and value; both are cut into words, and the lengths are turned into
 * millimetres. A declaration that cannot be read is passed over, so the rest of its block still
 * counts. Nothing is kept between calls.
 */
#include "page_rule.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vantri::shell {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

std::vector<std::string> words(std::string_view value) {
    std::vector<std::string> out;
    std::string current;
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // word is built in it.
            if (!current.empty()) out.push_back(std::move(current)), current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// strtod stops where the unit begins, and the rest of the word must be a unit and nothing more:
// "72pt" gives 72 * 25.4 / 72 = 25.4 mm, and "96px" the same. A negative length, a word without a
// number and a bare number other than 0 give nothing.
std::optional<double> length_mm(const std::string& word) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || v < 0) return std::nullopt;
    const std::string unit = lower(end);
    if (unit == "mm") return v;
    if (unit == "cm") return v * 10;
    if (unit == "in") return v * 25.4;
    if (unit == "pt") return v * 25.4 / 72;
    if (unit == "px") return v * 25.4 / 96;
    if (unit.empty() && v == 0) return 0.0;
    return std::nullopt;
}

// Lengths are tried first, and a single one makes a square. Otherwise each word must be a known
// paper name or an orientation, in either order: "landscape A4" gives 297 by 210, while one
// unknown word refuses the whole value. An orientation without a paper name gives nothing.
std::optional<std::pair<double, double>> paper_size(const std::vector<std::string>& w) {
    if (w.size() == 2) {
        const auto a = length_mm(w[0]), b = length_mm(w[1]);
        if (a && b) return std::pair{*a, *b};
    }
    if (w.size() == 1) {
        if (const auto a = length_mm(w[0])) return std::pair{*a, *a};
    }
    std::optional<std::pair<double, double>> paper;
    bool landscape = false;
    for (const auto& word : w) {
        const auto l = lower(word);
        if (l == "a3") paper = std::pair{297.0, 420.0};
        else if (l == "a4") paper = std::pair{210.0, 297.0};
        else if (l == "a5") paper = std::pair{148.0, 210.0};
        else if (l == "letter") paper = std::pair{215.9, 279.4};
        else if (l == "legal") paper = std::pair{215.9, 355.6};
        else if (l == "landscape") landscape = true;
        else if (l != "portrait") return std::nullopt;
    }
    if (paper && landscape) std::swap(paper->first, paper->second);
    return paper;
}

}  // namespace

std::optional<PageRule> find_page_rule(std::string_view text) {
    std::optional<PageRule> found;
    std::size_t at = 0;
    while ((at = text.find("@page", at)) != std::string_view::npos) {
        const auto open = text.find('{', at);
        if (open == std::string_view::npos) break;
        const auto close = text.find('}', open);
        if (close == std::string_view::npos) break;
        const auto body = text.substr(open + 1, close - open - 1);
        PageRule rule;
        std::size_t start = 0;
        while (start < body.size()) {
            auto end = body.find(';', start);
            if (end == std::string_view::npos) end = body.size();
            const auto decl = body.substr(start, end - start);
            const auto colon = decl.find(':');
            if (colon != std::string_view::npos) {
                const auto name = words(decl.substr(0, colon));
                const auto value = words(decl.substr(colon + 1));
                if (name.size() == 1 && lower(name[0]) == "size") {
                    if (const auto size = paper_size(value)) {
                        rule.width_mm = size->first, rule.height_mm = size->second, rule.has_size = true;
                    }
                } else if (name.size() == 1 && lower(name[0]) == "margin" && !value.empty()) {
                    if (const auto m = length_mm(value[0])) rule.margin_mm = *m, rule.has_margin = true;
                }
            }
            start = end + 1;
        }
        // A later block replaces the earlier one whole, without merging: after a block with a
        // size, one with only a margin leaves has_size false.
        if (rule.has_size || rule.has_margin) found = rule;
        at = close;
    }
    return found;
}

}  // namespace vantri::shell

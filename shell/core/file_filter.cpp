/*
 * Parses the open dialog's label and pattern into a filter, matches file names against it, and
 * works out extensions for saving. Matching goes through a small wildcard matcher that needs no
 * recursion.
 */
#include "file_filter.h"

namespace vantri::shell {

namespace {

// Folds ASCII letters only, independent of locale, so the bytes of UTF-8 names stay as they are.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool glob(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(s[si]))) {
            ++pi, ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++, mark = si;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last "*" swallows one more byte and matching resumes after it.
            // With "*.xlsx" and "a.b.xlsx", the first dot fails at "b", and the retry succeeds
            // from the second dot.
            pi = star + 1, si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

FileFilter open_dialog_filter(std::string_view label, std::string_view pattern) {
    std::string l = label.empty() ? std::string("所有文件") : std::string(label);
    std::string p(pattern);
    if (p.empty()) {
        const auto open = l.find('(');
        const auto close = open == std::string::npos ? open : l.find(')', open);
        if (close != std::string::npos && close > open + 1) {
            // Copied before the label is cut: "Excel (*.xlsx;*.xls)" gives the pattern
            // "*.xlsx;*.xls" and the label "Excel".
            p = l.substr(open + 1, close - open - 1);
            l.erase(open);
            while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.pop_back();
        }
    }
    if (p.empty()) p = "*.*";
    FileFilter filter{std::move(l), {}};
    std::size_t start = 0;
    while (start <= p.size()) {
        auto end = p.find(';', start);
        if (end == std::string::npos) end = p.size();
        auto part = p.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) filter.patterns.push_back(part);
        start = end + 1;
    }
    return filter;
}

bool filter_matches(const FileFilter& filter, std::string_view name) {
    for (const auto& p : filter.patterns) {
        // glob would demand a real dot, so "*.*" is handled apart to let "README" through.
        if (p == "*.*" || glob(p, name)) return true;
    }
    return false;
}

std::string default_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

std::string with_default_extension(std::string_view path, std::string_view extension) {
    const auto slash = path.rfind('/');
    // Only the last component counts: "/a.b/report" with "xlsx" still becomes "/a.b/report.xlsx".
    const auto base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string out(path);
    if (!extension.empty() && base.find('.') == std::string_view::npos) {
        out += '.';
        out += extension;
    }
    return out;
}

}  // namespace vantri::shell

/*
 * Decides whether an answer leaves gzip-compressed and makes its body and headers agree. One path
 * picks between two ready-made forms of a body, the other compresses a body already set; both ask
 * the same parser of the accepted codings. Both set Vary before asking, so the plain form carries
 * it too. The second path skips an answer that already has Content-Encoding, so it can follow the
 * first on one answer.
 */
#include "http/answer_encoding.h"

#include "core/gzip.h"
#include "core/text/ascii_text.h"

#include <optional>
#include <string>

namespace vantri {

namespace {

// Fast enough to compress a catalogue of 20,000 items as it leaves; JSON and text shrink
// well even at this level.
constexpr int kAnswerLevel = 1;

// "q=0", "q=0.0", … : the coding is refused.
bool refused(std::string_view params) {
    while (!params.empty()) {
        const auto cut = params.find(';');
        const std::string param = ascii_lower(std::string(trim(params.substr(0, cut))));
        params = cut == std::string_view::npos ? std::string_view() : params.substr(cut + 1);
        if (!param.starts_with("q=")) continue;
        const std::string_view value = trim(std::string_view(param).substr(2));
        // The first q parameter decides. "0" and "0.000" hold nothing but zeros and dots and
        // refuse; "0.5" stops at the 5 and does not, nor does an empty value.
        return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos && value.front() == '0';
    }
    return false;
}

void set_vary(httplib::Response& res) {
    // set_header adds an entry beside those of the same name, so the old one has to go first.
    res.headers.erase("Vary");
    res.set_header("Vary", "Accept-Encoding");
}

}  // namespace

bool accepts_gzip(const httplib::Request& req) {
    const std::string header = req.get_header_value(kAcceptedEncodingsHeader);
    std::string_view rest = header;
    // Left unset until gzip is named, which keeps "not mentioned" apart from "refused": "gzip;q=0,
    // *" gives false although the star allows any coding, while "*" alone gives true.
    std::optional<bool> gzip;
    bool any = false;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto semicolon = item.find(';');
        const std::string name = ascii_lower(std::string(trim(item.substr(0, semicolon))));
        const bool ok = semicolon == std::string_view::npos || !refused(item.substr(semicolon + 1));
        if (name == "gzip" || name == "x-gzip") gzip = ok;
        if (name == "*") any = ok;
    }
    return gzip.value_or(any);
}

void set_encoded_body(const httplib::Request& req, httplib::Response& res, std::string_view plain,
                      std::string_view gzipped, std::string_view content_type) {
    if (gzipped.empty()) {
        res.set_content(std::string(plain), std::string(content_type));
        return;
    }
    set_vary(res);
    if (!accepts_gzip(req)) {
        res.set_content(std::string(plain), std::string(content_type));
        return;
    }
    res.set_content(std::string(gzipped), std::string(content_type));
    res.set_header("Content-Encoding", "gzip");
}

void compress_large_answer(const httplib::Request& req, httplib::Response& res) {
    if (res.body.size() < kCompressFrom || res.has_header("Content-Encoding")) return;
    const std::string type = res.get_header_value("Content-Type");
    // Compared by prefix, so a type with parameters such as "; charset=utf-8" still matches.
    if (!type.starts_with("application/json") && !type.starts_with("text/")) return;
    set_vary(res);
    if (!accepts_gzip(req)) return;
    res.body = gzip_compress(res.body, kAnswerLevel);
    res.set_header("Content-Encoding", "gzip");
    // The library counted the plain body before this step.
    if (res.has_header("Content-Length")) {
        res.headers.erase("Content-Length");
        res.set_header("Content-Length", std::to_string(res.body.size()));
    }
}

}  // namespace vantri

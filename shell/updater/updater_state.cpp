/*
 * Keeps the updater's state on disk and renders it for the page. load_state reads the file
 * leniently into an UpdaterState, save_state writes the part chosen by kept_keys, and status_json
 * renders another selection that includes process-only fields. A new field that must survive a
 * restart needs an entry in both kept_keys and load_state. Nothing here locks, so callers must
 * guard a state shared between threads.
 */
#include "shell/updater/updater_state.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace vantri::updater {

namespace {

using nlohmann::json;

// A JSON number as whole seconds or bytes, the fraction dropped toward zero; false for
// anything else, including a number beyond the 64-bit range.
bool whole_number(const json& value, std::int64_t& out) {
    // Tested first because is_number_integer is true for unsigned values too, and reading one
    // above INT64_MAX as signed would wrap.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_float()) {
        // 1700000000.9 becomes 1700000000 and -1.5 becomes -1. The bounds lie just inside the
        // int64 range of about 9.223e18, as casting a double from outside it is undefined.
        const double v = std::trunc(value.get<double>());
        if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    return false;
}

// nlohmann's default object is a std::map, which sorts the keys whatever their order here.
json kept_keys(const UpdaterState& s) {
    return json{{"auto_check", s.auto_check},
                {"channel", s.channel},
                {"enabled", s.enabled},
                {"install_id", s.install_id},
                {"last_check_epoch", s.last_check_epoch},
                {"pending_local_path", s.pending_local_path},
                {"pending_size", s.pending_size},
                {"prefetch", s.prefetch},
                {"skip_until_epoch", s.skip_until_epoch},
                {"skipped_version", s.skipped_version}};
}

}  // namespace

void load_state(const std::filesystem::path& file, UpdaterState& state) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (text.empty()) return;
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line turns away.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return;

    // Each helper answers true for an absent key, so a file lacking some keys still loads, and
    // false for a wrong type, which breaks the && chain below. With
    // {"enabled":false,"auto_check":1,"prefetch":false}, enabled becomes false, auto_check is
    // refused and keeps its value, and prefetch is not read.
    const auto take_bool = [&](const char* key, bool& field) {
        const auto it = root.find(key);
        if (it == root.end()) return true;
        if (!it->is_boolean()) return false;
        field = it->get<bool>();
        return true;
    };
    const auto take_number = [&](const char* key, std::int64_t& field) {
        const auto it = root.find(key);
        if (it == root.end()) return true;
        return whole_number(*it, field);
    };
    const auto take_string = [&](const char* key, std::string& field) {
        const auto it = root.find(key);
        if (it == root.end()) return true;
        if (!it->is_string()) return false;
        field = it->get<std::string>();
        return true;
    };
    (void)(take_bool("enabled", state.enabled) && take_bool("auto_check", state.auto_check) &&
           take_bool("prefetch", state.prefetch) && take_number("last_check_epoch", state.last_check_epoch) &&
           take_string("install_id", state.install_id) && take_string("channel", state.channel) &&
           take_string("skipped_version", state.skipped_version) &&
           take_number("skip_until_epoch", state.skip_until_epoch) &&
           take_string("pending_local_path", state.pending_local_path) &&
           take_number("pending_size", state.pending_size));
}

bool save_state(const std::filesystem::path& file, const UpdaterState& state) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        // The stream has its own scope so that it is closed before the rename, which Windows
        // normally refuses for a file still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << kept_keys(state).dump(2, ' ', false, json::error_handler_t::replace) << '\n';
        // Without the flush, a full disk might show only at close, after the test below, and an
        // incomplete file would replace the good one.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

std::string status_json(const UpdaterState& s) {
    const json status{{"auto_check", s.auto_check},
                      {"channel", s.channel},
                      {"consecutive_failures", s.consecutive_failures},
                      {"download_progress", s.download_progress},
                      {"download_state", s.download_state},
                      {"enabled", s.enabled},
                      {"last_check_epoch", s.last_check_epoch},
                      {"mandatory", s.mandatory},
                      {"mandatory_deadline", s.mandatory_deadline},
                      {"mandatory_reason", s.mandatory_reason},
                      {"manifest_build", s.manifest_build},
                      {"manifest_sha256", s.manifest_sha256},
                      {"manifest_size", s.manifest_size},
                      {"manifest_version", s.manifest_version},
                      {"pending_local_path", s.pending_local_path},
                      {"pending_size", s.pending_size},
                      {"prefetch", s.prefetch}};
    // Replacement keeps a field holding invalid UTF-8 from making dump throw.
    return status.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Builds the digit groups 8-4-4-4-12 from separate draws. The generator is seeded once per thread,
// so concurrent calls need no lock.
std::string new_install_id() {
    thread_local std::mt19937 random{std::random_device{}()};
    const auto hex = [](std::uint64_t value, int digits) {
        std::string text(static_cast<std::size_t>(digits), '0');
        // Fills from the last digit back, four bits at a time: hex(0x2f, 4) gives "002f".
        for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xF];
        return text;
    };
    const std::uint64_t a = random();
    const std::uint64_t b = random() & 0xFFFF;
    // The fixed top bits mark version 4 and the UUID variant: `c` lies in 4000 to 4fff and `d` in
    // 8000 to bfff.
    const std::uint64_t c = 0x4000 | (random() & 0x0FFF);
    const std::uint64_t d = 0x8000 | (random() & 0x3FFF);
    // 16 random bits above 32 more make the 48 bits that twelve digits hold.
    const std::uint64_t e = (static_cast<std::uint64_t>(random() & 0xFFFF) << 32) | random();
    return hex(a, 8) + "-" + hex(b, 4) + "-" + hex(c, 4) + "-" + hex(d, 4) + "-" + hex(e, 12);
}

}  // namespace vantri::updater

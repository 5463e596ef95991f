#include "support/update_kit.h"

#include "core/sha256.h"
#include "maintenance/update/update_config.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/stand_in.h"

#include <stdexcept>

namespace vantri::test {

// The hash and size are computed from the package bytes, so they hold only while exactly these
// bytes are served. UpdateSigner::sign adds the signature.
nlohmann::json release_manifest(const std::string& url, const std::string& package) {
    return {{"manifest_version", 1},
            {"key_id", "test-key"},
            {"platform", kUpdatePlatform},
            {"channel", "stable"},
            {"version", "1.0.3"},
            {"build", kNextBuild},
            {"url", url},
            {"sha256", sha256_hex(sha256(package))},
            {"size", package.size()},
            {"published_at", "2026-11-19T00:01:00Z"},
            {"release_notes_url", "https://example.invalid/notes"},
            {"schema_min", 1},
            {"schema_max", 100000},
            {"api_min", 1},
            {"api_max", 1}};
}

void write_executable(const std::filesystem::path& file, const std::string& text) {
    write_file(file, text);
    // Replaces the file's mode with 0750; it comes after the write because the file must exist.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

std::string verifier_python(const std::filesystem::path& bin, const std::filesystem::path& count) {
    // With an empty count, write_stand_in leaves the counting step out.
    return write_stand_in(bin, "python", {.count = count, .host_program = "/usr/bin/python3"}).string();
}

std::filesystem::path verifier_script() { return std::filesystem::path(source_dir()) / "tools" / "verify_update.py"; }

}  // namespace vantri::test

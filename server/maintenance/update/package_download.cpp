/*
 * Downloads one package and gives it out only after its size and verification match the manifest.
 * download_update_package clears old packages, checks for cancellation and free space, runs curl,
 * lets judge_curl sort the outcome, then compares the size and calls verify_update_package. One
 * PackageResult is filled along the way; ok is set at the very end, so an early return carries a
 * code instead. The target name comes from package_file_path, which builds it from the manifest's
 * version, build and address.
 */
#include "maintenance/update/package_download.h"

#include "core/disk_full.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/update/process_text.h"
#include "maintenance/update/update_verifier.h"
#include "platform/disk_space.h"

namespace vantri {

namespace fs = std::filesystem;

namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// An unreadable size becomes 0, which fails the comparison with a positive manifest size.
std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// curl's exit status when it could not write what it received.
constexpr int kCurlWriteError = 23;

PackageResult& canceled(PackageResult& r) {
    remove_quietly(r.path);
    log_message(LogLevel::INFO, "更新下载已取消：" + path_to_utf8(r.path.filename()));
    return r.fail("UPDATE_DOWNLOAD_CANCELED", "已取消下载");
}

// The outcome of curl; true when it produced the file.
bool judge_curl(PackageResult& r, const platform::ProcessResult& run, const UpdateManifest& manifest) {
    // Cancellation is tested first, so a run stopped by the flag is reported as canceled and not
    // as a curl failure.
    if (run.canceled) {
        canceled(r);
        return false;
    }
    if (!run.started) {
        r.fail("UPDATE_DOWNLOAD_UNAVAILABLE", "无法启动 curl 下载安装包：" + process_failure_text(run));
        log_message(LogLevel::WARN, "更新下载失败：" + r.message);
        return false;
    }
    if (!run.exit_code_known) {
        r.fail("UPDATE_DOWNLOAD_FAILED", "下载安装包失败：" + process_failure_text(run));
        log_message(LogLevel::WARN, "更新下载失败：" + process_failure_text(run));
        return false;
    }
    if (run.exit_code != 0) {
        // The partial file goes before the room is measured, so the space it held counts as free
        // again. With 60 MB free and a 100 MB package, the test then sees about 60 MB and reports
        // a full disk.
        remove_quietly(r.path);
        // A write error alone does not prove a full disk, so the free room must also be below the
        // package size; otherwise the general failure below applies.
        if (run.exit_code == kCurlWriteError && lacks_room(r.path.parent_path(), manifest.size)) {
            out_of_room(r, r.path.parent_path());
            return false;
        }
        r.fail("UPDATE_DOWNLOAD_FAILED", "下载安装包失败：" + process_output_summary(run));
        log_message(LogLevel::WARN, "更新下载失败（exit=" + std::to_string(run.exit_code) +
                                        "）：" + single_line(run.output, 600));
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(r.path, ec)) {
        remove_quietly(r.path);
        r.fail("UPDATE_DOWNLOAD_FAILED", "下载安装包失败：curl 已正常退出，但未生成安装包文件");
        log_message(LogLevel::WARN, "更新下载失败：未生成安装包文件 " + path_to_utf8(r.path));
        return false;
    }
    return true;
}

}  // namespace

bool lacks_room(const fs::path& dir, std::int64_t size) {
    const auto free = platform::free_bytes(dir);
    // The tests on size and free come first because they guard the cast of a negative size and the
    // access to an absent value.
    return size > 0 && free && *free < static_cast<std::uint64_t>(size);
}

PackageResult& out_of_room(PackageResult& r, const fs::path& dir) {
    note_disk_full(dir);
    return r.fail(std::string(kDiskFullCode), std::string(kDiskFullMessage));
}

PackageResult download_update_package(const UpdateConfig& config, const std::string& manifest_path,
                                      const UpdateManifest& manifest, const fs::path& updates_dir,
                                      const std::atomic<bool>* cancel) {
    PackageResult r;
    r.path = package_file_path(updates_dir, manifest);
    r.sha256 = manifest.sha256;
    std::error_code ec;
    fs::create_directories(updates_dir, ec);
    if (ec) {
        r.fail("UPDATE_DOWNLOAD_FAILED", "无法创建下载目录：" + ec.message());
        log_message(LogLevel::WARN, "更新下载失败：" + r.message);
        return r;
    }
    // Runs before the room check so that the space of older packages can be used. The current
    // target is kept here and removed by the next line, so curl starts without an earlier file.
    prune_update_downloads(updates_dir, r.path);
    remove_quietly(r.path);
    if (cancel != nullptr && cancel->load()) return canceled(r);
    if (lacks_room(updates_dir, manifest.size)) return out_of_room(r, updates_dir);
    // "=https" keeps a redirect from leaving https.
    const platform::ProcessResult run = platform::run_process(
        "curl",
        {"--proto", "=https", "-f", "-L", "--silent", "--show-error", "--connect-timeout", "10", "--max-time", "600",
         "--output", path_to_utf8(r.path), manifest.url},
        cancel);
    if (!judge_curl(r, run, manifest)) return r;
    r.size = size_or_zero(r.path);
    // A manifest size of 0 or less means the size is unknown and skips this test; the verification
    // below still runs.
    if (manifest.size > 0 && static_cast<std::uint64_t>(manifest.size) != r.size) {
        remove_quietly(r.path);
        r.fail("UPDATE_SIZE_MISMATCH", "安装包大小与清单不一致：清单 " + std::to_string(manifest.size) +
                                            " 字节，实际 " + std::to_string(r.size) + " 字节");
        log_message(LogLevel::WARN, "更新安装包大小不符，已删除下载文件：" + r.message);
        return r;
    }
    const PackageCheck check = verify_update_package(config, manifest_path, path_to_utf8(r.path), manifest.sha256);
    if (!check.ok) {
        remove_quietly(r.path);
        r.fail(check.code, check.message);
        log_message(LogLevel::WARN, "更新安装包校验失败，已删除下载文件：" + check.code + " " + check.message);
        return r;
    }
    r.ok = true;
    log_message(LogLevel::INFO, "更新安装包下载并校验通过：" + path_to_utf8(r.path.filename()) +
                                    " 字节=" + std::to_string(r.size) + " sha256=" + manifest.sha256);
    return r;
}

fs::path package_file_path(const fs::path& updates_dir, const UpdateManifest& manifest) {
    // Version 1.2.0, build 7 and an address ending in "app v2.zip?x=1" give "1.2.0-7-app_v2.zip".
    return updates_dir / path_from_utf8(manifest.version + "-" + std::to_string(manifest.build) + "-" +
                                        package_file_name(manifest.url));
}

std::string package_file_name(const std::string& url) {
    // The query is cut off before the last slash is looked for, since a query may contain slashes
    // itself. An address ending in "/" leaves an empty name and gets the fixed one below.
    std::string cut = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = cut.rfind('/');
    std::string name = slash == std::string::npos ? cut : cut.substr(slash + 1);
    // Works byte by byte, so a three-byte UTF-8 character becomes "___".
    for (char& c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (!kept) c = '_';
    }
    if (name.empty() || name == "." || name == "..") return "update-package";
    return name;
}

void prune_update_downloads(const fs::path& updates_dir, const fs::path& keep) {
    std::error_code ec;
    fs::directory_iterator it(updates_dir, ec);
    if (ec) return;
    // Only the file name is compared, so the folder part of keep plays no role.
    const fs::path keep_name = keep.empty() ? fs::path() : keep.filename();
    for (const fs::directory_entry& entry : it) {
        std::error_code type_error;
        if (!entry.is_regular_file(type_error) || type_error) continue;
        if (!keep_name.empty() && entry.path().filename() == keep_name) continue;
        remove_quietly(entry.path());
    }
}

}  // namespace vantri

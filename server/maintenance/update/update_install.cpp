/*
 * Turns a downloaded package into a new program ready for replacement, with each step working on
 * the result of the one before. The package is verified, copied into a fresh staging folder and
 * hashed again there; from then on only the copy is used. A zip is unpacked beside its copy and
 * searched for the program, while a bare program is taken as it is. The path in the result moves
 * along with these steps, and ok turns true only at the end.
 */
#include "maintenance/update/update_install.h"

#include "core/disk_full.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/sha256.h"
#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "maintenance/update/package_unpack.h"
#include "maintenance/update/update_verifier.h"
#include "platform/file_copy.h"

namespace vantri {

namespace fs = std::filesystem;

namespace {

// Clears the sibling folders whose names begin with "staging-", except the one about to be used.
// It is done as far as possible: a folder that cannot be removed does not stop the installation.
void remove_other_staging(const fs::path& staging) {
    std::error_code ec;
    fs::directory_iterator it(staging.parent_path(), ec);
    if (ec) return;
    for (const fs::directory_entry& entry : it) {
        std::error_code type_error;
        // A link to a folder passes is_directory, so links are ruled out separately.
        if (!entry.is_directory(type_error) || entry.is_symlink(type_error)) continue;
        const std::string name = path_to_utf8(entry.path().filename());
        if (!name.starts_with("staging-") || entry.path().filename() == staging.filename()) continue;
        std::error_code remove_error;
        fs::remove_all(entry.path(), remove_error);
    }
}

// The staging folder, made anew, holding a copy of the package whose SHA-256 is the
// checked one: what is unpacked or installed from it is exactly what was checked, however
// the package in the updates folder changes afterwards. False with the failure in `r`.
bool stage_checked_package(const fs::path& package, const std::string& expected_sha256, const fs::path& staging,
                           PackageResult& r) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec) {
        r.fail("UPDATE_APPLY_FAILED", "无法创建解压目录：" + ec.message());
        return false;
    }
    const fs::path copy = staging / package.filename();
    const std::uintmax_t size = fs::file_size(package, ec);
    // A size that cannot be read counts as 0 and leaves the copy itself to report what is wrong.
    const std::int64_t needed = ec ? 0 : static_cast<std::int64_t>(size);
    // A disk that takes only part of the copy may say so with another error than "no
    // space" (an I/O error, say); the room it has left tells.
    const platform::FileCopy copied = platform::copy_file_over(package, copy);
    if (copied.error) {
        // The room is asked about only when writing the copy failed, as a package that cannot be
        // read says nothing about the disk. It must happen before the staging folder is removed,
        // which would free the space of the partial copy and hide the shortage.
        if (is_disk_full(copied.error) || (copied.failed == copy && lacks_room(staging, needed))) {
            out_of_room(r, staging);
        } else {
            r.fail("UPDATE_APPLY_FAILED", "无法复制安装包到 " + path_to_utf8(staging) + "：" + file_error_reason(copied.error));
        }
        fs::remove_all(staging, ec);
        log_message(LogLevel::WARN, "更新未开始：无法复制安装包到 " + path_to_utf8(staging) + "：" +
                                        file_error_reason(copied.error));
        return false;
    }
    // Hashes the copy and not the package, which could have changed between its verification and
    // the copying.
    if (std::string mismatch = package_sha256_mismatch(path_to_utf8(copy), expected_sha256); !mismatch.empty()) {
        r.fail("UPDATE_SHA256_MISMATCH", std::move(mismatch));
        log_message(LogLevel::WARN, "安装包在复验后被改动，未准备替换：" + r.message);
        return false;
    }
    r.path = copy;
    return true;
}

}  // namespace

// Needs a manifest whose signed digest is expected_sha256, and the path of the running program,
// whose file name is what a zip is searched for. Until the copy is checked, the path in the result
// is that of the package passed in.
PackageResult prepare_update_install(const UpdateConfig& config, const std::string& manifest_path,
                                     const std::string& expected_sha256, const fs::path& package,
                                     const fs::path& staging, const fs::path& program) {
    PackageResult r;
    r.path = package;
    r.mode = "replace";
    const PackageCheck check = verify_update_package(config, manifest_path, path_to_utf8(package), expected_sha256);
    if (!check.ok) {
        r.fail(check.code, check.message);
        log_message(LogLevel::WARN, "安装前复验失败，未准备替换：" + check.message);
        return r;
    }
    if (program.empty()) return r.fail("UPDATE_APPLY_UNSUPPORTED", "无法确定当前程序路径，不能自动替换");
    // Lower case lets ".ZIP" count as a zip. Only the part after the last dot matters:
    // "server-2.1.bin" is accepted, while "server-2.1" has the extension ".1" and is refused
    // below.
    const std::string extension = ascii_lower(path_to_utf8(package.filename().extension()));
    // Older folders go before the copy is made, so that their space is available to it. A package
    // that failed verification has returned by now and leaves them alone.
    remove_other_staging(staging);
    if (extension != ".zip" && extension != ".bin" && !extension.empty()) {
        r.fail("UPDATE_PACKAGE_UNSUPPORTED", "自动替换只接受单文件可执行程序或 zip 包，当前安装包类型为 " + extension);
        log_message(LogLevel::WARN, "更新安装包类型不支持自动替换：" + path_to_utf8(package));
        return r;
    }
    if (!stage_checked_package(package, expected_sha256, staging, r)) return r;
    if (extension == ".zip") {
        std::string error;
        // Reads the checked copy, which r.path names since staging, and unpacks into the folder
        // that holds it.
        if (!extract_zip_package(r.path, staging, error)) {
            r.fail("UPDATE_EXTRACT_FAILED", "解压安装包失败：" + error);
            log_message(LogLevel::WARN, "更新解压失败：" + error);
            return r;
        }
        const std::string name = path_to_utf8(program.filename());
        r.path = find_payload(staging, name);
        if (r.path.empty()) {
            r.fail("UPDATE_PACKAGE_PAYLOAD_MISSING", "安装包内未找到与当前程序同名的可执行文件：" + name);
            log_message(LogLevel::WARN, "更新安装包缺少载荷：" + r.message);
            return r;
        }
    }
    // This is the digest of the program to install. For a zip it differs from expected_sha256,
    // which covers the whole package; for a bare program both cover the same bytes.
    const std::optional<Sha256Digest> digest = sha256_of_file(r.path);
    if (!digest) return r.fail("UPDATE_APPLY_FAILED", "无法读取待安装的程序：" + path_to_utf8(r.path));
    r.sha256 = sha256_hex(*digest);
    std::error_code size_error;
    const std::uintmax_t size = fs::file_size(r.path, size_error);
    r.size = size_error ? 0 : static_cast<std::uint64_t>(size);
    r.ok = true;
    return r;
}

}  // namespace vantri

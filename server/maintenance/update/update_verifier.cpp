/*
 * Decides whether a manifest, and optionally its package, may be used, by running an external
 * verification tool and remembering its verdicts. verify_manifest_signature tests the
 * configuration, looks for a remembered verdict whose four files are unchanged, and otherwise lets
 * run_tool ask the tool. verify_update_package puts two cheaper tests before that: the package
 * exists, and its digest matches the manifest. The verdicts live in one process-wide map behind a
 * mutex that is not held while the tool runs.
 */
#include "maintenance/update/update_verifier.h"

#include "core/text/ascii_text.h"
#include "core/logger.h"
#include "core/sha256.h"
#include "core/text/path_text.h"
#include "maintenance/update/process_text.h"
#include "platform/file_identity.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace vantri {

namespace {

using platform::FileIdentity;

// Identities are compared to notice that a file has changed, which spares a run of the tool when
// none has.
FileIdentity identity_of(const std::string& path) { return platform::file_identity(path_from_utf8(path)); }

using VerdictKey = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// Holds refusals as well as approvals, so a bad signature does not start the tool again on each
// check. failure is filled when ok is false.
struct Verdict {
    std::array<FileIdentity, 4> files;  // manifest, package, key, script
    bool ok = false;
    UpdateFailure failure;
};

std::mutex verdicts_mutex;
std::map<VerdictKey, Verdict> verdicts;

// The error_code form reports an unreadable path as not existing instead of throwing. The empty
// test comes first, so an unset option counts as a file that is not there.
bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path_from_utf8(path), ec);
}

// Runs the tool; a verdict it reached is returned for remembering, nothing when it did
// not run to its end.
std::optional<Verdict> run_tool(const UpdateConfig& config, const std::string& manifest_path,
                                const std::string& package_path, UpdateFailure& failure) {
    std::vector<std::string> args = {config.verifier_script, "verify", "--manifest", manifest_path,
                                     "--pub", config.public_key_file};
    // Without a package the tool judges the manifest alone, which is how a manifest can be checked
    // before anything has been downloaded.
    if (!package_path.empty()) {
        args.push_back("--file");
        args.push_back(package_path);
    }
    const ProcessResult run = platform::run_process(config.verifier_python, args);
    // A tool that could not start has said nothing about the signature, so nothing is returned for
    // remembering and the next call tries again. The same holds below for a run without a known
    // exit code.
    if (!run.started) {
        failure = {"UPDATE_VERIFY_UNAVAILABLE", "无法启动验签工具：" + process_failure_text(run)};
        log_message(LogLevel::WARN, "更新验签工具启动失败：" + process_failure_text(run));
        return std::nullopt;
    }
    if (!run.exit_code_known) {
        failure = {"UPDATE_VERIFY_UNAVAILABLE", "更新清单验签失败：" + process_failure_text(run)};
        log_message(LogLevel::WARN, "更新验签失败：" + process_failure_text(run));
        return std::nullopt;
    }
    Verdict verdict;
    // Exit code 0 is the one approval. Any other known code is a verdict too, and is remembered as
    // UPDATE_SIGNATURE_INVALID.
    verdict.ok = run.exit_code == 0;
    if (!verdict.ok) {
        verdict.failure = {"UPDATE_SIGNATURE_INVALID", "更新清单签名校验失败：" + describe_process_result(run)};
        log_message(LogLevel::WARN, "更新验签失败（exit=" + std::to_string(run.exit_code) +
                                        "）：" + single_line(run.output, 600));
    }
    return verdict;
}

}  // namespace

bool verify_manifest_signature(const UpdateConfig& config, const std::string& manifest_path,
                               const std::string& package_path, UpdateFailure& failure) {
    if (config.public_key_file.empty()) {
        failure = {"UPDATE_UNVERIFIED", "未配置更新公钥，拒绝使用未验签的清单"};
        return false;
    }
    // The interpreter is not tested here; if it cannot be started, run_tool reports that with the
    // same code.
    if (config.verifier_script.empty() || !exists(config.verifier_script) || !exists(config.public_key_file)) {
        failure = {"UPDATE_VERIFY_UNAVAILABLE", "验签工具或公钥不可用"};
        return false;
    }
    // package_path is part of the key, so an approval of the manifest alone does not answer for
    // the manifest with a package.
    const VerdictKey key{config.verifier_python, config.verifier_script, config.public_key_file, manifest_path,
                         package_path};
    // Taken before the tool runs, in the order Verdict::files names, because they are compared as
    // a whole array with the remembered ones.
    const std::array<FileIdentity, 4> files = {identity_of(manifest_path), identity_of(package_path),
                                               identity_of(config.public_key_file),
                                               identity_of(config.verifier_script)};
    {
        // Held for the lookup alone, so a slow tool does not block other callers. Two callers may
        // then both run it for the same files, and the later verdict overwrites the earlier.
        std::lock_guard lock(verdicts_mutex);
        if (const auto it = verdicts.find(key); it != verdicts.end() && it->second.files == files) {
            if (!it->second.ok) failure = it->second.failure;
            return it->second.ok;
        }
    }
    std::optional<Verdict> verdict = run_tool(config, manifest_path, package_path, failure);
    if (!verdict) return false;
    // Files changed while the tool ran are judged again next time.
    verdict->files = files;
    // Copied out now because the verdict is moved into the map below and must not be read
    // afterwards.
    const bool ok = verdict->ok;
    if (!ok) failure = verdict->failure;
    if (files == std::array<FileIdentity, 4>{identity_of(manifest_path), identity_of(package_path),
                                              identity_of(config.public_key_file),
                                              identity_of(config.verifier_script)}) {
        std::lock_guard lock(verdicts_mutex);
        verdicts[key] = std::move(*verdict);
    }
    return ok;
}

// An empty result means the digests match; otherwise the text is the message to show.
std::string package_sha256_mismatch(const std::string& package_path, const std::string& expected) {
    const std::optional<Sha256Digest> digest = sha256_of_file(path_from_utf8(package_path));
    const std::string actual = digest ? sha256_hex(*digest) : std::string("（无法读取）");
    // digest is tested as well, so an unreadable file is a mismatch whatever was expected. The
    // expected text is lowered because a manifest may write it in capitals.
    if (digest && actual == ascii_lower(expected)) return {};
    return "安装包校验值与清单不一致：清单 " + expected + "，实际 " + actual;
}

PackageCheck verify_update_package(const UpdateConfig& config, const std::string& manifest_path,
                                   const std::string& package_path, const std::string& expected_sha256) {
    PackageCheck check;
    if (!exists(package_path)) {
        check.code = "UPDATE_PACKAGE_MISSING";
        check.message = "安装包不存在，请先下载";
        return check;
    }
    // Comes before the tool is started, so a damaged download is reported as a digest mismatch and
    // not as a bad signature.
    if (std::string mismatch = package_sha256_mismatch(package_path, expected_sha256); !mismatch.empty()) {
        check.code = "UPDATE_SHA256_MISMATCH";
        check.message = std::move(mismatch);
        return check;
    }
    UpdateFailure failure;
    // On success failure stays as constructed, so code and message are empty exactly as ok
    // suggests.
    check.ok = verify_manifest_signature(config, manifest_path, package_path, failure);
    check.code = std::move(failure.code);
    check.message = std::move(failure.message);
    return check;
}

}  // namespace vantri

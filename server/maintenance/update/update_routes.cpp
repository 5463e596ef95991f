/*
 * Answers the update routes: a check for a caller that describes itself in the query, a status of
 * this server, and the administrator's download, cancel and install. Apart from cancel, each
 * handler works from an UpdateCheck of the Updater and uses its manifest once manifest_valid is
 * true. Download and install make that check anew, so neither depends on an earlier answer.
 * Install goes furthest: it claims maintenance, prepares the payload in a staging folder, pauses
 * writes, starts the script with an audit row written first, and schedules the stop of this
 * process.
 */
#include "maintenance/route_registrars.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/disk_full.h"
#include "core/logger.h"
#include "core/process_stop.h"
#include "core/release_build.h"
#include "core/request_context.h"
#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "http/error_status.h"
#include "http/http_server.h"
#include "http/maintenance_seam.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "maintenance/update/apply_script.h"
#include "maintenance/update/package_download.h"
#include "maintenance/update/update_install.h"
#include "maintenance/update/updater.h"
#include "platform/process_runner.h"
#include "platform/started_program.h"

#include <chrono>

namespace vantri {

namespace {

using json = nlohmann::json;

// Passed to schedule_stop at the end of an installation. The HTTP library sends the response after
// the handler returns, so the stop has to wait a moment for the answer to go out.
constexpr auto kInstallStopDelay = std::chrono::milliseconds(800);

// Empty text means "not set" in these structs; the answers show that as null, so a client need not
// treat "" as a value.
json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Keeps the low 32 bits. The default -1 for an absent number stays -1 on the way, so the "<= 0"
// test in answer_check still refuses it.
std::int32_t low32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The role has to be exactly "admin". The three changing handlers call this before anything else,
// so another role gets FORBIDDEN without a manifest being looked at.
bool is_admin() { return request_context().role == "admin"; }

void answer_check(const Updater& updater, const httplib::Request& req, httplib::Response& res) {
    UpdateQuery q;
    q.current_version = req.get_param_value("current_version");
    // An absent build becomes -1 and is refused below. api_version defaults to 0 instead and is
    // not tested here, nor are os_version and install_id, so a caller may leave those three out.
    q.build = query_int(req, "build", -1, int_policy::kUpdateQuery);
    q.channel = req.get_param_value("channel");
    q.platform = req.get_param_value("platform");
    q.schema_version = low32(query_int(req, "schema_version", -1, int_policy::kUpdateQuery));
    q.api_version = low32(query_int(req, "api_version", 0, int_policy::kUpdateQuery));
    q.os_version = req.get_param_value("os_version");
    q.install_id = req.get_param_value("install_id");
    if (q.current_version.empty() || q.build <= 0 || q.schema_version <= 0 || q.channel.empty() ||
        q.platform.empty()) {
        send_error(res, "UPDATE_QUERY_INVALID", "需要 current_version、build、channel、platform、schema_version");
        return;
    }
    const UpdateCheck check = updater.check(updater.config(), q);
    // Without a configured update source the caller gets a normal answer with ok true and no
    // update, since nothing has failed. A source that is configured but yields no valid manifest
    // is a 503 with the check's own code.
    if (!check.manifest_valid) {
        if (!check.configured) {
            send_json(res, {{"ok", true},
                            {"update_available", false},
                            {"code", "UPDATE_NOT_CONFIGURED"},
                            {"configured", false},
                            {"message", check.message},
                            {"latest", nullptr}});
        } else {
            send_error(res, 503, check.code, check.message);
        }
        return;
    }
    const UpdateManifest& m = check.manifest;
    // Stays null when the manifest is valid but offers this caller nothing. Inside it, mandatory
    // is the manifest's own flag, while the top-level mandatory is the decision for this caller;
    // the two may differ.
    json latest = nullptr;
    if (check.update_available) {
        latest = {{"version", m.version},
                  {"build", m.build},
                  {"url", m.url},
                  {"sha256", m.sha256},
                  {"size", m.size},
                  {"published_at", m.published_at},
                  {"release_notes_url", m.release_notes_url},
                  {"mandatory", m.mandatory},
                  {"mandatory_deadline", text_or_null(m.mandatory_deadline)}};
    }
    // Filled whenever the check names an intermediate step, whatever update_available says, so the
    // caller can learn which release to install first.
    json intermediate = nullptr;
    if (check.intermediate) {
        intermediate = {{"version", check.intermediate->version},
                        {"build", check.intermediate->build},
                        {"schema", check.intermediate->schema}};
    }
    send_json(res, {{"update_available", check.update_available},
                    {"mandatory", check.mandatory},
                    {"code", check.decision_code},
                    {"mandatory_reason", text_or_null(check.mandatory_reason)},
                    {"min_supported_version", text_or_null(updater.info().min_supported_version)},
                    {"check_after_seconds", 86400},
                    {"server_version", updater.info().version},
                    {"api_version", 1},
                    {"intermediate", intermediate},
                    {"latest", latest}});
}

void answer_status(const Updater& updater, httplib::Response& res) {
    // The server asks about itself here, so no query parameters are read and none can be invalid.
    const UpdateCheck check = updater.check_self();
    // An invalid manifest does not fail this route: the page still needs the current version and
    // download state. The answer keeps ok true, puts the reason in error, and guards the fields
    // that depend on the manifest with valid.
    const bool valid = check.manifest_valid;
    const UpdateManifest& m = check.manifest;
    const ServerInfo& info = updater.info();
    json latest = nullptr;
    if (valid && check.update_available) {
        latest = {{"version", m.version},
                  {"build", m.build},
                  {"published_at", m.published_at},
                  {"release_notes_url", m.release_notes_url},
                  {"size", m.size},
                  {"sha256", m.sha256},
                  {"mandatory", m.mandatory}};
    }
    // Fetched once, so the six download fields below come from a single call and not from
    // different moments of a running download.
    const DownloadState download = updater.download_state();
    send_json(res, {{"ok", true},
                    {"configured", check.configured},
                    {"manifest_source", text_or_null(check.manifest_source)},
                    {"manifest_stale", check.manifest_stale},
                    {"manifest_warning", text_or_null(check.manifest_warning)},
                    {"auto_check", info.update_auto_check},
                    {"prefetch", info.update_prefetch},
                    {"current",
                     {{"version", info.version},
                      {"build", current_build()},
                      {"schema_version", updater.schema_version()},
                      {"platform", kUpdatePlatform}}},
                    {"update_available", valid && check.update_available},
                    {"mandatory", valid && check.mandatory},
                    {"mandatory_reason", valid ? text_or_null(check.mandatory_reason) : json(nullptr)},
                    {"min_supported_version", text_or_null(info.min_supported_version)},
                    {"up_to_date", valid ? json(check.decision_code == "NO_UPDATE") : json(nullptr)},
                    {"code", valid ? check.decision_code : check.code},
                    {"error", valid ? json(nullptr) : json{{"code", check.code}, {"message", check.message}}},
                    {"latest", latest},
                    {"download",
                     {{"state", download.state},
                      {"file", text_or_null(download.file)},
                      {"bytes", download.bytes},
                      {"code", text_or_null(download.code)},
                      {"message", text_or_null(download.message)},
                      {"at", text_or_null(download.at)}}}});
}

// The check of the download and install routes; false when it already answered.
bool usable_check(const UpdateCheck& check, httplib::Response& res) {
    if (check.manifest_valid) return true;
    // A source that is not configured is answered with 400 and a fixed code; a configured one that
    // failed is 503 with the check's code. In both cases the caller must return at once, as the
    // response is already filled.
    send_error(res, check.configured ? 503 : 400, check.configured ? check.code : "UPDATE_NOT_CONFIGURED",
               check.message);
    return false;
}

void answer_download(Updater& updater, httplib::Response& res) {
    if (!is_admin()) return send_error(res, "FORBIDDEN", "仅管理员可下载更新");
    // One config serves both the check and the download, so a change of settings between the two
    // calls cannot mix the manifest of one source with the settings of another.
    const UpdateConfig config = updater.config();
    const UpdateCheck check = updater.check(config, updater.self_query());
    if (!usable_check(check, res)) return;
    if (!check.update_available) return send_error(res, "NO_UPDATE_AVAILABLE", "当前已是最新版本，无需下载");
    // A false result is reported as a download already running. On success the handler answers
    // "running" without waiting for the package; the outcome shows up under download in the status
    // answer.
    if (!updater.start_download(config, check.manifest_path, check.manifest, false)) {
        return send_error(res, "UPDATE_BUSY", "已有更新包正在下载");
    }
    send_json(res, {{"ok", true}, {"state", "running"}, {"version", check.manifest.version}, {"build", check.manifest.build}});
}

void answer_cancel(Updater& updater, httplib::Response& res) {
    if (!is_admin()) return send_error(res, "FORBIDDEN", "仅管理员可取消下载更新");
    // A cancel that finds no download is an error, not a silent success. The answer says
    // "canceling" because the request has been accepted, which does not mean the download has
    // ended.
    if (!updater.cancel_download()) return send_error(res, "UPDATE_NOT_DOWNLOADING", "当前没有正在进行的下载");
    send_json(res, {{"ok", true}, {"state", "canceling"}});
}

// Sorts failure codes by what the caller can make of them: 409 for a package that is absent or
// unfit, 503 when no verdict on the signature could be had, 500 for the rest, such as
// UPDATE_APPLY_FAILED.
int prepare_failure_status(const std::string& code) {
    if (code == "UPDATE_PACKAGE_MISSING" || code == "UPDATE_PACKAGE_PAYLOAD_MISSING" ||
        code == "UPDATE_PACKAGE_UNSUPPORTED" || code == "UPDATE_EXTRACT_FAILED" || code == "UPDATE_SIGNATURE_INVALID" ||
        code == "UPDATE_SHA256_MISMATCH") {
        return 409;
    }
    if (code == "UPDATE_UNVERIFIED" || code == "UPDATE_VERIFY_UNAVAILABLE") return 503;
    // A full disk answers as it does on every other route.
    if (code == kDiskFullCode) return status_for_code(code);
    return 500;
}

void answer_install(HttpServer& http, Updater& updater, Db& db, MaintenanceSeam& maintenance,
                    const httplib::Request& req, httplib::Response& res) {
    if (!is_admin()) return send_error(res, "FORBIDDEN", "仅管理员可安装更新");
    const json body = parse_json_body(req);
    // A body that is not an object, one without confirm, and confirm set to false all end in the
    // same refusal. This comes before the claim, so an unconfirmed request holds up nobody.
    const bool confirmed = body.is_object() && body.contains("confirm") && body.at("confirm").get<bool>();
    if (!confirmed) return send_error(res, "UPDATE_CONFIRM_REQUIRED", "安装更新需要二次确认");
    // The desktop window's server is updated with the window: restarted by the script, it
    // would run detached, on another port, and leave the window with nothing behind it.
    if (updater.info().desktop_window) {
        return send_error(res, 409, "UPDATE_APPLY_UNSUPPORTED",
                          "本服务由桌面窗口启动，随窗口一起更新：请在桌面窗口的「关于与诊断」页「软件更新」中安装新版本");
    }
    // One installation (or restore apply) at a time, from the check until the process ends.
    MaintenanceClaim claim(maintenance, MaintenanceStep::update);
    // Each return between here and claim.keep() leaves the claim to its destructor. A new early
    // exit needs no release of its own as long as it stays above keep().
    if (!claim.held()) return send_error(res, "MAINTENANCE_BUSY", claim.refusal());
    const UpdateConfig config = updater.config();
    // Made under the claim, so the manifest judged here is the one whose version, build and digest
    // name the package and staging folder below.
    const UpdateCheck check = updater.check(config, updater.self_query());
    if (!usable_check(check, res)) return;
    if (!check.update_available) return send_error(res, "NO_UPDATE_AVAILABLE", "当前已是最新版本");
    const std::filesystem::path updates = updater.updates_dir();
    const std::filesystem::path package = package_file_path(updates, check.manifest);
    const std::filesystem::path staging =
        updates / path_from_utf8("staging-" + check.manifest.version + "-" + std::to_string(check.manifest.build));
    const platform::StartedProgram& started = platform::started_program();
    const std::filesystem::path& program = started.path;
    // The manifest's digest and path go in together with the package, and the result describes the
    // payload to install. The plan below takes size and sha256 from that result, not from the
    // manifest, whose values belong to the package.
    const PackageResult prepared =
        prepare_update_install(config, check.manifest_path, check.manifest.sha256, package, staging, program);
    if (!prepared.ok) return send_error(res, prepare_failure_status(prepared.code), prepared.code, prepared.message);
    ApplyPlan plan;
    plan.program = program;
    const std::vector<std::string>& args = updater.info().args;
    // The first argument is the program's own name and is dropped: {"server", "--port", "8080"}
    // becomes {"--port", "8080"}. The empty test is needed because begin() + 1 is undefined on an
    // empty vector.
    if (!args.empty()) plan.arguments.assign(args.begin() + 1, args.end());
    plan.working_dir = platform::current_directory();
    // An empty current directory means it could not be had; the program's own folder stands in, so
    // the plan does not go out without a working directory.
    if (plan.working_dir.empty()) plan.working_dir = program.parent_path();
    // The log shares the staging folder, so the cleanup after a failed start removes it too.
    plan.log_path = staging / "update-apply.log";
    plan.payload_size = prepared.size;
    plan.payload_sha256 = prepared.sha256;
    plan.version = check.manifest.version;
    plan.data_dir = path_from_utf8(updater.info().data_dir);
    // Taken from the same StartedProgram as the path, so both describe the program this process
    // was started from.
    plan.program_identity = started.identity;
    // Writes stop before the script can start; a script that did not start gives them back.
    maintenance.pause_writes();
    const std::string file = path_to_utf8(package.filename());
    // Writes one audit row in its own database write, with the version as its subject. It may
    // throw, so both callers catch: the first refuses the installation, the second just logs.
    const auto record = [&](const std::string& action, const std::string& detail) {
        db.write([&](sqlite3* conn) { audit(conn, action, "system", 0, check.manifest.version, detail); });
    };
    // Turns true once the update_install row is written. The failure branch reads it to decide
    // whether that row needs a counterpart.
    bool recorded = false;
    // The one point where the installation becomes final: a stop asked for before it
    // refuses the installation, one asked for after it lets the script go on. The audit
    // row is written before the script starts, so no program it installs goes unrecorded.
    const PackageResult applied = start_apply_script(prepared.path, plan, staging, [&](PackageResult& r) {
        // Tested before the audit write, so an installation refused by a stop leaves no row
        // behind.
        if (process_stopping()) {
            r.fail("SERVER_STOPPING", "程序正在停止，未安装更新");
            return false;
        }
        try {
            record("update_install", "自动替换: " + file);
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, std::string("更新安装审计写入失败: ") + e.what());
            // The exception is turned into a failed result here, so it takes the same cleanup path
            // as other failures instead of leaving the staging folder behind.
            r.fail("UPDATE_APPLY_FAILED", std::string("更新安装审计写入失败，未安装更新：") + e.what());
            return false;
        }
        recorded = true;
        return true;
    });
    // UPDATE_APPLY_UNSUPPORTED: this installation cannot replace its program (where it
    // lives, or what its paths hold); the server keeps running, and nothing unpacked stays.
    if (!applied.ok) {
        // The error_code form does not throw for a file that cannot be deleted, so the caller
        // still hears why the installation failed.
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        if (recorded) {
            try {
                // Without this row the log would show an installation that did not happen. If it
                // cannot be written either, a warning is enough, because the answer already
                // reports the first failure.
                record("update_install_failed", applied.message);
            } catch (const std::exception& e) {
                log_message(LogLevel::WARN, std::string("更新安装审计写入失败: ") + e.what());
            }
        }
        // Comes after the cleanup, since the throw leaves the function and skips everything below.
        if (applied.code == "SERVER_STOPPING") throw AppError(applied.code, applied.message);
        // These three codes speak of the state of the installation, so they are conflicts. Other
        // codes may come from either stage and share the mapping used for preparation.
        const int status = applied.code == "UPDATE_APPLY_UNSUPPORTED" || applied.code == "UPDATE_INSTALL_BUSY" ||
                                   applied.code == "UPDATE_PROGRAM_REPLACED"
                               ? 409
                               : prepare_failure_status(applied.code);
        return send_error(res, status, applied.code, applied.message);
    }
    // From here the claim outlasts this function, so a second installation is refused while the
    // script waits for the process to go.
    claim.keep();
    send_json(res, {{"ok", true}, {"mode", applied.mode}, {"restarting", true}, {"file", file}, {"message", applied.message}});
    http.schedule_stop(kInstallStopDelay);
}

}  // namespace

// The handlers capture these objects by reference, so all four must outlive the returned list. The
// list itself calls nothing; work starts when a request arrives.
RouteList maintenance_routes(HttpServer& http, Updater& updater, Db& db, MaintenanceSeam& maintenance) {
    return {
        {Method::Get, "/api/update/check", "",
         [&updater](const httplib::Request& req, httplib::Response& res) { answer_check(updater, req, res); }},
        {Method::Get, "/api/update/status", "setting.read",
         [&updater](const httplib::Request&, httplib::Response& res) { answer_status(updater, res); }},
        {Method::Post, "/api/update/download", "setting.write",
         [&updater](const httplib::Request&, httplib::Response& res) { answer_download(updater, res); }},
        {Method::Post, "/api/update/download/cancel", "setting.write",
         [&updater](const httplib::Request&, httplib::Response& res) { answer_cancel(updater, res); }},
        {Method::Post, "/api/update/install", "setting.write",
         [&http, &updater, &db, &maintenance](const httplib::Request& req, httplib::Response& res) {
             answer_install(http, updater, db, maintenance, req, res);
         }},
    };
}

}  // namespace vantri

#include "maintenance/restore/restore_routes.h"

#include "core/data_dir.h"
#include "core/request_context.h"
#include "core/token.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "http/http_server.h"
#include "http/maintenance_seam.h"
#include "http/route_helpers.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/restore/confirmation_reading.h"
#include "maintenance/restore/restore_candidates.h"
#include "maintenance/restore/restore_ledger.h"
#include "maintenance/restore/restore_ledger_recovery.h"
#include "maintenance/restore/restore_request.h"
#include "maintenance/restore/shared_precheck.h"
#include "maintenance/restore/staged_restore.h"

#include <chrono>
#include <memory>

namespace vantri {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr auto kStopDelay = std::chrono::milliseconds(300);

json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json candidate_rows(const fs::path& dir) {
    json rows = json::array();
    for (const RestoreCandidate& c : list_restore_candidates(dir)) {
        rows.push_back(json{{"file", c.file},
                            {"bytes", c.bytes},
                            {"modified_at", c.modified_at},
                            {"schema_version", c.schema_version},
                            {"readable", c.readable},
                            {"error", text_or_null(c.error)}});
    }
    return rows;
}

bool refuse_unsafe_name(httplib::Response& res, const std::string& name) {
    if (is_safe_file_name(name)) return false;
    send_error(res, "INVALID_FILE_NAME", "备份文件名不合法");
    return true;
}

std::string file_member(const json& body) {
    const auto it = body.is_object() ? body.find("file") : body.end();
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json precheck_answer(const std::string& name, const RestorePrecheck& c) {
    return json{{"ok", c.ok},
                {"file", name},
                {"bytes", c.bytes},
                {"modified_at", c.modified_at},
                {"schema_version", c.schema_version},
                {"current_schema_version", c.current_schema_version},
                {"compatible", c.compatible},
                {"will_migrate", c.will_migrate},
                {"is_app_database", c.is_app_database},
                {"integrity_ok", c.integrity_ok},
                {"digest", c.ok ? json(c.digest) : json(nullptr)},
                {"error", c.ok ? json(nullptr) : json{{"code", c.error_code}, {"message", c.error_message}}}};
}

json result_answer(const RestoreResult& r) {
    return json{{"ran", r.ran},
                {"ok", r.ok},
                {"file", r.file},
                {"at", r.at},
                {"schema_version", r.schema_version},
                {"safety_backup", r.safety_backup},
                {"error_code", text_or_null(r.error_code)},
                {"error_message", r.error_message},
                {"flush_error", text_or_null(r.flush_error)},
                {"audit_error", text_or_null(r.audit_error)},
                {"client_request_id", text_or_null(r.client_request_id)}};
}

bool is_admin() { return request_context().role == "admin"; }

json staged_answer(const std::string& file) {
    return json{{"ok", true},
                {"state", "restarting"},
                {"file", file},
                {"message", "已进入维护状态，程序即将退出；重新打开后将完成恢复并显示结果"}};
}

// What a confirmation led to: the restore carried_out_confirmation reads for its id, or (in
// a data folder that has no ledger entry for it yet) the result that names it.
std::optional<CarriedOutRestore> confirmation_led_to(const RestoreFiles& files, const RestoreLedger& known,
                                                     const std::string& client_id) {
    if (client_id.empty()) return std::nullopt;
    if (auto kept = carried_out_confirmation(known, files.database, client_id)) return kept;
    const auto r = read_restore_result(files.data_dir);
    if (!r || !r->ran || r->client_request_id != client_id) return std::nullopt;
    return CarriedOutRestore{r->client_request_id, r->request_id,    r->file,
                             r->at,                r->ok,            r->error_code,
                             r->error_message,     "网页向导",        r->safety_backup};
}

json confirmation_outcome(const CarriedOutRestore& r) {
    if (r.uncertain) {
        return json{{"ok", false},
                    {"file", r.backup},
                    {"at", r.restored_at},
                    {"error_code", "RESTORE_OUTCOME_UNKNOWN"},
                    {"error_message", "该恢复请求已不再待执行：" + unplaced_restore_words(r) +
                                          (r.told_by_journal ? "" : "，它可能已执行了这次确认") +
                                          "，结果无法确认，请在操作日志中核对；本次未再次安排"},
                    {"safety_backup", r.safety_backup},
                    {"client_request_id", r.client_request_id}};
    }
    return json{{"ok", r.ok},
                {"file", r.backup},
                {"at", r.restored_at},
                {"error_code", text_or_null(r.error_code)},
                {"error_message", r.error_message},
                {"safety_backup", r.safety_backup},
                {"client_request_id", r.client_request_id}};
}

// The answer to a confirmation sent again after a start carried out its restore: what
// that restore did (which backup, when), and that nothing is staged again.
json carried_out_answer(const CarriedOutRestore& r) {
    if (r.uncertain) {
        const json outcome = confirmation_outcome(r);
        return json{{"ok", true},
                    {"state", "done"},
                    {"file", r.backup},
                    {"backup", r.backup},
                    {"restored_at", nullptr},
                    {"message", outcome["error_message"]},
                    {"result", outcome}};
    }
    const std::string message =
        r.ok ? "该恢复请求已执行：" + r.backup + " 已于 " + r.restored_at + " 恢复，本次未再次恢复"
             : "该恢复请求已执行：恢复 " + r.backup + " 失败（" + r.error_message + "），本次未再次安排；如需恢复，请重新预检查后再确认";
    return json{{"ok", true},
                {"state", "done"},
                {"file", r.backup},
                {"backup", r.backup},
                {"restored_at", r.restored_at},
                {"message", message},
                {"result", confirmation_outcome(r)}};
}

// The request id of a confirmation: its header's, else its body's.
std::string confirmation_id(const httplib::Request& req) {
    const std::string header = req.get_header_value("X-Request-Id");
    if (!header.empty()) return header;
    const json body = json::parse(req.body, nullptr, false);
    const auto sent = body.is_object() ? body.find("request_id") : body.end();
    return sent != body.end() && sent->is_string() ? sent->get<std::string>() : std::string();
}

// The answer to a confirmation sent again that a start took up (nothing is staged under
// its id) when neither the ledger nor the result says what became of it (the ledger is
// damaged until the next start makes it again): said in words, nothing staged.
json taken_up_answer(const json& first) {
    const std::string file = first.value("file", "");
    return json{{"ok", true},
                {"state", "done"},
                {"file", file},
                {"backup", file},
                {"restored_at", nullptr},
                {"message", "该恢复请求已不再待执行（备份 " + file +
                                "）：此前的启动已处理或取消了它，其结果的记录暂时无法读取，请在操作日志中核对；本次未再次安排，如需恢复，请重新预检查后再确认"},
                {"result", nullptr}};
}

// A confirmation sent again after a start carried out its restore: its first answer says
// what that restore did, not that a restart is to come.
RepeatRule confirmation_repeat_rule(const RestoreFiles& files) {
    return {[files](sqlite3*, const httplib::Request& req, json& answer) {
                const fs::path& data_dir = files.data_dir;
                const std::string id = confirmation_id(req);
                RestoreLedger known;
                try {
                    known = files.known();
                } catch (const std::exception&) {
                    // Not known: answered below in words, nothing staged.
                }
                if (const auto done = confirmation_led_to(files, known, id)) {
                    answer.update(carried_out_answer(*done));
                    return;
                }
                if (answer.value("state", "") != "restarting") return;
                // Still staged under its id: the restart it announced is still to come.
                if (const auto staged = peek_restore_request(data_dir); staged && staged->client_request_id == id) return;
                if (restore_request_present(data_dir) && !peek_restore_request(data_dir)) return;
                answer = taken_up_answer(answer);
            },
            {},
            true};
}

}  // namespace

RouteList restore_routes(HttpServer& http, MaintenanceSeam& maintenance, fs::path backups_dir) {
    const fs::path data_dir = path_from_utf8(http.info().data_dir);
    const RestoreFiles files{data_dir, path_from_utf8(http.info().database_path), backups_dir};
    const bool custom_dir = http.info().backup_dir_is_custom;
    // The precheck and the apply's check of one file share a read that is under way.
    const auto checks = std::make_shared<SharedPrecheck>();
    const auto check_backup = [checks, backups_dir](const std::string& name) {
        return checks->check(name, [&] { return precheck_backup(backups_dir / path_from_utf8(name)); });
    };
    return {
        {Method::Get, "/api/restore/backups", "setting.read",
         [backups_dir, custom_dir](const httplib::Request&, httplib::Response& res) {
             const json rows = candidate_rows(backups_dir);
             send_json(res, json{{"ok", true}, {"rows", rows}, {"count", rows.size()}, {"dir_is_custom", custom_dir}});
         }},
        {Method::Post, "/api/restore/precheck", "setting.read",
         [check_backup](const httplib::Request& req, httplib::Response& res) {
             const std::string name = file_member(parse_json_body(req));
             if (refuse_unsafe_name(res, name)) return;
             send_json(res, precheck_answer(name, check_backup(name)));
         }},
        {Method::Post, "/api/restore/apply", "setting.write",
         [&http, &maintenance, backups_dir, data_dir, files, check_backup](const httplib::Request& req,
                                                                             httplib::Response& res) {
             if (!is_admin()) return send_error(res, "FORBIDDEN", "仅管理员可执行恢复");
             const json body = parse_json_body(req);
             const auto confirm = body.is_object() ? body.find("confirm") : body.end();
             if (confirm == body.end() || !confirm->is_boolean() || !confirm->get<bool>()) {
                 return send_error(res, "RESTORE_CONFIRM_REQUIRED", "恢复数据库需要二次确认");
             }
             const std::string name = file_member(body);
             if (refuse_unsafe_name(res, name)) return;
             // What the precheck showed and the user confirmed: the content restored is that one.
             const auto shown = body.find("digest");
             if (shown == body.end() || !shown->is_string() || shown->get<std::string>().empty()) {
                 return send_error(res, "RESTORE_CONFIRM_REQUIRED", "恢复数据库需要二次确认：请先预检查备份，再确认所显示的备份");
             }
             // The page's id of this confirmation, kept when it sends the confirmation again
             // after an answer that never came: a confirmation is staged once.
             const auto sent_id = body.find("request_id");
             if (sent_id != body.end() && !sent_id->is_string()) {
                 return send_error(res, "INVALID_INPUT", "参数格式不正确: request_id");
             }
             const std::string client_id = sent_id == body.end() ? std::string() : sent_id->get<std::string>();
             // What is known of the restores carried out, made again from the database and the
             // safety copies when the ledger cannot tell: never taken for "none".
             RestoreLedger known;
             try {
                 known = files.known();
             } catch (const std::exception& e) {
                 return send_error(res, 409, "RESTORE_RECORD_UNREADABLE",
                                   std::string("无法确定这次确认是否已执行过：恢复记录无法读取，也无法根据数据库与恢复前备份重建（") +
                                       e.what() + "）；本次未安排恢复，数据库未改动，请重新启动程序后再试");
             }
             if (const auto done = confirmation_led_to(files, known, client_id)) {
                 return send_json(res, carried_out_answer(*done));
             }
             // One apply (or installation) at a time: the request written is the answer's.
             MaintenanceClaim claim(maintenance, MaintenanceStep::restore);
             if (!client_id.empty() && (claim.held() || maintenance.holder() == MaintenanceStep::restore)) {
                 // Staged by this confirmation already: its answer again, and the stop it
                 // announced (scheduled once whoever asks).
                 if (const auto staged = peek_restore_request(data_dir);
                     staged && staged->client_request_id == client_id) {
                     if (claim.held()) claim.keep();
                     maintenance.pause_writes();
                     http.schedule_stop(kStopDelay);
                     return send_json(res, staged_answer(staged->file));
                 }
             }
             if (!claim.held()) return send_error(res, "MAINTENANCE_BUSY", claim.refusal());
             // A restore the ledger's rebuild placed without its confirmation may have been this
             // one: said, and staged only when the user confirms again knowing it ("again").
             const auto again = body.find("again");
             if (again == body.end() || !again->is_boolean() || !again->get<bool>()) {
                 const std::string made_at = file_modified_text(backups_dir / path_from_utf8(name));
                 if (const auto unplaced = find_unplaced_restore_of(known, name, made_at)) {
                     return send_error(res, 409, "RESTORE_CONFIRMATION_UNCERTAIN",
                                       "无法确定这次确认是否已执行过：" + unplaced_restore_words(*unplaced) +
                                           "，它可能正是这次确认；本次未安排恢复，数据库未改动。如确要再次恢复 " + name +
                                           "，请再次确认");
                 }
             }
             const fs::path path = backups_dir / path_from_utf8(name);
             const RestorePrecheck check = check_backup(name);
             if (!check.ok) return send_error(res, 409, check.error_code, check.error_message);
             if (check.digest != shown->get<std::string>()) {
                 return send_error(res, 409, "BACKUP_CHANGED",
                                   "备份在预检查后被改动：" + name + "；恢复未执行，数据库未改动，请重新预检查后再确认");
             }
             std::error_code ec;
             const fs::path absolute = fs::absolute(path, ec);
             RestoreRequest request{name, path_to_utf8(ec ? path : absolute), request_context().actor, "网页向导",
                                    now_text(), std::nullopt, random_hex(8),
                                    ShownBackup{check.schema_version, check.digest, 0, {}}, client_id};
             std::string error;
             if (!write_restore_request(data_dir, request, error)) {
                 return send_error(res, "RESTORE_REQUEST_FAILED", error);
             }
             // The earlier restore's result answers no longer; this request gets its own.
             clear_restore_result(data_dir);
             claim.keep();
             maintenance.pause_writes();
             http.schedule_stop(kStopDelay);
             send_json(res, staged_answer(name));
         },
         confirmation_repeat_rule(files)},
        {Method::Get, "/api/restore/result", "setting.read",
         [data_dir, files](const httplib::Request& req, httplib::Response& res) {
             auto result = read_restore_result(data_dir);
             json answer{{"ok", true}};
             std::optional<RestoreLedger> known;
             const auto known_now = [&]() -> const RestoreLedger& {
                 if (!known) known = files.known();
                 return *known;
             };
             // What became of the confirmation the page sent under this id, when a start
             // carried it out: kept whatever was restored or cleared since.
             if (req.has_param("request_id")) {
                 const auto done = confirmation_led_to(files, known_now(), req.get_param_value("request_id"));
                 answer["confirmation"] = done ? confirmation_outcome(*done) : json(nullptr);
             }
             // A staged request that the result does not answer is still to be carried out
             // (the result, of an earlier one, is not its answer), unless it was carried out
             // and its file left behind.
             if (restore_request_present(data_dir)) {
                 const std::optional<RestoreRequest> staged = peek_restore_request(data_dir);
                 const bool answered = result && staged && result_answers(*result, *staged);
                 if (!answered && !(staged && carried_out_request(known_now(), files.database, *staged))) {
                     result.reset();
                     answer["pending"] = staged ? json{{"file", staged->file},
                                                       {"requested_at", staged->requested_at},
                                                       {"client_request_id", text_or_null(staged->client_request_id)}}
                                                : json::object();
                 }
             }
             answer["result"] = result ? result_answer(*result) : json(nullptr);
             send_json(res, answer);
         }},
        {Method::Post, "/api/restore/result/clear", "setting.write",
         [data_dir](const httplib::Request&, httplib::Response& res) {
             if (!is_admin()) return send_error(res, "FORBIDDEN", "仅管理员可清理恢复结果");
             clear_restore_result(data_dir);
             send_json(res, json{{"ok", true}});
         }},
    };
}

}  // namespace vantri

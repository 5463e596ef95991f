#include "http/request_journal.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/db/write_companion.h"
#include "core/hmac_sha256.h"
#include "core/logger.h"
#include "core/request_context.h"
#include "core/sha256.h"
#include "core/text/time_text.h"
#include "http/route_helpers.h"

#include <sqlite3.h>

#include <optional>
#include <utility>

namespace vantri {

namespace {

constexpr std::size_t kMaxIdLength = 128;

bool valid_request_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdLength) return false;
    for (const char c : id) {
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

nlohmann::json body_json(const httplib::Request& req) {
    if (req.body.empty()) return nlohmann::json::object();
    return nlohmann::json::parse(req.body, nullptr, false);
}

std::string body_request_id(const nlohmann::json& body) {
    if (!body.is_object()) return {};
    const auto found = body.find("request_id");
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

nlohmann::json answer_json(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    return value.is_discarded() ? nlohmann::json(text) : value;
}

struct Kept {
    std::int64_t user_id = 0;
    std::string digest;
    std::optional<std::int64_t> status;
    std::string answer;
    std::string method;
    std::string path;
    bool undone = false;
    std::string undone_backup;
    std::string undone_at;
};

std::optional<Kept> find_kept(sqlite3* c, const std::string& request_id) {
    Stmt st(c, R"(SELECT user_id, digest, status, answer, method, path, undone_backup IS NOT NULL, undone_backup, undone_at
                  FROM request_journal WHERE request_id = ?;)");
    st.bind_text(1, request_id);
    if (!st.step()) return std::nullopt;
    return Kept{st.column_int(0),      st.column_text(1),     st.column_optional_int(2),
                st.column_text(3),     st.column_text(4),     st.column_text(5),
                st.column_int(6) != 0, st.column_text(7),     st.column_text(8)};
}

// The refusal (409) of a repeat of an id whose write a restore undid.
nlohmann::json undone_by_restore(const Kept& kept) {
    return {{"code", "REQUEST_UNDONE_BY_RESTORE"},
            {"message", "该请求此前已保存，但之后数据库已恢复到备份「" + kept.undone_backup + "」（" + kept.undone_at +
                            "），该提交的内容已不在数据库中：本次提交未保存，请核对后重新提交"},
            {"backup", kept.undone_backup},
            {"restored_at", kept.undone_at}};
}

nlohmann::json error_body(const AppError& e) {
    nlohmann::json body = {{"code", e.code}, {"message", e.what()}};
    for (const auto& [name, value] : e.figures) body[name] = value;
    return body;
}

// What a repeat of `kept` (answered, not undone) gets now: its status and body, or the
// refusal of a record gone (status 409). `answer` is the first answer as it is now.
struct Repeat {
    int status = 0;
    nlohmann::json body;
    nlohmann::json answer;
    std::optional<AppError> gone;
};

Repeat repeat_of(const Db& db, const Kept& kept, const RepeatRule* repeat, const httplib::Request& req) {
    Repeat r{static_cast<int>(kept.status.value_or(0)), nlohmann::json(), answer_json(kept.answer), std::nullopt};
    if (repeat != nullptr && repeat->describe_now && r.answer.is_object()) {
        try {
            db.read([&](sqlite3* c) { repeat->describe_now(c, req, r.answer); });
        } catch (const AppError& e) {
            if (e.code != "REQUEST_RECORD_GONE") throw;
            r.gone = e;
        }
    }
    if (r.gone) {
        r.status = 409;
        r.body = error_body(*r.gone);
        return r;
    }
    r.body = r.answer;
    if (r.body.is_object()) r.body["repeated"] = true;
    return r;
}


// The number of the record a first answer names, or empty.
std::string record_named(const nlohmann::json& answer) {
    if (!answer.is_object()) return {};
    for (const char* key : {"doc_no", "settle_no"}) {
        const auto found = answer.find(key);
        if (found != answer.end() && found->is_string() && !found->get<std::string>().empty()) {
            return found->get<std::string>();
        }
    }
    return {};
}

// The refusal of other content under a kept id, naming the record its first answer names.
std::string other_content_message(const nlohmann::json& answer) {
    const std::string record = record_named(answer);
    if (record.empty()) return "该请求已执行，内容不同：本次提交未保存。如需另行保存请重新提交";
    return "该请求已保存为 " + record + "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交";
}

// The refusal of a repeat of an id kept under another journal key: whether its content is
// the same cannot be told.
std::string unverifiable_message(const nlohmann::json& answer) {
    const std::string record = record_named(answer);
    const std::string cannot = "，但请求日志的密钥已更换，无法核对本次提交与当时的内容是否相同：本次提交未保存。";
    if (record.empty()) return "该请求此前已执行" + cannot + "请刷新列表核对当时保存的内容，不要重复提交";
    return "该请求此前已保存为 " + record + cannot + "请打开该记录核对，不要重复提交";
}

// The time an id is kept from: the wall clock's `wall`, or the time the pruner trusts when
// the wall clock reads earlier (a clock set back). That is its last round's time or, before
// any round (a new shop, a server never up long enough for one), the newest time the
// database holds, as the pruner takes it. The time trusted is no later than the true time,
// so such a stamp marks the clock as behind (the first mark stays) for the pruner to stamp
// the id anew once the clock is right.
std::string id_stamp(sqlite3* c, const std::string& wall) {
    Stmt trusted(c, R"(SELECT datetime(trusted) FROM (
                         SELECT COALESCE((SELECT trusted_at FROM request_journal_clock WHERE id = 1),
                                         max(COALESCE((SELECT max(created_at) FROM request_journal), ''),
                                             COALESCE((SELECT max(at) FROM audit_log), ''))) AS trusted)
                       WHERE CAST(strftime('%s', trusted) AS INTEGER) > CAST(strftime('%s', ?) AS INTEGER);)");
    trusted.bind_text(1, wall);
    if (!trusted.step()) return wall;
    std::string stamp = trusted.column_text(0);
    Stmt mark(c, R"(INSERT INTO request_journal_clock (id, trusted_at, behind_since) VALUES (1, ?1, ?1)
                    ON CONFLICT (id) DO UPDATE SET behind_since = COALESCE(behind_since, trusted_at);)");
    mark.bind_text(1, stamp);
    mark.run();
    return stamp;
}

void insert_pending(sqlite3* c, const std::string& request_id, std::int64_t user_id, const std::string& digest,
                    const httplib::Request& req, std::chrono::system_clock::time_point wall) {
    const std::string stamp = id_stamp(c, local_text(wall));
    Stmt st(c, R"(INSERT OR IGNORE INTO request_journal (request_id, user_id, digest, method, path, created_at)
                  VALUES (?, ?, ?, ?, ?, ?);)");
    st.bind_text(1, request_id).bind_int(2, user_id).bind_text(3, digest).bind_text(4, req.method).bind_text(5, req.path);
    st.bind_text(6, stamp);
    st.run();
}

// The refusal (409) of a request under an id its sender abandoned.
nlohmann::json abandoned_refusal() {
    return {{"code", "REQUEST_ABANDONED"},
            {"message", "该提交此前已告知未收到，之后到达的该提交不再执行：本次未保存任何内容，请刷新列表核对，如需保存请重新提交"}};
}

// Keeps `request_id` as abandoned by `user_id`: a row with its sender, the abandoned mark
// for digest and the refusal a request under it gets, as a refused request is kept.
void insert_abandoned(sqlite3* c, const std::string& request_id, std::int64_t user_id,
                      std::chrono::system_clock::time_point wall) {
    const std::string stamp = id_stamp(c, local_text(wall));
    Stmt st(c, R"(INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at)
                  VALUES (?, ?, ?, '', '', 409, ?, ?);)");
    st.bind_text(1, request_id).bind_int(2, user_id).bind_text(3, kAbandonedMark);
    st.bind_text(4, json_text(abandoned_refusal())).bind_text(5, stamp);
    st.run();
}

// Keeps `res` as the answer of the row of `request_id` that awaits one; false when none does.
bool fill_answer(sqlite3* c, const std::string& request_id, int status, const std::string& answer) {
    Stmt st(c, R"(UPDATE request_journal SET status = ?, answer = ? WHERE request_id = ? AND status IS NULL;)");
    st.bind_int(1, status).bind_text(2, answer).bind_text(3, request_id);
    st.run();
    return sqlite3_changes(c) > 0;
}

// What of `res` the journal keeps: its body without credentials and, for a success whose
// rule keeps less, only what finds its record again.
std::string kept_answer(const httplib::Response& res, const RepeatRule& repeat) {
    const bool succeeded = res.status >= 200 && res.status < 300;
    const bool credential = res.body.find("token") != std::string::npos || res.body.find("csrf") != std::string::npos ||
                            res.body.find("password") != std::string::npos;
    if (!credential && !(succeeded && repeat.keep)) return res.body;
    nlohmann::json answer = nlohmann::json::parse(res.body, nullptr, false);
    if (!answer.is_object()) return res.body;
    if (succeeded && repeat.keep) answer = repeat.keep(answer);
    answer_without_credentials(answer);
    return json_text(answer);
}

// Marks the request being carried out for as long as it lives.
class Running {
public:
    Running(std::mutex& mutex, std::unordered_map<std::string, std::int64_t>& running, std::string id,
            std::int64_t user_id)
        : mutex_(mutex), running_(running), id_(std::move(id)) {
        std::lock_guard lock(mutex_);
        running_[id_] = user_id;
    }
    ~Running() {
        std::lock_guard lock(mutex_);
        running_.erase(id_);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    std::mutex& mutex_;
    std::unordered_map<std::string, std::int64_t>& running_;
    std::string id_;
};

}  // namespace

std::string keyed_digest(std::string_view key, std::string_view sha256_hex_text) {
    return sha256_hex(hmac_sha256(key, sha256_hex_text)).substr(0, 32);
}

bool answer_without_credentials(nlohmann::json& answer) {
    if (!answer.is_object()) return false;
    bool held = false;
    for (const char* key : {"remember_token", "csrf", "token", "password"}) held = answer.erase(key) > 0 || held;
    return held;
}

std::string request_content_digest(const httplib::Request& req, std::string_view key) {
    std::string text = req.method + "\n" + req.path + "\n";
    for (const auto& [name, value] : req.params) text += name + "=" + value + "&";
    text += "\n";
    nlohmann::json body = body_json(req);
    if (body.is_discarded()) {
        text += req.body;
    } else {
        if (body.is_object()) body.erase("request_id");
        text += json_text(body);
    }
    return keyed_digest(key, sha256_hex(sha256(text)));
}

httplib::Server::Handler RequestJournal::journaled(Method method, const std::string& pattern,
                                                   httplib::Server::Handler handler, RepeatRule repeat,
                                                   ExceptionAnswer answer_exception) {
    routes_.push_back({method_name(method), std::regex(pattern), repeat});
    return [this, handler = std::move(handler), repeat = std::move(repeat),
            answer_exception = std::move(answer_exception)](const httplib::Request& req, httplib::Response& res) {
        serve(req, res, handler, repeat, answer_exception);
    };
}

void RequestJournal::serve(const httplib::Request& req, httplib::Response& res, const httplib::Server::Handler& handler,
                           const RepeatRule& repeat, const ExceptionAnswer& answer_exception) {
    const std::string header_id = req.get_header_value("X-Request-Id");
    const nlohmann::json body = body_json(req);
    const std::string body_id = repeat.body_id ? body_request_id(body) : std::string();
    if (!header_id.empty() && !body_id.empty() && header_id != body_id) {
        return send_error(res, 400, "INVALID_INPUT", "请求头与请求体中的请求号不一致");
    }
    const std::string request_id = header_id.empty() ? body_id : header_id;
    const std::int64_t user_id = request_context().user_id;
    // A damaged file keeps no journal: what it still serves (signing out, the restore wizard)
    // runs as without an id, so that the journal never stands in the way out.
    if (request_id.empty() || user_id == 0 || db_.damage().found()) return handler(req, res);
    if (!valid_request_id(request_id)) {
        return send_error(res, 400, "INVALID_INPUT", "请求号格式不正确：应为 1 至 128 个不含空格的 ASCII 字符");
    }
    adopt_request_id(request_id);
    const std::string digest = request_content_digest(req, key_);

    const KeyedMutex::Hold one_at_a_time(ids_, request_id);
    std::optional<Kept> kept;
    try {
        db_.read([&](sqlite3* c) { kept = find_kept(c, request_id); });
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        return handler(req, res);
    }
    // Another user's id: this session cannot speak for it (its sender may be signed out in
    // a tab whose cookie another user's sign-in replaced), so the refusal tells nothing of it.
    if (kept && kept->user_id != user_id) {
        return send_error(res, 409, "DUPLICATE_REQUEST", "该请求号已被其他用户使用：本次提交未保存，请重新提交");
    }
    // From here on the answer is the journal's word on this id, whatever it is: an answer
    // without this header (a refusal before the id was looked up) tells nothing of it.
    res.set_header("X-Request-Seen", request_id);
    if (kept) {
        if (kept->digest == kAbandonedMark) return send_json(res, 409, abandoned_refusal());
        if (kept->undone) return send_json(res, 409, undone_by_restore(*kept));
        if (!kept->status) {
            return send_error(res, 409, "REQUEST_DONE_UNANSWERED",
                              "该请求此前已执行，但未能记下当时的结果：请刷新列表核对，不要重复提交");
        }
        const Repeat now = repeat_of(db_, *kept, &repeat, req);
        if (kept->digest != digest) {
            // Whatever else the request asks, the record its id saved is gone: that is said.
            if (now.gone) return send_json(res, now.status, now.body);
            if (kept->digest.starts_with(kAnotherKeyMark)) {
                return send_error(res, 409, "REQUEST_CONTENT_UNVERIFIABLE", unverifiable_message(now.answer));
            }
            if (repeat.refuse_other && !body.is_discarded() && !now.gone) {
                if (const std::optional<AppError> refusal = repeat.refuse_other(now.answer, body)) {
                    return send_app_error(res, *refusal, req.path);
                }
            }
            return send_error(res, 409, "DUPLICATE_REQUEST", other_content_message(now.answer));
        }
        send_json(res, now.status, now.body);
        if (!now.gone) res.set_header("X-Request-Repeated", "1");
        return;
    }

    {
        const Running running(running_mutex_, running_, request_id, user_id);
        const WriteCompanion record([&](sqlite3* c) { insert_pending(c, request_id, user_id, digest, req, wall_()); });
        try {
            handler(req, res);
        } catch (...) {
            answer_exception(req, res, std::current_exception());
        }
    }
    keep_answer(request_id, user_id, digest, req, res, repeat);
}

void RequestJournal::keep_answer(const std::string& request_id, std::int64_t user_id, const std::string& digest,
                                 const httplib::Request& req, const httplib::Response& res, const RepeatRule& repeat) {
    const bool succeeded = res.status >= 200 && res.status < 300;
    try {
        const std::string answer = kept_answer(res, repeat);
        db_.write([&](sqlite3* c) {
            // Only a row the request's own writes left: a request that wrote nothing is kept
            // when it succeeded.
            if (!fill_answer(c, request_id, res.status, answer) && succeeded) {
                insert_pending(c, request_id, user_id, digest, req, wall_());
                fill_answer(c, request_id, res.status, answer);
            }
        });
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, "请求结果未能记入请求日志: " + request_id + " " + e.what());
    }
}

const RequestJournal::JournaledRoute* RequestJournal::route_of(const std::string& method, const std::string& path) const {
    for (const JournaledRoute& route : routes_) {
        if (route.method == method && std::regex_match(path, route.pattern)) return &route;
    }
    return nullptr;
}

nlohmann::json RequestJournal::state_of(std::int64_t user_id, const std::string& request_id) const {
    {
        std::lock_guard lock(running_mutex_);
        const auto found = running_.find(request_id);
        if (found != running_.end() && found->second == user_id) return {{"state", "running"}};
    }
    std::optional<Kept> kept;
    db_.read([&](sqlite3* c) { kept = find_kept(c, request_id); });
    if (!kept || kept->user_id != user_id) return {{"state", "unknown"}};
    if (kept->digest == kAbandonedMark) return {{"state", "unknown"}, {"abandoned", true}};
    if (kept->undone) return {{"state", "done"}, {"status", 409}, {"answer", undone_by_restore(*kept)}};
    if (!kept->status) return {{"state", "done"}, {"status", nullptr}, {"answer", nullptr}};
    // The first request as the rule reads it: its method, path and id.
    httplib::Request first;
    first.method = kept->method;
    first.path = kept->path;
    first.set_header("X-Request-Id", request_id);
    const JournaledRoute* route = route_of(first.method, first.path);
    if (route != nullptr) std::regex_match(first.path, first.matches, route->pattern);
    const Repeat now = repeat_of(db_, *kept, route != nullptr ? &route->repeat : nullptr, first);
    return {{"state", "done"}, {"status", now.status}, {"answer", now.body}};
}

nlohmann::json RequestJournal::abandon(std::int64_t user_id, const std::string& request_id) {
    if (db_.damage().found()) return state_of(user_id, request_id);
    if (!valid_request_id(request_id)) return {{"state", "unknown"}, {"abandoned", true}};
    {
        std::lock_guard lock(running_mutex_);
        const auto found = running_.find(request_id);
        if (found != running_.end() && found->second == user_id) return {{"state", "running"}};
    }
    // One at a time with the requests of the id: one that got in first is waited for and
    // found kept; one arriving after finds the id abandoned.
    const KeyedMutex::Hold one_at_a_time(ids_, request_id);
    std::optional<Kept> kept;
    db_.write([&](sqlite3* c) {
        kept = find_kept(c, request_id);
        if (!kept) insert_abandoned(c, request_id, user_id, wall_());
    });
    // Another user's id is never carried out for this one: a request under it is refused.
    if (!kept || kept->user_id != user_id) return {{"state", "unknown"}, {"abandoned", true}};
    return state_of(user_id, request_id);
}

}  // namespace vantri

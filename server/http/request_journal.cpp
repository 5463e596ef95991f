#include "http/request_journal.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/db/write_companion.h"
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

struct Kept {
    std::int64_t user_id = 0;
    std::string digest;
    std::optional<std::int64_t> status;
    std::string answer;
};

std::optional<Kept> find_kept(sqlite3* c, const std::string& request_id) {
    Stmt st(c, R"(SELECT user_id, digest, status, answer FROM request_journal WHERE request_id = ?;)");
    st.bind_text(1, request_id);
    if (!st.step()) return std::nullopt;
    return Kept{st.column_int(0), st.column_text(1), st.column_optional_int(2), st.column_text(3)};
}

nlohmann::json answer_json(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    return value.is_discarded() ? nlohmann::json(text) : value;
}

// The refusal of other content under a kept id, naming the record its first answer names.
std::string other_content_message(const nlohmann::json& answer) {
    std::string record;
    if (answer.is_object()) {
        for (const char* key : {"doc_no", "settle_no"}) {
            const auto found = answer.find(key);
            if (found != answer.end() && found->is_string() && !found->get<std::string>().empty()) {
                record = found->get<std::string>();
                break;
            }
        }
    }
    if (record.empty()) return "该请求已执行，内容不同：本次提交未保存。如需另行保存请重新提交";
    return "该请求已保存为 " + record + "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交";
}

void insert_pending(sqlite3* c, const std::string& request_id, std::int64_t user_id, const std::string& digest,
                    const httplib::Request& req) {
    Stmt st(c, R"(INSERT OR IGNORE INTO request_journal (request_id, user_id, digest, method, path, created_at)
                  VALUES (?, ?, ?, ?, ?, ?);)");
    st.bind_text(1, request_id).bind_int(2, user_id).bind_text(3, digest).bind_text(4, req.method).bind_text(5, req.path);
    st.bind_text(6, now_text());
    st.run();
}

// Keeps `res` as the answer of the row of `request_id` that awaits one; false when none does.
bool fill_answer(sqlite3* c, const std::string& request_id, const httplib::Response& res) {
    Stmt st(c, R"(UPDATE request_journal SET status = ?, answer = ? WHERE request_id = ? AND status IS NULL;)");
    st.bind_int(1, res.status).bind_text(2, res.body).bind_text(3, request_id);
    st.run();
    return sqlite3_changes(c) > 0;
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

std::string request_content_digest(const httplib::Request& req) {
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
    return sha256_hex(sha256(text));
}

httplib::Server::Handler RequestJournal::journaled(httplib::Server::Handler handler, RepeatRule repeat,
                                                   ExceptionAnswer answer_exception) {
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
    const std::string digest = request_content_digest(req);

    const KeyedMutex::Hold one_at_a_time(ids_, request_id);
    std::optional<Kept> kept;
    try {
        db_.read([&](sqlite3* c) { kept = find_kept(c, request_id); });
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        return handler(req, res);
    }
    if (kept) {
        if (kept->user_id != user_id) {
            return send_error(res, 409, "DUPLICATE_REQUEST", "该请求号已被其他用户使用：本次提交未保存，请重新提交");
        }
        if (!kept->status) {
            return send_error(res, 409, "REQUEST_DONE_UNANSWERED",
                              "该请求此前已执行，但未能记下当时的结果：请刷新列表核对，不要重复提交");
        }
        nlohmann::json answer = answer_json(kept->answer);
        if (repeat.describe_now && answer.is_object()) db_.read([&](sqlite3* c) { repeat.describe_now(c, req, answer); });
        if (kept->digest != digest) {
            if (repeat.refuse_other && !body.is_discarded()) {
                if (const std::optional<AppError> refusal = repeat.refuse_other(answer, body)) {
                    return send_app_error(res, *refusal, req.path);
                }
            }
            return send_error(res, 409, "DUPLICATE_REQUEST", other_content_message(answer));
        }
        if (answer.is_object()) answer["repeated"] = true;
        send_json(res, static_cast<int>(*kept->status), answer);
        res.set_header("X-Request-Repeated", "1");
        return;
    }

    {
        const Running running(running_mutex_, running_, request_id, user_id);
        const WriteCompanion record([&](sqlite3* c) { insert_pending(c, request_id, user_id, digest, req); });
        try {
            handler(req, res);
        } catch (...) {
            answer_exception(req, res, std::current_exception());
        }
    }
    keep_answer(request_id, user_id, digest, req, res);
}

void RequestJournal::keep_answer(const std::string& request_id, std::int64_t user_id, const std::string& digest,
                                 const httplib::Request& req, const httplib::Response& res) {
    const bool succeeded = res.status >= 200 && res.status < 300;
    bool prune_now = false;
    {
        std::lock_guard lock(prune_mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_prune_) {
            prune_now = true;
            next_prune_ = now + std::chrono::hours(24);
        }
    }
    try {
        db_.write([&](sqlite3* c) {
            // Only a row the request's own writes left: a request that wrote nothing is kept
            // when it succeeded.
            if (!fill_answer(c, request_id, res) && succeeded) {
                insert_pending(c, request_id, user_id, digest, req);
                fill_answer(c, request_id, res);
            }
        });
        if (prune_now) prune();
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, "请求结果未能记入请求日志: " + request_id + " " + e.what());
    }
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
    if (!kept->status) return {{"state", "done"}, {"status", nullptr}, {"answer", nullptr}};
    return {{"state", "done"}, {"status", *kept->status}, {"answer", answer_json(kept->answer)}};
}

std::int64_t RequestJournal::prune() {
    std::int64_t removed = 0;
    db_.write([&](sqlite3* c) {
        Stmt st(c, R"(DELETE FROM request_journal WHERE created_at < datetime('now', 'localtime', ?);)");
        st.bind_text(1, time_shift(-kKeptDays, "days"));
        st.run();
        removed = sqlite3_changes(c);
    });
    return removed;
}

}  // namespace vantri

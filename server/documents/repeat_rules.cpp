/*
 * Builds the rules that bring a stored answer up to date before it is given again. The callbacks
 * take the answer as JSON, find the record's id in it, read the current row on the given
 * connection and overwrite the fields that may have changed since. When the created record is no
 * longer there, they throw request_record_gone with the number held in the answer. The document
 * detail rule also decides what is kept: a small stub, from which the whole detail is rebuilt.
 */
#include "documents/repeat_rules.h"

#include "core/db/stmt.h"
#include "documents/doc_json.h"
#include "documents/doc_rows.h"
#include "http/route_helpers.h"

#include <cstdint>
#include <string>

namespace vantri {

namespace {

// A missing or non-integer field reads as 0 instead of raising a JSON error, so the caller goes on
// to its row lookup with id 0.
std::int64_t integer_of(const nlohmann::json& answer, const char* key) {
    const auto found = answer.find(key);
    return found != answer.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

std::string text_of(const nlohmann::json& answer, const char* key) {
    const auto found = answer.find(key);
    return found != answer.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The version the first write made, kept as "version": answered as "written_version"
// beside the version now, so that the page that made it goes on from its own write and
// not from another person's since. A row kept without one answers none.
void name_written_version(const nlohmann::json& kept, nlohmann::json& answer) {
    const auto found = kept.find("version");
    if (found != kept.end() && found->is_number_integer()) answer["written_version"] = found->get<std::int64_t>();
}

// The status (and version, where the answer has one) of document `id` now.
void document_now(sqlite3* c, std::int64_t id, nlohmann::json& answer, bool with_version) {
    Stmt st(c, R"(SELECT status, version FROM doc_header WHERE id = ?;)");
    st.bind_int(1, id);
    if (!st.step()) throw request_record_gone(text_of(answer, "doc_no"));
    answer["status"] = st.column_text(0);
    if (with_version) answer["version"] = st.column_int(1);
}

void created_document_now(sqlite3* c, const httplib::Request&, nlohmann::json& answer) {
    document_now(c, integer_of(answer, "id"), answer, true);
}

}  // namespace

RepeatRule document_detail_repeat_rule() {
    RepeatRule rule;
    rule.keep = [](const nlohmann::json& answer) {
        nlohmann::json kept{{"id", integer_of(answer, "id")}, {"doc_no", text_of(answer, "doc_no")}};
        // The version is copied only when it is an integer; without it the stub has no "version"
        // key, and name_written_version later adds nothing.
        if (const auto version = answer.find("version"); version != answer.end() && version->is_number_integer()) {
            kept["version"] = *version;
        }
        return kept;
    };
    rule.describe_now = [](sqlite3* c, const httplib::Request&, nlohmann::json& answer) {
        const std::int64_t id = integer_of(answer, "id");
        // Existence is tested before the detail is read, so that a deleted document is refused
        // with its number taken from the stub.
        Stmt held(c, R"(SELECT 1 FROM doc_header WHERE id = ?;)");
        held.bind_int(1, id);
        if (!held.step()) throw request_record_gone(text_of(answer, "doc_no"));
        nlohmann::json now = doc_detail_to_json(read_doc_detail(c, id));
        // This has to come before the assignment below: `answer` is still the kept stub here, and
        // its version is lost once the fresh detail replaces it.
        name_written_version(answer, now);
        answer = std::move(now);
    };
    return rule;
}

RepeatRule document_repeat_rule() {
    return {created_document_now,
            [](const nlohmann::json& answer, const nlohmann::json& body) -> std::optional<AppError> {
                // A body without save_as_draft counts as asking for approval; a body that is not
                // an object does not.
                const bool approval = body.is_object() && !body.value("save_as_draft", false);
                if (!approval || answer.value("status", std::string()) != "DRAFT") return std::nullopt;
                return AppError("DUPLICATE_REQUEST",
                                "该请求已存为草稿：" + answer.value("doc_no", std::string()) + "，请打开草稿审核",
                                {{"doc_id", integer_of(answer, "id")}});
            },
            true};
}

RepeatRule cost_adjustment_repeat_rule() { return {created_document_now, {}, true}; }

RepeatRule conversion_repeat_rule() {
    return {[](sqlite3* c, const httplib::Request& req, nlohmann::json& answer) {
                // The id of the new document is under "doc_id" here, not "id". The version is left
                // out because a conversion's answer has none.
                document_now(c, integer_of(answer, "doc_id"), answer, false);
                Stmt st(c, R"(SELECT order_status FROM doc_header WHERE id = ?;)");
                // The order comes from the request path, not from the answer. If its row is not
                // found, the order_status already in the answer stays.
                st.bind_int(1, path_id(req));
                if (st.step()) answer["order_status"] = st.column_text(0);
            },
            {},
            true};
}

RepeatRule settlement_repeat_rule() {
    return {[](sqlite3* c, const httplib::Request&, nlohmann::json& answer) {
                Stmt held(c, R"(SELECT 1 FROM settlement WHERE id = ?;)");
                held.bind_int(1, integer_of(answer, "id"));
                if (!held.step()) throw request_record_gone(text_of(answer, "settle_no"));
                // A reversal is a settlement row of its own that points back through reverses_id.
                // Empty text says that there is none.
                Stmt st(c, R"(SELECT settle_no FROM settlement WHERE reverses_id = ? LIMIT 1;)");
                st.bind_int(1, integer_of(answer, "id"));
                answer["reversed_by"] = st.step() ? st.column_text(0) : std::string();
            },
            {},
            true};
}

}  // namespace vantri

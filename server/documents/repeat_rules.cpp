#include "documents/repeat_rules.h"

#include "core/db/stmt.h"
#include "http/route_helpers.h"

#include <cstdint>
#include <string>

namespace vantri {

namespace {

std::int64_t integer_of(const nlohmann::json& answer, const char* key) {
    const auto found = answer.find(key);
    return found != answer.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// The status (and version, where the answer has one) of document `id` now.
void document_now(sqlite3* c, std::int64_t id, nlohmann::json& answer, bool with_version) {
    Stmt st(c, R"(SELECT status, version FROM doc_header WHERE id = ?;)");
    st.bind_int(1, id);
    if (!st.step()) {
        answer["status"] = "DELETED";
        return;
    }
    answer["status"] = st.column_text(0);
    if (with_version) answer["version"] = st.column_int(1);
}

void created_document_now(sqlite3* c, const httplib::Request&, nlohmann::json& answer) {
    document_now(c, integer_of(answer, "id"), answer, true);
}

}  // namespace

RepeatRule document_repeat_rule() {
    return {created_document_now,
            [](const nlohmann::json& answer, const nlohmann::json& body) -> std::optional<AppError> {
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
                document_now(c, integer_of(answer, "doc_id"), answer, false);
                Stmt st(c, R"(SELECT order_status FROM doc_header WHERE id = ?;)");
                st.bind_int(1, path_id(req));
                if (st.step()) answer["order_status"] = st.column_text(0);
            },
            {},
            true};
}

RepeatRule settlement_repeat_rule() {
    return {[](sqlite3* c, const httplib::Request&, nlohmann::json& answer) {
                Stmt st(c, R"(SELECT settle_no FROM settlement WHERE reverses_id = ? LIMIT 1;)");
                st.bind_int(1, integer_of(answer, "id"));
                answer["reversed_by"] = st.step() ? st.column_text(0) : std::string();
            },
            {},
            true};
}

}  // namespace vantri

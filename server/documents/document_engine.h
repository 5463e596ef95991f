// DocumentEngine: every operation on business documents. Each public operation is one
// transaction: the changes run as one Db::write callback, the reads as one Db::read
// callback, so a refused change leaves nothing behind (no row, no audit row, no drawn
// number) and a read sees one consistent state. The engine keeps no state besides the
// credit-limit mode that approval reads; it is safe to call from any worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/credit_confirmation.h"
#include "documents/doc_records.h"

struct sqlite3;

namespace vantri {

class Db;

class DocumentEngine {
public:
    using Created = CreatedDoc;

    DocumentEngine(Db& db, std::string credit_limit_mode) : db_(db), credit_limit_mode_(std::move(credit_limit_mode)) {}
    DocumentEngine(const DocumentEngine&) = delete;
    DocumentEngine& operator=(const DocumentEngine&) = delete;

    // "warn" or "reject"; set once by start-up before the server listens.
    void set_credit_limit_mode(std::string mode) { credit_limit_mode_ = std::move(mode); }
    const std::string& credit_limit_mode() const { return credit_limit_mode_; }

    // A new draft, numbered per type and day. A non-empty request id that some document
    // already carries answers that document as it is now and changes nothing, when that
    // document was saved by the same request (a draft of the same content); another
    // request under the id is refused (request_repeat.h).
    Created save_draft(const DocInput& in);
    // The same for a draft made from the content of another kind of request (a cost
    // adjustment drafted from the cost check's picks): `request_digest` is that request's,
    // kept with the input's request id and compared with the one stored under it. A
    // cost-adjustment line drafted from a difference is refused while another open draft
    // holds one for its pair (difference_adjustments.h).
    Created save_draft(const DocInput& in, std::string_view request_digest);
    // The document a non-empty request id already carries, as it is now (`repeated` set),
    // when the request with `request_digest` saved it as a draft; another request under the
    // id is refused as save_draft refuses it. None for an empty or unknown id. Lets a
    // caller answer a repeat before it works out the draft again.
    std::optional<Created> requested(std::string_view request_id, std::string_view request_digest) const;
    // Replaces a draft's header and lines under the optimistic version and answers the
    // document as this change wrote it, read in the same transaction: its version is the
    // one an approval that follows must name, so that a change by anybody else in between
    // makes that approval conflict. A cost-adjustment line drafted from a difference
    // stays one when the change sends it back without its book quantity.
    DocDetail update_draft(std::int64_t id, const DocInput& in);
    // Removes a draft and its lines; a negative version skips the version comparison.
    void delete_draft(std::int64_t id, std::int64_t version);

    // Turns a draft into an approved document in one transaction: checks the version
    // (negative: none given, a WARN line; a stale one of a document approved or voided
    // since names that state, check_act_not_done), the status ("INVALID_STATUS" "只有草稿可以审核")
    // and the whole document, the customer's credit, then writes the stock moves, the
    // status and version + 1, an order's "CONFIRMED", the receivable or payable entry and
    // the "approve" audit row. Any refusal leaves everything as it was. Answers the
    // document as this approval left it, read in the same transaction.
    DocDetail approve(std::int64_t id, const CreditConfirmation& credit, std::int64_t version);

    // Saves a new document directly as approved (version 1) in one transaction; see
    // save_and_approve_in.
    Created save_and_approve(const DocInput& in, const CreditConfirmation& credit);
    // The same on the connection of a write transaction the caller holds, so that several
    // documents can be approved together. A request id already stored answers that
    // document as it is now (approved or voided) when the same request saved it with
    // approval; another request under the id, a draft's among them, is refused
    // (request_repeat.h). A document stored before request digests were kept is answered
    // unless it is a draft ("DUPLICATE_REQUEST" "该请求已存为草稿：<doc_no>，请打开草稿审核").
    Created save_and_approve_in(sqlite3* db, const DocInput& in, const CreditConfirmation& credit) const;

    // Takes an approved document back in one transaction: voids its entry (refused once
    // anything is settled), writes a counter-row for each of its ledger rows and applies
    // it to the balance (refused when stock it brought in has left since, or when value a
    // cost adjustment added has), marks it "VOIDED" with version + 1, gives converted
    // quantities back to its order and writes the "reverse" audit row. Orders are closed,
    // never reversed. A stale version of a document voided since names that state
    // (check_act_not_done). Any refusal leaves everything as it was.
    void reverse(std::int64_t id, std::int64_t version);

    // Turns chosen quantities of a confirmed order's lines into a new approved document of
    // the order's target type (version 0, stock moved, entry posted, no credit check);
    // each new line keeps its order line's tax rate and whether its price includes tax,
    // so the new document owes what the order showed. Records them as converted and sets
    // the order "CONFIRMED" or "CONVERTED". Runs on the single writer, so two conversions
    // of one order never exceed a line's quantity. A request id is kept on the new
    // document: a repeat of the same conversion answers that document and the order as
    // they are now and converts nothing; another request under the id is refused
    // (request_repeat.h).
    OrderConversion convert_order(std::int64_t order_id, const OrderConvertInput& in);
    // Closes a confirmed order by hand; closing a closed one does nothing.
    void close_order(std::int64_t order_id);

    // One document with its lines in line order; NOT_FOUND "单据不存在".
    DocDetail detail(std::int64_t id) const;

    // For tests: runs with the id on the saving thread after a change or an approval of a
    // draft has committed and before update_draft or approve returns, where another user's
    // act can fall between a write and its answer. Set before requests arrive.
    void set_draft_changed_hook(std::function<void(std::int64_t)> hook) { draft_changed_hook_ = std::move(hook); }

    // The newest documents of a type, newest first; a negative limit means all.
    std::vector<DocSummary> list(const std::string& doc_type, int limit) const;
    // One page of the filtered documents of a type with the count and amount of all.
    DocListPage list_page(const DocListQuery& query) const;

private:
    Db& db_;
    std::string credit_limit_mode_;
    std::function<void(std::int64_t)> draft_changed_hook_;
};

}  // namespace vantri

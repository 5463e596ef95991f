// A submission sent again under its request id. A write that carries a request id (saving
// a document, converting an order, a receipt or payment) stores beside the id a digest of
// the content that defines what it books: the normalised fields of its input and the kind
// of write (a draft or an approval, a conversion of which order). A later request with the
// same id and the same digest is a repeat of it (an answer lost on the way): it is answered
// with the record the first one wrote, as that record is now, and writes nothing. A request
// with the same id and another digest is a different submission that reused the id; it is
// refused with 409 "DUPLICATE_REQUEST" naming the stored record, and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "documents/doc_records.h"

namespace vantri {

// 64 hex digits over the kind and the content (object keys in byte order, so the order of
// a body's keys and the spelling of its numbers do not matter).
std::string request_digest(std::string_view kind, const nlohmann::json& content);

// Of saving a new document as a draft or with approval: every field of the input that the
// stored document is made of, the version and the credit confirmation left out.
std::string document_request_digest(const DocInput& in, bool as_draft);

// Of converting order `order_id`: the warehouse, the date and the lines asked for.
std::string conversion_request_digest(std::int64_t order_id, const OrderConvertInput& in);

// Refuses a request whose digest differs from the one stored with its id under record
// `record_no`: "DUPLICATE_REQUEST" "该请求已保存为 <record_no>，内容不同…".
void require_same_request(std::string_view stored_digest, std::string_view digest, std::string_view record_no);

// Refuses a repeat of a request another user sent (the record was stored by `stored_by`,
// not by the caller): "DUPLICATE_REQUEST" "该请求号已被其他用户使用…". An id is its sender's own.
void require_own_request(std::string_view stored_by);

}  // namespace vantri

// The JSON faces of the document records. doc_input_from_json reads a request body into a
// DocInput, order_convert_input_from_json one into an OrderConvertInput (an order line's
// "price_cents" defaults to -1, the order's price; "request_id" as on a document): the body and each element of "lines" must be JSON objects, a present key must
// hold its kind (a JSON number for integers, cut toward zero; a string for texts; a flag),
// otherwise the JSON library's type error escapes (the HTTP edge answers 500). An integer
// beyond 64 bits is INVALID_INPUT "数值超出范围: " + key; quantities go through parse_qty.
// "version" and "tax_rate_bp" also take null as -1; a line's "book_qty" (a stock count's
// book quantity) may be null or absent, none. The writers produce the answer
// objects of the document routes; quantities are written as decimal texts.
#pragma once

#include <nlohmann/json.hpp>

#include "documents/doc_records.h"

namespace vantri {

DocInput doc_input_from_json(const nlohmann::json& body);
OrderConvertInput order_convert_input_from_json(const nlohmann::json& body);

nlohmann::json doc_detail_to_json(const DocDetail& d);
nlohmann::json doc_summary_to_json(const DocSummary& s);
nlohmann::json doc_page_to_json(const DocListPage& page);

}  // namespace vantri

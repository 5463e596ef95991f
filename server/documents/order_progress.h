// How far an order has been carried out: the converted quantity of its lines and the
// order status that follows from them, on the connection of the caller's write
// transaction. Conversion adds to the converted quantities, reversing a converted
// document gives them back; both leave the order "CONFIRMED" while any line has quantity
// left and "CONVERTED" when none has. A closed order stays closed.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace vantri {

// Writes and returns the order status its lines call for: "CONFIRMED" or "CONVERTED".
std::string settle_order_status(sqlite3* db, std::int64_t order_id);

// Lowers the converted quantity of every order line the document's lines came from by
// that line's quantity (never below 0), then settles the status of each such order that
// is not closed, in the order first met.
void give_back_converted_qty(sqlite3* db, std::int64_t doc_id);

}  // namespace vantri

// The texts the fund-account reports (and their prints) show for stored codes: the
// settlement method and the fund-account kind share one table, compared exactly; a
// ledger line's type comes from its direction and whether it reverses a settlement
// (its link, not its note, so a note that happens to begin with "撤销" changes nothing).
#pragma once

#include "documents/settlement_service.h"

#include <string>

namespace vantri {

// CASH 现金, BANK 银行, WECHAT 微信, ALIPAY 支付宝, OTHER 其他, "" 未记录; others unchanged.
std::string fund_method_text(const std::string& code);
// 期初 for the opening line; 撤销收款 / 撤销付款 for a counter record; else 收款 / 付款.
std::string fund_direction_text(const FundLedgerRow& row);

}  // namespace vantri

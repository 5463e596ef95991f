/*
 * Turns stored codes into display text; a ledger line's type is settled by testing the opening
 * flag first, then the reversal link, and the direction last.
 */
#include "reports/fund_labels.h"

namespace vantri {

std::string fund_method_text(const std::string& code) {
    if (code == "CASH") return "现金";
    if (code == "BANK") return "银行";
    if (code == "WECHAT") return "微信";
    if (code == "ALIPAY") return "支付宝";
    if (code == "OTHER") return "其他";
    if (code.empty()) return "未记录";
    return code;
}

std::string fund_direction_text(const FundLedgerRow& row) {
    if (row.opening) return "期初";
    const bool receipt = row.direction == 1;
    if (row.reverses_id != 0) return receipt ? "撤销收款" : "撤销付款";
    return receipt ? "收款" : "付款";
}

}  // namespace vantri

#include "reports/stock_labels.h"

#include <array>
#include <string_view>
#include <utility>

namespace vantri {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCategories = {{
    {"GIFT", "赠品"}, {"OPENING", "期初"}, {"USAGE", "领用"}, {"LOSS", "报损"}, {"OTHER", "其他"}}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kBizTypes = {{
    {"PUR_IN", "采购入库"},     {"PUR_RET", "采购退货"},     {"SAL_OUT", "销售出库"}, {"SAL_RET", "销售退货"},
    {"OTH_IN", "其他入库"},     {"OTH_OUT", "其他出库"},     {"STK_TRF", "调拨出库"}, {"STK_TRF_IN", "调拨入库"},
    {"STK_CNT_IN", "盘盈"},     {"STK_CNT_OUT", "盘亏"},     {"STK_CNT", "盘点调整"}, {"CST_ADJ", "成本调整"},
    {"REVERSE", "反审核回冲"}}};

constexpr std::string_view kReverseSuffix = "_REVERSE";

}  // namespace

std::string other_category_label(const std::string& code) {
    for (const auto& [c, label] : kCategories) {
        if (c == code) return std::string(label);
    }
    return code;
}

int other_category_rank(const std::string& code) {
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        if (kCategories[i].first == code) return static_cast<int>(i);
    }
    return static_cast<int>(kCategories.size());
}

bool is_reverse_biz_type(const std::string& biz_type) {
    return biz_type == "REVERSE" || (biz_type.size() > kReverseSuffix.size() && biz_type.ends_with(kReverseSuffix));
}

std::string biz_type_label(const std::string& biz_type) {
    for (const auto& [code, label] : kBizTypes) {
        if (code == biz_type) return std::string(label);
    }
    if (is_reverse_biz_type(biz_type)) {
        return biz_type_label(biz_type.substr(0, biz_type.size() - kReverseSuffix.size())) + "回冲";
    }
    return biz_type;
}

}  // namespace vantri

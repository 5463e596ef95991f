// The labels the stock reports show: business categories of other in/out documents and
// the business types of stock-ledger rows, with the note that marks a reversal row with
// the date of the document it reverses. Codes compare whole and case-sensitively;
// unknown codes are shown as they are.
#pragma once

#include <string>

namespace vantri {

// GIFT 赠品, OPENING 期初, USAGE 领用, LOSS 报损, OTHER 其他.
std::string other_category_label(const std::string& code);
// "全部" for "", else other_category_label: the category of a report's filter text.
std::string other_category_filter_text(const std::string& code);
// 0 to 4 in that order; 5 for any other code.
int other_category_rank(const std::string& code);

// The rows an approval writes carry the labels of the document-type catalogue; "REVERSE"
// is "反审核回冲" and "<type>_REVERSE" (longer than 8 characters) the label of <type>
// followed by "回冲".
std::string biz_type_label(const std::string& biz_type);
// "REVERSE", or longer than 8 characters and ending in "_REVERSE".
bool is_reverse_biz_type(const std::string& biz_type);

}  // namespace vantri

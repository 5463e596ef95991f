// The three forms of a duplicate-partner preview, each one UTF-8 string from a pure
// function that never fails: a Chinese plain-text report for the console, compact JSON
// (one object and a line feed) for the web client and scripts, and CSV without a
// byte-order mark for spreadsheets, its cells written as every CSV download writes
// them (export/csv.h). Lines end with LF. Amounts are cents in JSON and
// yuan with two decimals in text and CSV; origins are shown by label in text only.
#pragma once

#include "exchange/partner_preview.h"

#include <string>
#include <string_view>

namespace vantri {

std::string render_partner_preview_text(const PartnerPreviewReport& report);
std::string render_partner_preview_json(const PartnerPreviewReport& report);
std::string render_partner_preview_csv(const PartnerPreviewReport& report);

// "AUTO_ARCHIVE" → "自动补建", "MANUAL" → "手工/合并", "" → "—", anything else unchanged.
std::string origin_label(std::string_view origin);

}  // namespace vantri

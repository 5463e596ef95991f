// The content of a document print: one document (query parameter `doc_id`) checked
// against the target's type, its identification line, header fields, one row per line
// (quantity, price, amount and tax; item, warehouse and adjustment for cost adjustments),
// the document's own totals and the placeholders doc_no, doc_date, partner and
// warehouse. Items and warehouses that are missing or deleted print empty. Reads only.
#pragma once

#include "print/print_render.h"
#include "print/print_targets.h"

#include <httplib.h>

namespace vantri {

// INVALID_INPUT "请指定单据" without a positive doc_id, "单据类型与打印目标不一致：" + type
// + " / " + key for a document of another type, NOT_FOUND "单据不存在" for none.
void render_document(const PrintSources& sources, const PrintTargetDef& target, const httplib::Request& req,
                     PrintRender& render);

}  // namespace vantri

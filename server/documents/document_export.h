// GET /api/documents/{id}/export: one document as a download, CSV unless format is
// exactly "xlsx": four label rows (单号, 日期, 往来单位, 备注), the thirteen line columns,
// one row per line and three total rows. Money is format_cents text in CSV and amount
// cells in XLSX; everything else is text. The file is named after the document number.
#pragma once

#include "masterdata/item_service.h"

#include <httplib.h>

namespace vantri {

class DocumentEngine;

void answer_document_export(const httplib::Request& req, httplib::Response& res, const DocumentEngine& documents,
                            const ItemService& items);

}  // namespace vantri

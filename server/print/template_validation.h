// The rules a print template must satisfy before it is stored. Checked in a fixed order;
// the first broken rule raises AppError "INVALID_INPUT" with its message and nothing is
// changed but what the passed rules normalise. Codes and keywords compare byte for byte;
// text limits count characters (code points), not bytes.
#pragma once

#include "print/print_template.h"

namespace vantri {

// On success the template's empty column aligns hold the catalogue's and its positions
// read 1, 2, 3 ... in list order; returns the template's target.
const PrintTargetDef& validate_template(PrintTemplate& tmpl);

}  // namespace vantri

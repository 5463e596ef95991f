// The page's PDF request and the shell's reply. A request is a web message, a JSON text
// or an object, {"kind":"printPdf","filename":…}; only that kind is acted on, a missing
// filename proposes "导出.pdf", and anything malformed (a filename that is not a string,
// null included) is dropped without a reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantri::shell {

// The file name to propose; nothing when the message asks for no PDF.
std::optional<std::string> parse_print_request(std::string_view message_json);

// {"code":"ok","event":"printPdf"} or {"code":"error","event":"printPdf"}.
std::string print_result_event(bool ok);

}  // namespace vantri::shell

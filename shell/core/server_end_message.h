// The box shown when the server's output ended before it gave an access link. It leads
// with the server's own last line, its reason in its words (an update of the program
// being installed, the data folder held by another server, a refused setting), then its
// last output; only a server that wrote nothing gets the list of usual causes instead.
#pragma once

#include <string>

namespace vantri::shell {

// `tail` is the server's last output as text (OutputTail::text); its last line that holds
// more than blanks is the reason, without its line end.
std::string server_end_message(unsigned long exit_code, const std::string& tail);

}  // namespace vantri::shell

/*
 * Quotes one argument at a time so that splitting the command line gives back the same text, and
 * recognises batch scripts by extension.
 */
#include "platform/command_line_quote.h"

namespace vantri::platform {

std::string quote_command_argument(std::string_view argument, bool always) {
    if (!always && !argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t i = 0;
    while (true) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            quoted.append(backslashes * 2, '\\');
            break;
        }
        if (argument[i] == '"') {
            // One backslash before a quote becomes three: two stand for it, the third escapes the
            // quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted += argument[i];
        ++i;
    }
    quoted += '"';
    return quoted;
}

bool is_batch_script(std::string_view program) {
    const std::size_t dot = program.rfind('.');
    // Without a dot the whole name is compared, so plain "bat" does not match.
    std::string extension(dot == std::string_view::npos ? program : program.substr(dot));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == ".bat" || extension == ".cmd";
}

}  // namespace vantri::platform

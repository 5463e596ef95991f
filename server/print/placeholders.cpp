/*
 * Fills the tokens by editing one working copy of the text, one map entry after another.
 */
#include "print/placeholders.h"

namespace vantri {

std::string fill_placeholders(std::string text, const Placeholders& values) {
    for (const auto& [name, value] : values) {
        const std::string token = "{" + name + "}";
        std::size_t at = text.find(token);
        while (at != std::string::npos) {
            text.replace(at, token.size(), value);
            // Searching again from `at` would never end for a value holding its own token, such as
            // "x{a}" for "{a}".
            at = text.find(token, at + value.size());
        }
    }
    return text;
}

}  // namespace vantri

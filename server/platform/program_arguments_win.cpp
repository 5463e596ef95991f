/*
 * Splits the process's wide command line and converts each piece to UTF-8, using the narrow argv
 * only when the split fails.
 */
#include "platform/program_arguments.h"

#include "platform/utf16_text.h"

#include <windows.h>
#include <shellapi.h>

namespace vantri::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) arguments.push_back(utf16_to_utf8(wide[i]));
        // The array and its strings are one allocation, released once after the copies are made.
        LocalFree(wide);
        return arguments;
    }
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

}  // namespace vantri::platform

/*
 * Copies argv in order, turning a null entry into an empty text so positions stay unchanged.
 */
#include "platform/program_arguments.h"

namespace vantri::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

}  // namespace vantri::platform

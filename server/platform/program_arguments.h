// The program's command-line arguments as UTF-8 texts, the program's name first. On
// Windows they are read again from the wide command line, since the narrow argv holds
// them in the ANSI code page, which loses every character it cannot show; elsewhere argv
// is taken as it is.
#pragma once

#include <string>
#include <vector>

namespace vantri::platform {

std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace vantri::platform

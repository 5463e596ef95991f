// How an argument list becomes one command line for a program that splits it the way the
// Microsoft C run time does, and which programs must run through the command
// interpreter. Pure text functions; the POSIX runner passes arguments as a vector and
// needs neither, a Windows runner builds its command line with them.
#pragma once

#include <string>
#include <string_view>

namespace vantri::platform {

// A non-empty argument without space, tab, line feed, vertical tab or double quote is
// returned unchanged, unless `always` asks for quotes (a command line that the command
// interpreter reads first, where only quotes keep "&", "(" or "^" literal). Otherwise it
// is wrapped in double quotes; a run of n backslashes becomes 2n+1 backslashes before a
// double quote (which is kept, escaped), 2n at the end, and stays n before anything
// else. "" for an empty argument.
std::string quote_command_argument(std::string_view argument, bool always = false);

// True when the text from the program's last "." on is ".bat" or ".cmd", ASCII letters
// in any case.
bool is_batch_script(std::string_view program);

}  // namespace vantri::platform

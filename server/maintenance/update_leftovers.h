// What a replacement script (apply_script.h) that was killed or failed leaves beside the
// program: "<program>.new", the checked new program it had not yet renamed over the
// program, and "<program>.old", the old program that earlier versions of the script set
// aside. The program in place is whole whichever step the script ended at, so at a start
// both are the update's own and no longer needed: each one found is removed, and what was
// found and done is logged (warning) and returned as lines for the start to print.
// Directories and other kinds of files under those names are left alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantri {

std::vector<std::string> tidy_update_leftovers(const std::filesystem::path& program);

}  // namespace vantri

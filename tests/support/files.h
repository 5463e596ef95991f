// Small file helpers for tests: whole-file read and write, binary, no surprises.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vantri::test {

// The file's bytes; empty when it cannot be read. Read as the server reads its small
// files, so that the server may rename over or delete the file meanwhile on Windows too;
// a link or a fifo in its place is read through, as a stream reads it.
std::string read_file(const std::filesystem::path& file);

// Replaces the file with text, creating missing parent directories.
void write_file(const std::filesystem::path& file, const std::string& text);

// How many entries the directory holds; 0 when it does not exist.
std::size_t entry_count(const std::filesystem::path& dir);

}  // namespace vantri::test

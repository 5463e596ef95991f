/*
 * Creates a directory under a name not yet taken and deletes it on destruction; failing to create
 * one throws, so a constructed object has a directory.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace vantri::test {

TempDir::TempDir() {
#ifdef _WIN32
    // A fresh name that no other directory has: create_directory is false when it exists.
    static std::mt19937_64 pick(std::random_device{}());
    // path_ stays empty until a name is won, which ends the loop early; 100 names already taken
    // mean giving up.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("vantri-test-" + std::to_string(pick()));
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary directory");
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantri-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in tmpl, so tmpl holds the real path afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the program.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vantri::test

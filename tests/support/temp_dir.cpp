#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vantri::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantri-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vantri::test

// TempDir: a fresh directory under the system temp folder, removed with its contents
// when the object goes out of scope. Tests never touch a real user data directory.
#pragma once

#include <filesystem>

namespace vantri::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

}  // namespace vantri::test

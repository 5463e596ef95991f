/*
 * Unpacks a zip archive and locates a program in the unpacked tree. extract_zip_package reads the
 * archive into memory, lists its entries and passes all of them through safe_entry before the
 * first one is written, so a refused name leaves no files behind. A second pass creates folders
 * and writes each file through write_new_file. find_payload is independent of that and searches
 * whatever folder it is given.
 */
#include "maintenance/update/package_unpack.h"

#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "core/zip_reader.h"
#include "platform/new_private_file.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// The limit handed to read_entry for a single entry, 2 GiB; it is not a total for the package.
constexpr std::uint64_t kMaxEntrySize = 1ULL << 31;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kRegular = 0100000;
constexpr std::uint32_t kDirectory = 0040000;

bool safe_entry(const zipread::ZipEntry& entry) {
    const std::string& name = entry.name;
    // A colon as the second character marks a drive prefix: "C:x" is refused, while "ab:c" passes
    // this test.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos || name.find(':') == 1) {
        return false;
    }
    std::size_t at = 0;
    // Compares whole segments between slashes, so "a/../b" is refused and "a..b" is allowed.
    while (at <= name.size()) {
        const std::size_t slash = name.find('/', at);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(at, end - at, "..") == 0 && end - at == 2) return false;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    const std::uint32_t type = entry.unix_mode() & kTypeMask;
    // No type bits means the archive records no Unix file type, which is accepted. Otherwise the
    // type must agree with the entry: a symbolic link (0120000) matches neither case and is
    // refused.
    if (type == 0) return true;
    return entry.is_directory() ? type == kDirectory : type == kRegular;
}

// A new file only: an entry or a link already in the target's place is never written
// through.
bool write_new_file(const fs::path& file, const std::string& bytes, bool executable, std::string& error) {
    platform::NewPrivateFile made = platform::create_new_private_file(file, executable);
    if (made.result != platform::NewFileResult::created) {
        error = "无法创建文件：" + path_to_utf8(file.filename());
        return false;
    }
    made.file->stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered data may fail to reach the file only at this point, so the result of close decides
    // whether the write succeeded.
    if (!made.file->close()) {
        error = "写入文件失败：" + path_to_utf8(file.filename());
        return false;
    }
    return true;
}

}  // namespace

bool extract_zip_package(const fs::path& package, const fs::path& destination, std::string& error) {
    fs::create_directories(destination);
    std::ifstream in(package, std::ios::binary);
    if (!in) {
        error = "无法读取安装包";
        return false;
    }
    const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<zipread::ZipEntry> entries;
    zipread::ZipFailure failure;
    if (!zipread::read_central_directory(archive, entries, failure)) {
        error = failure.text;
        return false;
    }
    for (const zipread::ZipEntry& entry : entries) {
        if (!safe_entry(entry)) {
            error = "安装包含有不安全的条目：" + entry.name;
            return false;
        }
    }
    for (const zipread::ZipEntry& entry : entries) {
        const fs::path target = destination / path_from_utf8(entry.name).relative_path();
        std::error_code ec;
        if (entry.is_directory()) {
            fs::create_directories(target, ec);
            if (ec) {
                error = "无法创建目录：" + entry.name;
                return false;
            }
            continue;
        }
        // An archive need not list the parent folders of its files, so they are created here as
        // well.
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = "无法创建目录：" + entry.name;
            return false;
        }
        std::string bytes;
        if (!zipread::read_entry(archive, entry, kMaxEntrySize, bytes, failure)) {
            error = failure.text;
            return false;
        }
        // Any one of the three execute bits makes the file executable: 0755 does, 0644 does not. A
        // name that occurs twice fails here, because the second file is not new. Files written
        // earlier stay in the destination after a failure.
        if (!write_new_file(target, bytes, (entry.unix_mode() & 0111) != 0, error)) return false;
    }
    return true;
}

fs::path find_payload(const fs::path& dir, const std::string& name) {
    const std::string wanted = ascii_lower(name);
    fs::path best;
    int best_depth = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec);
    const fs::recursive_directory_iterator end;
    // An error while walking ends the search, and the best match so far is returned.
    while (!ec && it != end) {
        const fs::directory_entry& entry = *it;
        std::error_code type_error;
        if (entry.is_regular_file(type_error) && !entry.is_symlink(type_error) &&
            ascii_lower(path_to_utf8(entry.path().filename())) == wanted) {
            const int depth = it.depth();
            // Folder iteration order is unspecified, so depth and then path make the choice
            // repeatable: "app" beats "bin/app", and "a/app" beats "b/app".
            if (best.empty() || depth < best_depth || (depth == best_depth && entry.path() < best)) {
                best = entry.path();
                best_depth = depth;
            }
        }
        it.increment(ec);
    }
    return best;
}

}  // namespace vantri

/*
 * Judges finished backup files by their header and clears away what interrupted writers left. The
 * cleanup first walks the directory and reduces each temporary file or companion to its base name,
 * then locks and deletes name by name. The operating system's lock on the temporary file decides
 * whether a writer is still at work; the age of a file plays no part.
 */
#include "maintenance/backup/unfinished_backups.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_temp_file.h"
#include "maintenance/backup/write_probe.h"
#include "platform/file_lock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCompanions[] = {"-journal", "-wal", "-shm"};
// The length is given because the 16 bytes include the closing NUL, which a view built from the
// bare literal would drop.
constexpr std::string_view kHeaderMagic{"SQLite format 3\0", 16};
constexpr std::uintmax_t kHeaderBytes = 100;
constexpr std::uintmax_t kSmallestPage = 512;

// The caller keeps `width` at 4 or less and `at + width` within the header. Bytes 0x10 0x00 give
// 0x10 * 256 + 0 = 4096.
std::uint32_t big_endian(const std::array<unsigned char, kHeaderBytes>& header, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | header[at + i];
    return value;
}

fs::path with_suffix(fs::path file, std::string_view suffix) {
    file += std::string(suffix);
    return file;
}

bool exists_quietly(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

// The temporary backup file that a file of the directory is, or is a companion of.
std::optional<fs::path> temp_file_of(const fs::path& file) {
    const std::string name = path_to_utf8(file.filename());
    for (const std::string_view suffix : kCompanions) {
        if (!name.ends_with(suffix)) continue;
        // "x-wal" is traced back to "x", so companions whose main file is gone still lead to the
        // name to lock.
        const fs::path base = file.parent_path() / path_from_utf8(name.substr(0, name.size() - suffix.size()));
        if (is_backup_temp_name(base)) return base;
    }
    if (is_backup_temp_name(file)) return file;
    return std::nullopt;
}

void note_removed(const fs::path& file, std::size_t& removed) {
    ++removed;
    log_message(LogLevel::WARN, "已删除未完成的备份文件：" + path_to_utf8(file));
}

}  // namespace

bool backup_file_whole(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size < kSmallestPage) return false;
    std::array<unsigned char, kHeaderBytes> header{};
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
    if (std::string_view(reinterpret_cast<const char*>(header.data()), kHeaderMagic.size()) != kHeaderMagic) return false;
    std::uintmax_t page_size = big_endian(header, 16, 2);
    // 65536 does not fit the two-byte field, so the format stores it as 1.
    if (page_size == 1) page_size = 65536;
    if (page_size < kSmallestPage || page_size > 65536 || (page_size & (page_size - 1)) != 0) return false;
    if (size % page_size != 0) return false;
    const std::uint32_t change_counter = big_endian(header, 24, 4);
    const std::uint32_t pages = big_endian(header, 28, 4);
    // SQLite copies the change counter to offset 92 when it updates the page count; a mismatch
    // means the count may be stale and only the multiple-of-page-size test applies. With 4096-byte
    // pages and a trusted count of 10, the file must be exactly 40960 bytes.
    const bool count_vouched = big_endian(header, 92, 4) == change_counter && pages != 0;
    return !count_vouched || size == pages * page_size;
}

bool remove_backup_fragment(const fs::path& file) {
    for (const std::string_view suffix : kCompanions) {
        std::error_code ignored;
        fs::remove(with_suffix(file, suffix), ignored);
    }
    std::error_code ec;
    return fs::remove(file, ec) && !ec;
}

std::size_t remove_unfinished_backups(const fs::path& backup_dir) {
    std::error_code ec;
    if (!fs::is_directory(backup_dir, ec)) return 0;
    // A set, so a temporary file and its three companions yield one entry and are locked once;
    // deleting starts only after the walk has ended.
    std::set<fs::path> left;
    for (fs::directory_iterator it(backup_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        if (const std::optional<fs::path> temp = temp_file_of(it->path())) left.insert(*temp);
    }
    std::size_t removed = remove_stranded_write_probes(backup_dir);
    for (const fs::path& temp : left) {
        // Taking the lock creates the file when only its companions were left; that one
        // is no find of its own.
        const bool was_there = exists_quietly(temp);
        platform::FileLock lock;
        // A lock on a file that no longer bears this name proves nothing about the name, so it is
        // skipped.
        if (lock.try_lock(temp) != platform::FileLock::Result::acquired || !lock.still_named(temp)) continue;
        for (const std::string_view suffix : kCompanions) {
            std::error_code remove_error;
            if (fs::remove(with_suffix(temp, suffix), remove_error)) note_removed(with_suffix(temp, suffix), removed);
        }
        std::error_code remove_error;
        if (fs::remove(temp, remove_error) && was_there) note_removed(temp, removed);
    }
    return removed;
}

}  // namespace vantri

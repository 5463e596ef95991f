/*
 * Tells a complete SQLite backup from a fragment by its size, header and journal, and clears
 * fragments out of a directory. remove_unfinished_backups walks the directory, tests names with
 * backup_name_stamp and contents with backup_file_whole, and hands what it gathered to
 * remove_backup_fragment.
 */
#include "maintenance/unfinished_backups.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/backup_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournal = "-journal";
// The length is given because the magic ends in a NUL that counts as its 16th byte; built from the
// bare literal, the view would stop at 15.
constexpr std::string_view kHeaderMagic{"SQLite format 3\0", 16};
constexpr std::uintmax_t kHeaderBytes = 100;
constexpr std::uintmax_t kSmallestPage = 512;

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

}  // namespace

bool backup_file_whole(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // The lower bound on the size also means the 100-byte header read below fits in the file.
    if (ec || size < kSmallestPage || exists_quietly(with_suffix(file, kJournal))) return false;
    std::array<unsigned char, kHeaderBytes> header{};
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
    if (std::string_view(reinterpret_cast<const char*>(header.data()), kHeaderMagic.size()) != kHeaderMagic) return false;
    std::uintmax_t page_size = big_endian(header, 16, 2);
    // Two bytes cannot hold 65536, so the format stores that page size as 1.
    if (page_size == 1) page_size = 65536;
    if (page_size < kSmallestPage || page_size > 65536 || (page_size & (page_size - 1)) != 0) return false;
    if (size % page_size != 0) return false;
    const std::uint32_t change_counter = big_endian(header, 24, 4);
    const std::uint32_t pages = big_endian(header, 28, 4);
    // The page count is current only if the change counter saved at offset 92 equals the one at
    // 24; otherwise the length is not compared with it. With 4096-byte pages and a vouched count
    // of 10, the file must be 40960 bytes long.
    const bool count_vouched = big_endian(header, 92, 4) == change_counter && pages != 0;
    return !count_vouched || size == pages * page_size;
}

bool remove_backup_fragment(const fs::path& file) {
    for (const std::string_view suffix : {kJournal, std::string_view("-wal"), std::string_view("-shm")}) {
        std::error_code ignored;
        fs::remove(with_suffix(file, suffix), ignored);
    }
    std::error_code ec;
    return fs::remove(file, ec) && !ec;
}

std::size_t remove_unfinished_backups(const fs::path& backup_dir) {
    std::error_code ec;
    if (!fs::is_directory(backup_dir, ec)) return 0;
    // Gathered first and deleted afterwards, so the directory does not change under the iterator.
    std::vector<fs::path> unfinished;
    for (fs::directory_iterator it(backup_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        const std::string name = path_to_utf8(file.filename());
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        if (name.ends_with(kJournal)) {
            // A journal whose copy is gone; one beside its copy goes with it.
            const fs::path copy = file.parent_path() / path_from_utf8(name.substr(0, name.size() - kJournal.size()));
            if (backup_name_stamp(copy) && !exists_quietly(copy)) unfinished.push_back(file);
        } else if (backup_name_stamp(file) && !backup_file_whole(file)) {
            unfinished.push_back(file);
        }
    }
    std::size_t removed = 0;
    for (const fs::path& file : unfinished) {
        // A file that could not be removed is neither counted nor logged.
        if (!remove_backup_fragment(file)) continue;
        ++removed;
        log_message(LogLevel::WARN, "已删除未完成的备份文件：" + path_to_utf8(file));
    }
    return removed;
}

}  // namespace vantri

// The web client's files compiled into the program: a constant table of records
// looked up by exact request path. Nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vantri {

struct StaticAsset {
    std::string_view path;          // "/index.html": exact, case-sensitive
    std::string_view content_type;  // sent as Content-Type
    std::string_view data;          // the file's bytes
    std::string_view gzip;          // their gzip form, made at build time; empty when it saves little
    std::string_view tag;           // hex digits naming the bytes (the entity tag, unquoted)
};

// The whole table, written at build time from the files of web/ in ascending path order.
std::span<const StaticAsset> static_asset_table();

std::size_t static_asset_count();

// Fills `out` and returns true for the record whose path equals `path` byte for
// byte; leaves `out` alone and returns false otherwise.
bool find_static_asset(std::string_view path, StaticAsset& out);

}  // namespace vantri

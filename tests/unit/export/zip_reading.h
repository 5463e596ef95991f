// Reading back the stored ZIP files our writers make, header field by header field, so
// tests can check every byte the format fixes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantri::test {

inline std::uint32_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t le32(const std::string& bytes, std::size_t at) { return le16(bytes, at) | (le16(bytes, at + 2) << 16); }

struct StoredMember {
    std::string name;
    std::string data;
    std::uint32_t crc = 0;
    std::uint32_t date = 0;
    std::uint32_t time = 0;
    std::uint32_t method = 0;
};

// The members in file order, read through their local headers.
inline std::vector<StoredMember> stored_members(const std::string& zip) {
    std::vector<StoredMember> members;
    std::size_t at = 0;
    while (at + 30 <= zip.size() && le32(zip, at) == 0x04034B50u) {
        StoredMember m;
        m.time = le16(zip, at + 10);
        m.date = le16(zip, at + 12);
        m.method = le16(zip, at + 8);
        m.crc = le32(zip, at + 14);
        const std::uint32_t size = le32(zip, at + 18);
        const std::uint32_t name_length = le16(zip, at + 26);
        m.name = zip.substr(at + 30, name_length);
        m.data = zip.substr(at + 30 + name_length, size);
        at += 30 + name_length + size;
        members.push_back(std::move(m));
    }
    return members;
}

}  // namespace vantri::test

// The one-time access link of standalone mode: the base address, "/#t=" and the launch
// token. The desktop shell finds it in the server's standard output by "/#t=".
#pragma once

#include <string>
#include <string_view>

namespace vantri {

inline std::string build_access_link(std::string_view base, std::string_view token) {
    std::string link(base);
    link += "/#t=";
    link += token;
    return link;
}

}  // namespace vantri

// The parts of an update URL that a GET needs: TLS or not, host, port (443 for https, 80
// otherwise, unless the URL names one) and path ("/" when there is none).
#pragma once

#include <string>

namespace vantri::updater {

struct UrlParts {
    bool secure = false;
    std::string host;
    int port = 80;
    std::string path = "/";
};

// False when the host is empty or the port is not a number from 1 to 65535.
bool split_url(const std::string& url, UrlParts& parts);

}  // namespace vantri::updater

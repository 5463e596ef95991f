// HttpsFiles: the files of a folder served over HTTPS on 127.0.0.1 by Python's HTTP server,
// with a certificate for 127.0.0.1 made by openssl (Linux only). A client trusts it
// through the certificate file: CURL_CA_BUNDLE for curl, SSL_CERT_FILE for OpenSSL's
// default verification paths.
#pragma once

#include "support/server_process.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vantri::test {

class HttpsFiles {
public:
    // Makes `dir` (the served folder is www/ in it) and starts serving.
    explicit HttpsFiles(const std::filesystem::path& dir);

    std::filesystem::path www() const { return dir_ / "www"; }
    std::filesystem::path cert() const { return dir_ / "cert.pem"; }
    int port() const { return port_; }
    // "https://127.0.0.1:<port>/" followed by `name`.
    std::string url(const std::string& name) const;

private:
    std::filesystem::path dir_;
    std::unique_ptr<ServerProcess> server_;
    int port_ = 0;
};

}  // namespace vantri::test

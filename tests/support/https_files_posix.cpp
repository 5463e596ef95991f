/*
 * Makes a short-lived self-signed certificate, writes a small Python server script beside it and
 * runs that as a child process. The constructor returns after reading the port from the child's
 * output, which url then puts into addresses.
 */
#include "support/https_files.h"

#include "platform/process_runner.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace vantri::test {

namespace {

// Binding to port 0 lets the system choose a free one, so the script has to print it; flush
// matters because output to a pipe is otherwise buffered and the constructor would keep waiting.
constexpr const char* kHttpsServer = R"PY(import functools, http.server, ssl, sys
root, cert, key = sys.argv[1:4]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

HttpsFiles::HttpsFiles(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir / "www");
    const auto made = platform::run_process(
        "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (dir / "key.pem").string(), "-out",
                    cert().string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    write_file(dir / "serve.py", kHttpsServer);
    LaunchOptions options;
    options.program = "/usr/bin/python3";
    options.args = {(dir / "serve.py").string(), www().string(), cert().string(), (dir / "key.pem").string()};
    options.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    server_ = std::make_unique<ServerProcess>(options);
    // Waiting for the newline ensures the whole number has arrived before it is parsed.
    EXPECT_TRUE(server_->wait_for_output(Stream::out, "\n")) << server_->output(Stream::err);
    const std::string out = server_->output(Stream::out);
    // For "port 43121" the text after the space is parsed, and stoi stops at the line end.
    port_ = std::stoi(out.substr(out.find(' ') + 1));
}

std::string HttpsFiles::url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace vantri::test

// The baseline of bench/http_service.sh: the HTTP library alone, configured as
// HttpServer configures it (body limit, 15 s read and write time-outs, one request per
// connection, the library's default worker pool), answering GET /api/health and
// GET /api/me with small fixed JSON bodies. Usage: minimal_http_server <port>; runs
// until killed.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: minimal_http_server <port>\n");
        return 2;
    }
    httplib::Server server;
    server.set_payload_max_length(5'242'880);
    server.set_read_timeout(15, 0);
    server.set_write_timeout(15, 0);
    server.set_keep_alive_max_count(1);
    const auto answer = [](const char* body) {
        return [body](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(body, "application/json; charset=utf-8");
        };
    };
    server.Get("/api/health", answer(R"({"mode":"server","status":"ok"})"));
    server.Get("/api/me", answer(R"({"id":1,"must_change_password":false,"role":"admin","username":"admin"})"));
    if (!server.listen("127.0.0.1", std::atoi(argv[1]))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", argv[1]);
        return 1;
    }
    return 0;
}

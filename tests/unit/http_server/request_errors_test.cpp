// What a request that fails inside its handler leaves behind: the answer, and for every
// 500 one ERROR line in the log naming the request id, method, path and cause.
#include "core/app_error.h"
#include "core/logger.h"
#include "support/files.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <regex>
#include <stdexcept>
#include <thread>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;

namespace {

class RequestErrors : public ServerFixture {
protected:
    void SetUp() override { init_logger({.dir = logs.path()}); }
    void TearDown() override {
        ServerFixture::TearDown();
        close_logger();
    }
    // The log once it holds `text`: the access line is written after the answer has gone
    // out. Waits no longer than a client would for an answer.
    std::string log_holding(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + HttpTestClient::kReadTimeout;
        std::string log = read_file(logs / "app.log");
        while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            log = read_file(logs / "app.log");
        }
        return log;
    }

    TempDir logs;
};

}  // namespace

TEST_F(RequestErrors, EveryAnswer500LogsOneErrorLineWithTheRequestIdAndTheCause) {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    extra_routes = {
        {Method::Post, "/api/test/exception", "",
         [](Req, Res) { throw std::runtime_error("磁盘读取失败\r\n伪造的下一行"); }},
        {Method::Post, "/api/test/internal", "", [](Req, Res) { throw AppError("INTERNAL", "状态不一致"); }},
        {Method::Post, "/api/test/other", "", [](Req, Res) { throw 42; }},
        {Method::Post, "/api/test/not-found", "", [](Req, Res) { throw AppError("NOT_FOUND", "单据不存在"); }},
    };
    start_server("server");
    admin = admin_session();

    struct Case {
        const char* path;
        int status;
        const char* cause;  // in the ERROR line; empty: no ERROR line
    };
    const Case cases[] = {
        {"/api/test/exception", 500, R"(磁盘读取失败\x0d\x0a伪造的下一行)"},
        {"/api/test/internal", 500, "INTERNAL 状态不一致"},
        {"/api/test/other", 500, "未知异常"},
        {"/api/test/not-found", 404, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_admin("POST", c.path).status, c.status) << c.path;
    }
    for (const Case& c : cases) {
        const std::string access_line = std::string("POST ") + c.path + " " + std::to_string(c.status) + " req=";
        const std::string log = log_holding(access_line);
        std::smatch access;
        ASSERT_TRUE(std::regex_search(log, access, std::regex(access_line + "([0-9a-f]{16})"))) << log;
        const std::string error_line = "[ERROR] [tid:";
        const std::string request = std::string("请求失败 req=") + access[1].str() + " POST " + c.path + ": ";
        if (*c.cause == '\0') {
            EXPECT_THAT(log, testing::Not(HasSubstr(request))) << c.path;
            continue;
        }
        const auto at = log.find(request + c.cause + "\n");
        ASSERT_NE(at, std::string::npos) << log;
        const auto line_start = log.rfind('\n', at) + 1;
        EXPECT_NE(log.substr(line_start, at - line_start).find(error_line), std::string::npos) << c.path;
        EXPECT_EQ(log.find(request, at + 1), std::string::npos) << "one line per answer: " << c.path;
    }
}

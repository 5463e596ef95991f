// The process tests' wait for a text of a start (ServerProcess::wait_for_output) against a
// stand-in start that tells a long step: it waits past its time-out while the step's lines
// move, and gives up within it once they only repeat themselves as stalled.
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantri::test;

namespace {

// A shell script in place of the server: the step's pace is its own, not the test's.
std::unique_ptr<ServerProcess> start_script(const std::string& script) {
    const char* path = std::getenv("PATH");
    return std::make_unique<ServerProcess>(
        LaunchOptions{{"-c", script}, {{"PATH", path != nullptr ? path : "/usr/bin:/bin"}}, {}, "/bin/sh"});
}

TEST(WaitForAStart, WaitsPastItsTimeOutWhileTheStepLinesMoveAndNotOnceTheyStall) {
    constexpr std::chrono::milliseconds kTimeOut{600};
    // Two seconds of a step that moves, five times past the time-out, then the link.
    auto moving = start_script(
        "printf '启动步骤: 正在备份升级前的数据库\\n'; i=1; while [ $i -le 10 ]; do sleep 0.2; "
        "printf '启动步骤进度: %d%%\\n' $i; i=$((i+1)); done; printf '访问地址: http://127.0.0.1:9/#t=00\\n'; exec sleep 60");
    EXPECT_TRUE(moving->wait_for_output(Stream::out, "访问地址: ", kTimeOut)) << moving->output(Stream::out);
    EXPECT_NE(moving->output(Stream::out).find("启动步骤进度: 10%"), std::string::npos);

    // A step that stops moving: its stalled lines keep coming, the link never does.
    auto stalled = start_script(
        "printf '启动步骤: 正在备份升级前的数据库\\n启动步骤进度: 25%%\\n'; "
        "while true; do sleep 0.2; printf '启动步骤无进展: 25%%\\n'; done");
    EXPECT_FALSE(stalled->wait_for_output(Stream::out, "访问地址: ", kTimeOut));
    EXPECT_NE(stalled->output(Stream::out).find("启动步骤无进展: 25%"), std::string::npos);
}

}  // namespace

#include <gtest/gtest.h>

#include "server_end_message.h"

namespace vantri::shell {
namespace {

// The box leads with the server's last line that says something, whatever its line ends;
// a server that wrote nothing gets the usual causes.
TEST(ServerEndMessage, LeadsWithTheServersLastLineOrTheUsualCausesWhenItSaidNothing) {
    const std::string usual = "，没有给出访问地址。\n\n常见原因：数据目录不可写、数据库被其他实例占用、配置文件有误。\n\n最后输出：\n";
    const struct {
        unsigned long code;
        std::string tail;
        std::string box;
    } cases[] = {
        {1, "数据目录: D:\\inv\r\n程序仍在安装更新，本次启动已退出，请稍后再启动\r\n",
         "服务端未能启动（退出码 1）：程序仍在安装更新，本次启动已退出，请稍后再启动\n\n最后输出：\n"
         "数据目录: D:\\inv\r\n程序仍在安装更新，本次启动已退出，请稍后再启动\r\n"},
        {0, "first\n  已有实例在使用该数据目录 \n\n \n", "服务端未能启动（退出码 0）：已有实例在使用该数据目录\n\n最后输出：\nfirst\n  已有实例在使用该数据目录 \n\n \n"},
        {3, "只有一行", "服务端未能启动（退出码 3）：只有一行\n\n最后输出：\n只有一行"},
        {2, "", "服务端未能启动（退出码 2）" + usual},
        {4294967295ul, " \r\n\t\n", "服务端未能启动（退出码 4294967295）" + usual + " \r\n\t\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(server_end_message(c.code, c.tail), c.box) << c.tail;
}

}  // namespace
}  // namespace vantri::shell

// Stands in for vantri-server.exe in the shell's tests. It writes its process id to the
// file VANTRI_STAND_IN_PID names, then acts as VANTRI_STAND_IN says:
//   link    prints the service and access lines as the server does and keeps running
//   exit    prints a few lines ending in a Chinese one and exits with code 3
//   silent  prints nothing and keeps running
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    if (const char* pid_file = std::getenv("VANTRI_STAND_IN_PID")) {
        if (FILE* f = std::fopen(pid_file, "w")) {
            std::fprintf(f, "%lu", GetCurrentProcessId());
            std::fclose(f);
        }
    }
    const char* mode = std::getenv("VANTRI_STAND_IN");
    if (mode == nullptr) mode = "link";
    if (std::strcmp(mode, "link") == 0) {
        std::printf("服务地址: http://127.0.0.1:48123\n访问地址: http://127.0.0.1:48123/#t=0badc0ffee\n");
        std::fflush(stdout);
    } else if (std::strcmp(mode, "exit") == 0) {
        for (int i = 0; i < 300; ++i) std::printf("启动日志第 %d 行\n", i);
        std::printf("数据库被其他实例占用\n");
        std::fflush(stdout);
        return 3;
    }
    for (;;) Sleep(INFINITE);
}

// Stands in for a vantri-server.exe in three ways the real server cannot be made to act
// on purpose. By default it hangs before printing its access link: it prints nothing and
// keeps running until it is ended. With VANTRI_STAND_IN_RESTORE set to a backup's file
// name, it carries out a "restore" of that backup: it prints the begin line and a progress
// line of 40 %, then repeats that line every second, as the real server does while its copy
// works, until a file "restore-go" appears beside it, and then prints the outcome line and
// an access link and keeps running; once a file "restore-safety" appears it prints the
// restore's safety copy step instead, with a progress line every second; with VANTRI_STAND_IN_RESTORE_STALLED set as well, it
// repeats a stalled line of 40 % instead, as a server whose copy's writes never return. With VANTRI_STAND_IN_STEP set to
// "lines" it works through a long start step: the step's line, then a progress line every
// second (1 %, 2 %, …) until a file "steps-go" appears beside it, then an access link; set
// to "silent", the step's line and 40 %, then nothing more; set to "stalled", the step's
// line and 25 %, then a stalled line of 25 % every second, as a server whose writes never
// return prints.
#include <windows.h>

#include <string>

namespace {

void print(const std::string& line) {
    DWORD written = 0;
    const std::string text = line + "\r\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A file of that name is beside the program.
bool appeared(const char* name) {
    char self[MAX_PATH];
    std::string path(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    path = path.substr(0, path.find_last_of('\\') + 1) + name;
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main() {
    char step[16];
    const DWORD s = GetEnvironmentVariableA("VANTRI_STAND_IN_STEP", step, sizeof step);
    if (s > 0 && s < sizeof step) {
        print("启动步骤: 正在备份升级前的数据库");
        if (std::string(step, s) == "silent") {
            print("启动步骤进度: 40%");
        } else if (std::string(step, s) == "stalled") {
            print("启动步骤进度: 25%");
            for (;;) {
                Sleep(1000);
                print("启动步骤无进展: 25%");
            }
        } else {
            for (int percent = 1; !appeared("steps-go"); percent += percent < 99) {
                Sleep(1000);
                print("启动步骤进度: " + std::to_string(percent) + "%");
            }
            print("访问地址: http://127.0.0.1:9/#t=00ff");
        }
        for (;;) Sleep(INFINITE);
    }
    char file[256];
    const DWORD n = GetEnvironmentVariableA("VANTRI_STAND_IN_RESTORE", file, sizeof file);
    if (n > 0 && n < sizeof file) {
        print("网页向导恢复开始: " + std::string(file, n));
        print("网页向导恢复进度: 40%");
        const bool stalled = GetEnvironmentVariableA("VANTRI_STAND_IN_RESTORE_STALLED", nullptr, 0) > 0;
        bool safety_copy = false;
        for (int tenths = 1; !appeared("restore-go"); ++tenths) {
            Sleep(100);
            if (!safety_copy && appeared("restore-safety")) {
                safety_copy = true;
                print("启动步骤: 正在保存恢复前数据库的安全副本");
            }
            if (tenths % 10 != 0) continue;
            if (safety_copy) print("启动步骤进度: " + std::to_string(tenths / 10 % 100) + "%");
            else print(stalled ? "启动步骤无进展: 40%" : "网页向导恢复进度: 40%");
        }
        print("已按网页向导恢复: " + std::string(file, n) + " schema=v45");
        print("访问地址: http://127.0.0.1:9/#t=00ff");
    }
    for (;;) Sleep(INFINITE);
}

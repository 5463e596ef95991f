// Stands in for a vantri-server.exe in two ways the real server cannot be made to act on
// purpose. By default it hangs before printing its access link: it prints nothing and
// keeps running until it is ended. With VANTRI_STAND_IN_RESTORE set to a backup's file
// name, it carries out a "restore" of that backup: it prints the begin line and a progress
// line of 40 %, then waits until a file "restore-go" appears beside it, and then prints
// the outcome line and an access link and keeps running.
#include <windows.h>

#include <string>

namespace {

void print(const std::string& line) {
    DWORD written = 0;
    const std::string text = line + "\r\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
    char file[256];
    const DWORD n = GetEnvironmentVariableA("VANTRI_STAND_IN_RESTORE", file, sizeof file);
    if (n > 0 && n < sizeof file) {
        char self[MAX_PATH];
        std::string go(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
        go = go.substr(0, go.find_last_of('\\') + 1) + "restore-go";
        print("网页向导恢复开始: " + std::string(file, n));
        print("网页向导恢复进度: 40%");
        while (GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(100);
        print("已按网页向导恢复: " + std::string(file, n) + " schema=v45");
        print("访问地址: http://127.0.0.1:9/#t=00ff");
    }
    for (;;) Sleep(INFINITE);
}

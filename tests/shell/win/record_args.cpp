// Stands in for the release installer in the updater's tests: appends its command line
// (UTF-8) and a line end to the file VANTRI_RECORD_ARGS names, then exits.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    wchar_t path[1024];
    const DWORD n = GetEnvironmentVariableW(L"VANTRI_RECORD_ARGS", path, 1024);
    if (n == 0 || n >= 1024) return 1;
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    FILE* f = _wfopen(path, L"ab");
    if (f == nullptr) return 1;
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
    return 0;
}

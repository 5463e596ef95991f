/*
 * Launches a program through ShellExecuteW after checking that its path exists, and reports a
 * refused launch as text without waiting for the program to end.
 */
#include "shell/platform/detached_process.h"
#include "shell/platform/win_text.h"

#include <windows.h>

#include <shellapi.h>

namespace vantri::shell {

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    std::string& error) {
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const auto name = program.u8string();
        error = "找不到程序：" + std::string(name.begin(), name.end());
        return false;
    }
    std::wstring parameters;
    for (const auto& argument : arguments) {
        if (!parameters.empty()) parameters += L' ';
        parameters += utf8_to_wide(argument);
    }
    // Neither the shell's working folder nor a window: the installer runs on its own.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_HIDE));
    // ShellExecuteW returns a number dressed as an instance handle: values above 32 mean success,
    // so a result of 2 (file not found) gives the error text "ShellExecuteW 2".
    if (result <= 32) {
        error = "ShellExecuteW " + std::to_string(static_cast<long long>(result));
        return false;
    }
    return true;
}

}  // namespace vantri::shell

#include "support/scoped_env.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantri::test {

namespace {

void put_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // Through UTF-16, so that a value with Chinese text reaches the program's wide reads.
    const auto wide = [](const std::string& text) {
        std::wstring out(text.size(), L'\0');
        out.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                                  out.data(), static_cast<int>(out.size()))));
        return out;
    };
    ::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");  // an empty value removes it
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

}  // namespace

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put_env(it->first, it->second);
}

void ScopedEnv::remember(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    put_env(name, value);
    return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
    remember(name);
    put_env(name, std::nullopt);
    return *this;
}

ScopedEnv& ScopedEnv::set_temp_dir(const std::filesystem::path& dir) {
#ifdef _WIN32
    return set("TMP", dir.string()).set("TEMP", dir.string());
#else
    return set("TMPDIR", dir.string());
#endif
}

ScopedEnv& ScopedEnv::prepend_path(const std::filesystem::path& dir) {
#ifdef _WIN32
    constexpr const char* kSeparator = ";";
#else
    constexpr const char* kSeparator = ":";
#endif
    std::string value = dir.string();
    if (const char* old = std::getenv("PATH")) {
        value += kSeparator;
        value += old;
    }
    return set("PATH", value);
}

}  // namespace vantri::test

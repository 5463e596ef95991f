// Looks at and acts on the windows of the Wine session the shell runs in, for the tests:
//   boxes                      one JSON line per visible standard dialog (class #32770):
//                              {"pid":…,"text":<its static texts>,"title":…}
//   press-ok <pid>             presses OK on that process's message box
//   press-yes|press-no <pid>   presses 是 or 否 on that process's question box
//   windows <class>            one JSON line per top-level window of the class:
//                              {"iconic":…,"left":…,"pid":…,"top":…,"visible":…,"zoomed":…,…}
//   close|minimize <class>     asks each such window to close, or minimizes it
//   controls <class>           one JSON line per child window of the first window of the
//                              class: {"class":…,"id":…,"text":…,"visible":…}
//   click <class> <id>         clicks the visible button of that control id in the first
//                              window of the class
//   alive <pid>                prints 1 while that process runs, else 0
//   kill <pid> <file.exe>      ends that process at once, only while it runs that program
//                              file: Wine gives an ended process's id to the next one
//                              soon, often a test program that has just started
//   send <class> <text>        sends the text (UTF-8) as WM_COPYDATA to the first window
//                              of the class
//   trust-cert <file.der>      adds the certificate to the user's and the machine's trusted
//                              roots; prints 1 once both hold it
//   processes <file.exe>       one JSON line per running process started from that file:
//                              {"pid":…}
//   resources <file.exe>       one JSON line with what the system reads from the program's
//                              resources: {"icon":…,"manifest":…,"version":{…}}, the
//                              version's fixed numbers and its strings in the first
//                              language the file lists
// Output is UTF-8.
#include <windows.h>

#include <tlhelp32.h>
#include <wincrypt.h>

#include <algorithm>
#include <cwchar>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// A window's text, asked with a time limit, so that a window whose thread is busy (a
// dialog still being built, say) cannot hold up the probe.
std::wstring text_of(HWND window) {
    wchar_t text[4096];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             2000, &length))
        return {};
    return std::wstring(text, std::min<std::size_t>(length, 4095));
}

std::wstring class_of(HWND window) {
    wchar_t name[256];
    const int n = GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? n : 0);
}

std::vector<HWND> top_level(const std::wstring& window_class) {
    struct Search {
        std::wstring cls;
        std::vector<HWND> found;
    } search{window_class, {}};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (class_of(w) == s->cls) s->found.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD pid_of(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

std::wstring static_texts(HWND dialog) {
    std::wstring all;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM p) -> BOOL {
            if (_wcsicmp(class_of(child).c_str(), L"Static") == 0) {
                auto* all = reinterpret_cast<std::wstring*>(p);
                const std::wstring text = text_of(child);
                if (!text.empty()) *all += (all->empty() ? L"" : L"\n") + text;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// The processes whose program file is the given path (compared without regard to case).
std::vector<DWORD> processes_of(const std::wstring& file) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (p == nullptr) continue;
        wchar_t path[MAX_PATH * 2];
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(p, 0, path, &size) && _wcsicmp(path, file.c_str()) == 0)
            found.push_back(entry.th32ProcessID);
        CloseHandle(p);
    }
    CloseHandle(snapshot);
    return found;
}

std::string json_object(const std::vector<std::string>& fields) {
    std::string out = "{";
    for (const std::string& field : fields) out += (out.size() > 1 ? "," : "") + field;
    return out + "}";
}

std::string version_of(const std::wstring& file) {
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(file.c_str(), &ignored));
    std::vector<std::string> fields;
    if (info.empty() || !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data()))
        return json_object(fields);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) && fixed != nullptr) {
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, "\"file\":\"%u.%u.%u.%u\",\"product\":\"%u.%u.%u.%u\"",
                      HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                      LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                      HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
        fields.push_back(numbers);
    }
    struct Language {
        WORD language, code_page;
    }* languages = nullptr;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&languages), &size) ||
        size < sizeof(Language))
        return json_object(fields);
    wchar_t block[16];
    std::swprintf(block, 16, L"%04x%04x", languages->language, languages->code_page);
    fields.push_back("\"language\":" + json_string(utf8(block)));
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"OriginalFilename",
                                L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        const std::wstring path = L"\\StringFileInfo\\" + std::wstring(block) + L"\\" + name;
        if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) && value != nullptr)
            fields.push_back(json_string(utf8(name)) + ":" + json_string(utf8(value)));
    }
    return json_object(fields);
}

// What the system reads from a program's resources: its icon 1, its manifest and its version.
std::string resources_of(const std::wstring& file) {
    std::vector<std::string> fields;
    if (HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {
        const bool icon = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON) != nullptr;
        fields.push_back(std::string("\"icon\":") + (icon ? "true" : "false"));
        std::string manifest;
        if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
            if (HGLOBAL loaded = LoadResource(module, found))
                manifest.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
        }
        fields.push_back("\"manifest\":" + json_string(manifest));
        FreeLibrary(module);
    }
    fields.push_back("\"version\":" + version_of(file));
    return json_object(fields);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring command = argv[1];
    if (command == L"boxes") {
        for (HWND box : top_level(L"#32770")) {
            if (!IsWindowVisible(box)) continue;
            std::printf("{\"pid\":%lu,\"text\":%s,\"title\":%s}\n", pid_of(box), json_string(utf8(static_texts(box))).c_str(),
                        json_string(utf8(text_of(box))).c_str());
        }
    } else if ((command == L"press-ok" || command == L"press-yes" || command == L"press-no") && argc > 2) {
        const DWORD pid = wcstoul(argv[2], nullptr, 10);
        const WPARAM button = command == L"press-ok" ? IDOK : command == L"press-yes" ? IDYES : IDNO;
        for (HWND box : top_level(L"#32770")) {
            if (pid_of(box) == pid && IsWindowVisible(box)) PostMessageW(box, WM_COMMAND, button, 0);
        }
    } else if (command == L"windows" && argc > 2) {
        for (HWND w : top_level(argv[2])) {
            RECT r{};
            GetWindowRect(w, &r);
            WINDOWPLACEMENT wp{};
            wp.length = sizeof wp;
            GetWindowPlacement(w, &wp);
            std::printf("{\"iconic\":%d,\"left\":%ld,\"normal\":[%ld,%ld,%ld,%ld],\"pid\":%lu,\"top\":%ld,\"visible\":%d,"
                        "\"zoomed\":%d}\n",
                        IsIconic(w) ? 1 : 0, r.left, wp.rcNormalPosition.left, wp.rcNormalPosition.top,
                        wp.rcNormalPosition.right - wp.rcNormalPosition.left,
                        wp.rcNormalPosition.bottom - wp.rcNormalPosition.top, pid_of(w), r.top,
                        IsWindowVisible(w) ? 1 : 0, IsZoomed(w) ? 1 : 0);
        }
    } else if ((command == L"close" || command == L"minimize") && argc > 2) {
        for (HWND w : top_level(argv[2])) {
            if (command == L"close") PostMessageW(w, WM_CLOSE, 0, 0);
            else ShowWindow(w, SW_MINIMIZE);
        }
    } else if ((command == L"controls" || command == L"click") && argc > 2) {
        const auto windows = top_level(argv[2]);
        if (windows.empty()) return 1;
        std::vector<HWND> children;
        EnumChildWindows(
            windows.front(),
            [](HWND child, LPARAM p) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&children));
        for (HWND child : children) {
            const bool visible = IsWindowVisible(child) != FALSE;
            if (command == L"controls") {
                std::printf("{\"class\":%s,\"id\":%d,\"text\":%s,\"visible\":%d}\n",
                            json_string(utf8(class_of(child))).c_str(), GetDlgCtrlID(child),
                            json_string(utf8(text_of(child))).c_str(), visible ? 1 : 0);
            } else if (argc > 3 && visible && _wcsicmp(class_of(child).c_str(), L"Button") == 0 &&
                       GetDlgCtrlID(child) == _wtoi(argv[3])) {
                PostMessageW(child, BM_CLICK, 0, 0);
            }
        }
    } else if (command == L"alive" && argc > 2) {
        HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, wcstoul(argv[2], nullptr, 10));
        const bool running = p != nullptr && WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
        if (p) CloseHandle(p);
        std::printf("%d\n", running ? 1 : 0);
    } else if (command == L"kill" && argc > 3) {
        HANDLE p = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, wcstoul(argv[2], nullptr, 10));
        if (p == nullptr) return 1;
        wchar_t path[MAX_PATH * 2];
        DWORD size = MAX_PATH * 2;
        const bool same_program = QueryFullProcessImageNameW(p, 0, path, &size) && _wcsicmp(path, argv[3]) == 0;
        const bool ended = same_program && TerminateProcess(p, 9);
        CloseHandle(p);
        if (!ended) return 1;
    } else if (command == L"send" && argc > 3) {
        const auto windows = top_level(argv[2]);
        if (windows.empty()) return 1;
        const std::string text = utf8(argv[3]);
        COPYDATASTRUCT data{0, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
        if (!SendMessageW(windows.front(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))) return 1;
    } else if (command == L"trust-cert" && argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (der.empty()) return 1;
        // Both the user's and the machine's trusted roots.
        for (DWORD location : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
            HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"Root");
            if (store == nullptr) return 1;
            const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                                reinterpret_cast<const BYTE*>(der.data()),
                                                                static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                                nullptr);
            CertCloseStore(store, 0);
            if (!added) return 1;
        }
        std::printf("1\n");
    } else if (command == L"processes" && argc > 2) {
        for (DWORD pid : processes_of(argv[2])) std::printf("{\"pid\":%lu}\n", pid);
    } else if (command == L"resources" && argc > 2) {
        std::printf("%s\n", resources_of(argv[2]).c_str());
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}

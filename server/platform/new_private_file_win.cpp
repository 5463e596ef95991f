/*
 * Creates a file under a free name and passes its handle, wrapped in a HandleFile, to
 * make_private_output_file. HandleFile owns the handle, and closing it again does nothing. While
 * it is open, others may open the file for reading but not for writing or deletion.
 */
#include "platform/new_private_file.h"

#include "platform/last_error.h"
#include "platform/private_output_stream.h"

#include <windows.h>

#include <algorithm>

namespace vantri::platform {

namespace {

class HandleFile final : public RawOutputFile {
public:
    explicit HandleFile(HANDLE handle) : handle_(handle) {}
    ~HandleFile() override { close(); }

    std::size_t write_some(const char* data, std::size_t size, std::error_code& error) override {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so one call writes at most 1 GiB: of 3 GiB, 1073741824
        // bytes are tried first and the caller offers the rest.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(handle_, data, piece, &wrote, nullptr)) {
            error = last_error();
            return 0;
        }
        // Success with nothing written is reported as an error, since a caller repeating the rest
        // might never finish.
        if (wrote == 0) error = std::make_error_code(std::errc::io_error);
        return wrote;
    }

    std::error_code close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return {};
        const std::error_code error = CloseHandle(handle_) ? std::error_code() : last_error();
        handle_ = INVALID_HANDLE_VALUE;
        return error;
    }

private:
    HANDLE handle_;
};

}  // namespace

NewPrivateFile create_new_private_file(const std::filesystem::path& path, bool /*executable*/) {
    NewPrivateFile made;
    // CREATE_NEW refuses any entry in the name's place, a link included, without
    // following it; the handle is not inheritable.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once and kept, because a later call could replace the thread's error before both
        // fields are set.
        const DWORD error = GetLastError();
        made.result = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::name_taken
                                                                                   : NewFileResult::failed;
        made.error = std::error_code(static_cast<int>(error), std::system_category());
        return made;
    }
    made.file = make_private_output_file(std::make_unique<HandleFile>(handle));
    made.result = NewFileResult::created;
    return made;
}

}  // namespace vantri::platform

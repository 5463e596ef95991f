// The host object "native_io". saveFile(name, base64) → true once written, false when
// refused or when the dialog was cancelled; a chosen file that cannot be written refuses
// the call (HostCallError), so that the page tells a failure from a cancel.
// openFile(label, pattern) → JSON text {"ok":false}, {"error":"read_failed","ok":false}
// or {"base64":…,"name":…,"ok":true,"size":…}.
#pragma once

#include "file_dialogs.h"
#include "host_object.h"

namespace vantri::shell {

class NativeIo : public HostObject {
public:
    explicit NativeIo(FileDialogs& dialogs) : dialogs_(dialogs) {}

    std::vector<std::string> method_names() const override { return {"saveFile", "openFile"}; }
    nlohmann::json call(std::string_view method, const nlohmann::json& args) override;

    // No dialog for an empty name or content that is not base64. Throws HostCallError when
    // the chosen file cannot be written.
    bool save_file(std::string_view name, std::string_view base64);
    std::string open_file(std::string_view label, std::string_view pattern);

private:
    FileDialogs& dialogs_;
};

}  // namespace vantri::shell

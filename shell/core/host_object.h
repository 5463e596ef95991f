// The objects the shell lends the page (window.chrome.webview.hostObjects.<name>) and the
// registry that routes the page's calls to them. A call names the object and the method
// exactly; the page's arguments arrive as a JSON array in call order and the answer is a
// JSON value (bool or string). Calls run on the window thread, one at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantri::shell {

// Sends one JSON text to the page as a "message" event; callable from any thread.
using PostPageEvent = std::function<void(std::string json)>;

// Thrown by a host object to refuse a call with that error text (for example
// "E_INVALIDARG").
struct HostCallError {
    std::string error;
};

class HostObject {
public:
    virtual ~HostObject() = default;
    virtual std::vector<std::string> method_names() const = 0;
    // Called only with one of method_names().
    virtual nlohmann::json call(std::string_view method, const nlohmann::json& args) = 0;
};

// The argument at that position when it is a string, else the empty string (missing and
// other types alike).
std::string string_arg(const nlohmann::json& args, std::size_t position);

// The error text with which an unknown object or method name is refused.
inline constexpr std::string_view kUnknownName = "DISP_E_UNKNOWNNAME";

struct HostCallResult {
    bool ok = false;
    nlohmann::json value;  // when ok
    std::string error;     // when not ok
};

class HostRegistry {
public:
    void add(std::string name, std::unique_ptr<HostObject> object);
    std::vector<std::string> names() const;
    bool has(std::string_view object) const;
    // An empty method only asks whether the object exists.
    HostCallResult call(std::string_view object, std::string_view method, const nlohmann::json& args);

private:
    std::map<std::string, std::unique_ptr<HostObject>, std::less<>> objects_;
};

}  // namespace vantri::shell

/*
 * Connects the page's calls to the updater, and the updater's completions back to the page. call
 * picks the operation by name and hands it a completion from bind_completion, which reads the
 * status when the operation completes and posts it with the code. The names in method_names must
 * match the strings that call compares.
 */
#include "shell/updater/updater_host.h"

namespace vantri::updater {

std::vector<std::string> UpdaterHost::method_names() const {
    return {"checkNow", "downloadUpdate", "installUpdate", "cancelPrefetch", "setOptions", "statusJson",
            "checkMinSupportedVersion"};
}

Completion UpdaterHost::bind_completion(std::string method) {
    // Captures `this`, so the host must outlive a running download, whose completion is called
    // from the worker thread.
    return [this, method = std::move(method)](const std::string& code, const std::string& detail) {
        nlohmann::json status = nlohmann::json::object();
        try {
            status = nlohmann::json::parse(updater_.statusJson());
        } catch (const std::exception&) {
        }
        // Invalid UTF-8, for instance in a failure detail, is replaced; dump's default handling
        // would throw.
        post_(nlohmann::json{{"code", code}, {"detail", detail}, {"event", method}, {"status", status}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
}

nlohmann::json UpdaterHost::call(std::string_view method, const nlohmann::json& args) {
    if (method == "statusJson") return updater_.statusJson();
    if (method == "setOptions") {
        if (!args.is_array() || args.size() < 2) throw shell::HostCallError{"E_INVALIDARG"};
        const auto truth = [](const nlohmann::json& value) { return value.is_boolean() && value.get<bool>(); };
        updater_.setOptions(truth(args[0]), truth(args[1]), bind_completion("setOptions"));
        return "";
    }
    Completion done = bind_completion(std::string(method));
    if (method == "checkNow") {
        updater_.checkNow(done);
    } else if (method == "downloadUpdate") {
        updater_.downloadUpdate(done);
    } else if (method == "installUpdate") {
        updater_.installUpdate(done);
    } else if (method == "cancelPrefetch") {
        updater_.cancelPrefetch(done);
    } else if (method == "checkMinSupportedVersion") {
        updater_.checkMinSupportedVersion(done);
    }
    return "";
}

}  // namespace vantri::updater

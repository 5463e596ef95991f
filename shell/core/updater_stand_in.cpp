/*
 * Answers page calls for an updater that does no work: a status query gets an empty object, other
 * accepted calls post an UNAVAILABLE event naming the method.
 */
#include "updater_stand_in.h"

namespace vantri::shell {

std::vector<std::string> UpdaterStandIn::method_names() const {
    return {"checkNow", "downloadUpdate", "installUpdate", "cancelPrefetch", "setOptions", "statusJson",
            "checkMinSupportedVersion"};
}

nlohmann::json UpdaterStandIn::call(std::string_view method, const nlohmann::json& args) {
    if (method == "statusJson") return "{}";
    // Checked before posting, so a one-element array throws and no event goes out.
    if (method == "setOptions" && (!args.is_array() || args.size() < 2)) throw HostCallError{"E_INVALIDARG"};
    post_(nlohmann::json{{"code", "UNAVAILABLE"},
                         {"detail", std::string(method) + " 未实现"},
                         {"event", method},
                         {"status", nlohmann::json::object()}}
              .dump());
    return "";
}

}  // namespace vantri::shell

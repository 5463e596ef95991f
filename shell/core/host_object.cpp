/*
 * Routes a call by object name, then by method name, and turns a host object's refusal into a
 * failed result.
 */
#include "host_object.h"

#include <algorithm>

namespace vantri::shell {

std::string string_arg(const nlohmann::json& args, std::size_t position) {
    if (!args.is_array() || position >= args.size() || !args[position].is_string()) return {};
    const auto& text = args[position].get_ref<const std::string&>();
    // Cuts the text at its first NUL; without one, find gives npos and the whole string is
    // returned.
    return text.substr(0, text.find('\0'));
}

void HostRegistry::add(std::string name, std::unique_ptr<HostObject> object) {
    // Adding a name again replaces and destroys the earlier object.
    objects_[std::move(name)] = std::move(object);
}

std::vector<std::string> HostRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, object] : objects_) out.push_back(name);
    return out;
}

bool HostRegistry::has(std::string_view object) const { return objects_.find(object) != objects_.end(); }

HostCallResult HostRegistry::call(std::string_view object, std::string_view method, const nlohmann::json& args) {
    const auto it = objects_.find(object);
    if (it == objects_.end()) return {false, {}, std::string(kUnknownName)};
    if (method.empty()) return {true, true, {}};
    const auto names = it->second->method_names();
    // This check lets host objects assume that the method is one they listed.
    if (std::find(names.begin(), names.end(), method) == names.end()) return {false, {}, std::string(kUnknownName)};
    try {
        return {true, it->second->call(method, args), {}};
    } catch (const HostCallError& e) {
        return {false, {}, e.error};
    }
}

}  // namespace vantri::shell

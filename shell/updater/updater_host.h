// The host object "updater_win" through which the page drives the updater. Every method
// but statusJson answers "" at once and, when its operation completes (at once on the
// window thread, or later on the download thread), posts the event
//   {"code":…,"detail":…,"event":<method>,"status":<status object, or {} when unreadable>}
// setOptions needs two arguments (else E_INVALIDARG, nothing changed); each counts as true
// only when it is the boolean true. statusJson answers the status text and posts nothing.
#pragma once

#include "host_object.h"
#include "shell/updater/updater_win.h"

namespace vantri::updater {

class UpdaterHost : public shell::HostObject {
public:
    UpdaterHost(UpdaterWin& updater, shell::PostPageEvent post) : updater_(updater), post_(std::move(post)) {}

    std::vector<std::string> method_names() const override;
    nlohmann::json call(std::string_view method, const nlohmann::json& args) override;

private:
    // A completion that posts the event of `method`.
    Completion bind_completion(std::string method);

    UpdaterWin& updater_;
    shell::PostPageEvent post_;
};

}  // namespace vantri::updater

// The host object "updater_win" while the shell has no updater: its methods exist with
// their names and arities, statusJson answers "{}", and every operation answers "" at once
// and then posts its completion event with the code "UNAVAILABLE".
#pragma once

#include "host_object.h"

namespace vantri::shell {

class UpdaterStandIn : public HostObject {
public:
    explicit UpdaterStandIn(PostPageEvent post) : post_(std::move(post)) {}

    std::vector<std::string> method_names() const override;
    nlohmann::json call(std::string_view method, const nlohmann::json& args) override;

private:
    PostPageEvent post_;
};

}  // namespace vantri::shell

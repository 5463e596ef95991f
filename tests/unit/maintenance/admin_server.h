// AdminServer: a running in-process server over a fresh data directory, with the
// administrator's session in `admin`, for the backup and restore route tests.
#pragma once

#include "support/server_fixture.h"

#include <filesystem>

namespace vantri::test {

class AdminServer : public ServerFixture {
protected:
    void SetUp() override {
        start_server();
        admin = admin_session();
    }
    std::filesystem::path data_dir() const { return mdb.path().parent_path(); }
    std::filesystem::path backups() const { return data_dir() / "backups"; }
    HttpReply post_as_admin(const std::string& path, const nlohmann::json& body) {
        return as_admin("POST", path, body.dump());
    }
};

}  // namespace vantri::test

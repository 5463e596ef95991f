/*
 * Checks how the command line, the environment, config.toml and the built-in defaults are merged
 * into RunSettings, and how those become the ServerInfo given to the server. The fixture first
 * clears the variables that matter and moves the home folder into a temporary directory, so the
 * machine's own settings cannot change a result. Most tests then write a configuration file, set
 * options or variables, and call settle_run_settings again after each change.
 */
#include "app/run_settings.h"
#include "core/app_error.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantri;
using vantri::test::ScopedEnv;
using vantri::test::write_file;
using vantri::test::TempDir;

namespace {

class Settings : public testing::Test {
protected:
    // The members are complete before this body runs, so home() may already use tmp_.
    Settings() {
        for (const char* name : {"VANTRI_CONFIG", "VANTRI_LOG_DIR", "VANTRI_LOG_LEVEL", "VANTRI_WAL_LIMIT_MB", "LOCALAPPDATA", "USERPROFILE",
                                 "PROGRAMDATA", "XDG_DATA_HOME"}) {
            env_.unset(name);
        }
        // Must come after the loop: on Windows this is USERPROFILE, which the loop has just unset.
        env_.set(kHomeVariable, home().string());
    }

    // The user's home folder and the default data directory below it.
#ifdef _WIN32
    static constexpr const char* kHomeVariable = "USERPROFILE";
    std::filesystem::path default_dir() { return home() / "AppData" / "Local" / "com.kavel.vantri"; }
#else
    // With XDG_DATA_HOME unset, the default directory is expected below this variable's folder.
    static constexpr const char* kHomeVariable = "HOME";
    std::filesystem::path default_dir() { return home() / ".local" / "share" / "com.kavel.vantri"; }
#endif
    std::filesystem::path home() { return tmp_ / "home"; }

    // Points at a directory that does not exist yet; tests that need a file there write it
    // themselves.
    CliOptions with_data() {
        CliOptions o;
        o.data = tmp_ / "data";
        return o;
    }

    ScopedEnv env_;
    TempDir tmp_;
};

}  // namespace

TEST_F(Settings, BuiltInDefaultsFollowTheDataDirectory) {
    const RunSettings s = settle_run_settings(with_data());
    const auto d = tmp_ / "data";
    EXPECT_FALSE(s.network_mode);
    EXPECT_EQ(s.data_dir, d);
    EXPECT_EQ(s.config_path, d / "config.toml");
    // A missing file at the default place is no error; only a file named explicitly has to exist,
    // as MissingExplicitConfigIsNotFound shows.
    EXPECT_FALSE(s.config_loaded);
    EXPECT_EQ(s.backups_dir, d / "backups");
    EXPECT_EQ(s.database_path, d / "app.db");
    EXPECT_EQ(s.listen, "0.0.0.0");
    EXPECT_EQ(s.port, 8080);
    EXPECT_EQ(s.log_dir, d / "logs");
    EXPECT_EQ(s.log_level, "info");
    EXPECT_EQ(s.credit_limit_mode, "warn");
    EXPECT_FALSE(std::filesystem::exists(d));  // nothing is created
}

// The same file stays in force through all three rounds, while options and variables are laid over
// it. Listen and port are overridden by options, the log directory and level by variables.
TEST_F(Settings, CommandLineBeatsEnvironmentBeatsFile) {
    const auto file = tmp_ / "c.toml";
    write_file(file,
          "[server]\nlisten = \"10.0.0.1\"\nport = 9000\n[log]\nlevel = \"error\"\ndir = \"file-logs\"\n"
          "[storage]\nbackup_dir = \"bk\"\n[sales]\ncredit_limit_mode = \"REJECT\"\n");
    CliOptions o = with_data();
    o.config = file;
    RunSettings s = settle_run_settings(o);
    EXPECT_TRUE(s.config_loaded);
    EXPECT_EQ(s.listen, "10.0.0.1");
    EXPECT_EQ(s.port, 9000);
    EXPECT_EQ(s.log_level, "error");
    EXPECT_EQ(s.log_dir, "file-logs");
    // A relative backup_dir is placed below the data directory, while the relative log directory
    // above stays as written.
    EXPECT_EQ(s.backups_dir, tmp_ / "data" / "bk");
    EXPECT_EQ(s.credit_limit_mode, "reject");

    env_.set("VANTRI_LOG_DIR", "/env-logs").set("VANTRI_LOG_LEVEL", "Warning");
    o.listen = "127.0.0.1";
    o.port = 7000;
    s = settle_run_settings(o);
    EXPECT_EQ(s.listen, "127.0.0.1");
    EXPECT_EQ(s.port, 7000);
    EXPECT_EQ(s.log_dir, "/env-logs");
    // The level from the environment keeps its spelling here, unlike keywords from the file, which
    // are lower-cased.
    EXPECT_EQ(s.log_level, "Warning");

    env_.set("VANTRI_LOG_DIR", "").set("VANTRI_LOG_LEVEL", "");  // empty counts as unset
    s = settle_run_settings(o);
    EXPECT_EQ(s.log_dir, "file-logs");
    EXPECT_EQ(s.log_level, "error");
}

// The port tells which file was read. The lower-ranking sources stay in place at each step, so 2
// and then 3 show that the higher one wins rather than that it is the only one left.
TEST_F(Settings, ConfigOptionBeatsVantriConfigBeatsTheDefaultPlace) {
    write_file(tmp_ / "data" / "config.toml", "[server]\nport = 1\n");
    write_file(tmp_ / "env.toml", "[server]\nport = 2\n");
    write_file(tmp_ / "opt.toml", "[server]\nport = 3\n");
    CliOptions o = with_data();
    EXPECT_EQ(settle_run_settings(o).port, 1);
    env_.set("VANTRI_CONFIG", (tmp_ / "env.toml").string());
    EXPECT_EQ(settle_run_settings(o).port, 2);
    o.config = tmp_ / "opt.toml";
    EXPECT_EQ(settle_run_settings(o).port, 3);
}

TEST_F(Settings, ConfiguredDataDirAppliesOnlyWithoutDataOption) {
    const auto default_dir = this->default_dir();
    // generic_string writes forward slashes; backslashes from a Windows path would be read as
    // escapes in the quoted value.
    write_file(default_dir / "config.toml", "[storage]\ndata_dir = \"" + (tmp_ / "moved").generic_string() + "\"\n");
    RunSettings s = settle_run_settings(CliOptions{});
    // The data moves, with the database, logs and backups below it, but the configuration path
    // stays where the file was found.
    EXPECT_EQ(s.config_path, default_dir / "config.toml");
    EXPECT_EQ(s.data_dir, tmp_ / "moved");
    EXPECT_EQ(s.database_path, tmp_ / "moved" / "app.db");
    EXPECT_EQ(s.log_dir, tmp_ / "moved" / "logs");
    EXPECT_EQ(s.backups_dir, tmp_ / "moved" / "backups");

    CliOptions o;
    // The same file is found through --data, yet its data_dir no longer moves anything.
    o.data = default_dir;
    EXPECT_EQ(settle_run_settings(o).data_dir, default_dir);
}

TEST_F(Settings, MissingExplicitConfigIsNotFound) {
    CliOptions o = with_data();
    o.config = tmp_ / "nope.toml";
    try {
        settle_run_settings(o);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "NOT_FOUND");
        EXPECT_EQ(std::string(e.what()), "指定的配置文件不存在：" + (tmp_ / "nope.toml").string());
    }
}

// Unset gives 64 MB and "4" gives 4,194,304 bytes. The limits are 1 and 4096, so 0 and 4097 fall
// just outside; a unit, a leading blank or a fraction is refused too, although --port accepts a
// leading blank.
TEST_F(Settings, WalLimitComesFromTheEnvironmentInWholeMegabytes) {
    EXPECT_EQ(settle_run_settings(with_data()).wal_restart_bytes, 64LL * 1024 * 1024);
    env_.set("VANTRI_WAL_LIMIT_MB", "4");
    EXPECT_EQ(settle_run_settings(with_data()).wal_restart_bytes, 4LL * 1024 * 1024);
    for (const char* bad : {"0", "4097", "-1", "8MB", " 8", "1.5"}) {
        env_.set("VANTRI_WAL_LIMIT_MB", bad);
        try {
            settle_run_settings(with_data());
            ADD_FAILURE() << bad;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "INVALID_CONFIG");
            EXPECT_EQ(std::string(e.what()), std::string("环境变量 VANTRI_WAL_LIMIT_MB 须为 1 到 4096 之间的整数：") + bad);
        }
    }
}

TEST_F(Settings, ServerInfoCarriesModeBackupsAndUpdateSettings) {
    const std::string custom = (tmp_ / "bk").generic_string();  // absolute, with the drive on Windows
    write_file(tmp_ / "data" / "config.toml",
          "[storage]\nbackup_dir = \"" + custom + "\"\n[update]\nchannel = \"beta\"\nrollout_percent = 5\nprefetch = false\n");
    CliOptions o = with_data();
    o.server = true;
    const RunSettings s = settle_run_settings(o);
    // A writable array, because argv holds char* and a string literal is const.
    char program[] = "vantri-server";
    char* argv[] = {program, nullptr, nullptr};
    // Two arguments are counted but the second pointer is null; it has to come out as an empty
    // string in args.
    const ServerInfo info = build_server_info(s, "", 2, argv);
    EXPECT_EQ(info.mode, "server");
    EXPECT_EQ(info.product_name, "岚跃进销存");
    EXPECT_EQ(info.version, "1.0.2");
    EXPECT_EQ(info.listen, "0.0.0.0");
    EXPECT_EQ(info.backup_dir, custom);
    EXPECT_TRUE(info.backup_dir_is_custom);
    EXPECT_EQ(info.update_channel, "beta");
    EXPECT_EQ(info.rollout_percent, 5);
    EXPECT_FALSE(info.update_prefetch);
    // The file does not set auto_check or verifier_python, so these two are defaults, next to a
    // prefetch that it turns off.
    EXPECT_TRUE(info.update_auto_check);
    EXPECT_EQ(info.update_verifier_python, "python3");
    EXPECT_EQ(info.args, (std::vector<std::string>{"vantri-server", ""}));

    const ServerInfo local = build_server_info(settle_run_settings(with_data()), "w", 0, argv);
    EXPECT_EQ(local.mode, "local");
    EXPECT_EQ(local.listen, "");
    EXPECT_EQ(local.data_dir_warning, "w");
}

// The configuration reader keeps an empty backup_dir as a present value, so the fallback to the
// default folder and the custom flag must look at the text and not only at whether the key exists.
TEST_F(Settings, EmptyConfiguredBackupDirIsNotCustom) {
    write_file(tmp_ / "data" / "config.toml", "[storage]\nbackup_dir = \"\"\n");
    const RunSettings s = settle_run_settings(with_data());
    EXPECT_EQ(s.backups_dir, tmp_ / "data" / "backups");
    // With a count of 0 a null argv is accepted.
    EXPECT_FALSE(build_server_info(s, "", 0, nullptr).backup_dir_is_custom);
}

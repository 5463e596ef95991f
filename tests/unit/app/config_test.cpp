/*
 * Checks how config.toml is read: which keys exist, how values are unquoted and normalized, and
 * which message and line number a bad file gives. The fixture writes each text to one file in a
 * temporary directory and loads it through load_config, so the real file reading is tested too.
 * Every setting is an optional, and the tests keep an absent key apart from one set to an empty or
 * false value.
 */
#include "app/config.h"
#include "core/app_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using vantri::AppConfig;
using vantri::AppError;
using vantri::load_config;

namespace {

// Each call to write replaces the file, so one test can load many texts in turn.
class ConfigFile : public testing::Test {
protected:
    std::filesystem::path write(const std::string& text) {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // load_config opens the file. Binary mode keeps the \r\n and NUL bytes of the cases as
        // written on Windows too.
        std::ofstream(file_, std::ios::binary) << text;
        return file_;
    }

    AppConfig load(const std::string& text) { return load_config(write(text)); }

    // The INVALID_CONFIG message for the text, with the file path cut off; "" when it loads.
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "INVALID_CONFIG");
            const std::string message = e.what();
            const std::string prefix = file_.string();
            // The message must begin with the path; cutting it off lets the tables hold texts that
            // do not depend on the temporary directory.
            EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
            return message.substr(prefix.size());
        }
        return "";
    }

    // Declared before file_, whose initializer uses it; members are built in this order.
    vantri::test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "config.toml";
};

}  // namespace

TEST_F(ConfigFile, EmptyOrCommentOnlyFileLeavesEveryFieldAbsent) {
    for (const char* text : {"", "# only a comment\n\n   \n\t# another\n"}) {
        const AppConfig c = load(text);
        // Each optional is tested for presence, not for its value, so a key wrongly set to "" or
        // false would be noticed.
        EXPECT_FALSE(c.server_listen || c.server_port || c.storage_data_dir || c.storage_backup_dir || c.log_level ||
                     c.log_dir || c.sales_credit_limit_mode || c.update_manifest_file || c.update_manifest_url ||
                     c.update_channel || c.update_min_supported_version || c.update_rollout_percent ||
                     c.update_public_key_file || c.update_verifier_python || c.update_verifier_script ||
                     c.update_auto_check || c.update_prefetch);
    }
}

// One file covers the accepted forms: both line endings, blanks inside the section brackets, a
// plus sign, a # inside quotes, and escapes. Only the keyword values (level, credit_limit_mode,
// channel) are lower-cased; the version stays as written, leading zero included. An empty string
// is allowed for backup_dir and public_key_file, unlike data_dir or log.dir, which the error table
// below refuses when empty.
TEST_F(ConfigFile, EveryKeyIsReadAndKeywordsAreLowerCased) {
    const AppConfig c = load(
        "# settings\r\n"
        "[ server ]  # network mode\r\n"
        "listen = \"127.0.0.1\"\r\n"
        "port = +80\r\n"
        "[storage]\n"
        "data_dir = \"D:\\\\vantri\\\\data\"\n"
        "backup_dir = \"\"\n"
        "[log]\n"
        "level = \"WARN\"\n"
        "dir = \"logs # not a comment\" # a comment\n"
        "[sales]\n"
        "credit_limit_mode = \"Reject\"\n"
        "[update]\n"
        "manifest_file = \"m.json\"\n"
        "manifest_url = \"https://example.invalid/m.json\"\n"
        "channel = \"BETA\"\n"
        "min_supported_version = \"01.2.3\"\n"
        "rollout_percent = 100\n"
        "public_key_file = \"\"\n"
        "verifier_python = \"py \\\"3\\\"\\t\\n\"\n"
        "verifier_script = \"v\"\n"
        "auto_check = false\n"
        "prefetch = true\n");
    EXPECT_EQ(c.server_listen, "127.0.0.1");
    EXPECT_EQ(c.server_port, 80);
    EXPECT_EQ(c.storage_data_dir, "D:\\vantri\\data");
    EXPECT_EQ(c.storage_backup_dir, "");
    EXPECT_EQ(c.log_level, "warn");
    EXPECT_EQ(c.log_dir, "logs # not a comment");
    EXPECT_EQ(c.sales_credit_limit_mode, "reject");
    EXPECT_EQ(c.update_manifest_file, "m.json");
    EXPECT_EQ(c.update_manifest_url, "https://example.invalid/m.json");
    EXPECT_EQ(c.update_channel, "beta");
    EXPECT_EQ(c.update_min_supported_version, "01.2.3");
    EXPECT_EQ(c.update_rollout_percent, 100);
    EXPECT_EQ(c.update_public_key_file, "");
    EXPECT_EQ(c.update_verifier_python, "py \"3\"\t\n");
    EXPECT_EQ(c.update_verifier_script, "v");
    // An absent optional does not equal false, so this also proves that the key was read.
    EXPECT_EQ(c.update_auto_check, false);
    EXPECT_EQ(c.update_prefetch, true);
}

// A section may appear again with other keys; repeating a key is what is refused, even across the
// two parts, as a case below shows.
TEST_F(ConfigFile, ReopenedSectionAddsKeys) {
    const AppConfig c = load("[server]\nport = 1\n[log]\ndir = \"x\"\n[server]\nlisten = \"a\"\n");
    EXPECT_EQ(c.server_port, 1);
    EXPECT_EQ(c.server_listen, "a");
}

// The value written is "a"b": the quote in the middle does not end the string.
TEST_F(ConfigFile, UnescapedQuoteInsideAStringIsKept) {
    EXPECT_EQ(load("[update]\nverifier_script = \"a\"b\"\n").update_verifier_script, "a\"b");
}

// Each file has one expected refusal with its line. Section and key names are case-sensitive,
// though keyword values are not, and a byte order mark is not skipped, so that first line is not
// seen as a section. A port of 9999999999 still reads as a number and fails the range check, while
// twenty nines do not fit 64 bits and are no valid integer. In "abc\" the last quote closes the
// string, which leaves a lone backslash as an unfinished escape.
TEST_F(ConfigFile, FirstBadLineStopsWithItsLineAndReason) {
    const struct {
        // A std::string rather than a C string, so that the case with a NUL inside reaches the
        // file whole.
        std::string text;
        std::string error;  // after the file path
    } cases[] = {
        // Structure.
        {"listen = \"x\"\n", " 第 1 行：配置项必须写在 [server]、[storage]、[log]、[sales]、[update] 段内"},
        {"[server]\nlisten\n", " 第 2 行：配置行缺少 ="},
        {"just words\n", " 第 1 行：配置行缺少 ="},
        {"[server\n", " 第 1 行：段名缺少右方括号"},
        {"[server] port = 1\n", " 第 1 行：段名缺少右方括号"},
        {"[Server]\n", " 第 1 行：未知配置段：[Server]"},
        {"[ network ]\n", " 第 1 行：未知配置段：[network]"},
        {"\xEF\xBB\xBF[server]\n", " 第 1 行：配置行缺少 ="},
        {"[server]\nhost = \"x\"\n", " 第 2 行：未知配置项：server.host"},
        {"[server]\nPort = 1\n", " 第 2 行：未知配置项：server.Port"},
        {"[server]\nport = 1\n[log]\n[server]\nport = 2\n", " 第 5 行：重复的配置项：server.port"},
        // Value types.
        {"[server]\nlisten = x\n", " 第 2 行：字符串需要用双引号包裹"},
        {"[server]\nlisten = \"\n", " 第 2 行：字符串需要用双引号包裹"},
        {"[server]\nlisten = 'x'\n", " 第 2 行：字符串需要用双引号包裹"},
        {"[storage]\ndata_dir = \"C:\\data\"\n", " 第 2 行：不支持的转义：\\d"},
        {"[storage]\ndata_dir = \"abc\\\"\n", " 第 2 行：字符串以未完成的转义结尾"},
        {"[server]\nport =\n", " 第 2 行：缺少数值"},
        {"[server]\nport = \"8080\"\n", " 第 2 行：不是合法整数：\"8080\""},
        {"[server]\nport = 80x\n", " 第 2 行：不是合法整数：80x"},
        {"[server]\nport = 99999999999999999999\n", " 第 2 行：不是合法整数：99999999999999999999"},
        {std::string("[server]\nport = 80") + '\0' + "1\n", " 第 2 行：不是合法整数：80"},  // shown up to the NUL
        {"[update]\nauto_check = True\n", " 第 2 行：布尔值只能是 true 或 false：True"},
        {"[update]\nprefetch = \"true\"\n", " 第 2 行：布尔值只能是 true 或 false：\"true\""},
        // Key checks, in the order of the keys.
        {"[server]\nlisten = \"\"\n", " 第 2 行：server.listen 不能为空"},
        {"[server]\nport = 0\n", " 第 2 行：server.port 应在 1–65535 之间"},
        {"[server]\nport = 70000\n", " 第 2 行：server.port 应在 1–65535 之间"},
        {"[server]\nport = 9999999999\n", " 第 2 行：server.port 应在 1–65535 之间"},
        {"[storage]\ndata_dir = \"\"\n", " 第 2 行：storage.data_dir 不能为空"},
        {"[log]\nlevel = \"warning\"\n", " 第 2 行：log.level 只能是 debug / info / warn / error"},
        {"[log]\ndir = \"\"\n", " 第 2 行：log.dir 不能为空"},
        {"[sales]\ncredit_limit_mode = \"block\"\n", " 第 2 行：sales.credit_limit_mode 只能是 warn / reject"},
        {"[update]\nmanifest_file = \"\"\n", " 第 2 行：update.manifest_file 不能为空"},
        {"[update]\nmanifest_url = \"\"\n", " 第 2 行：update.manifest_url 不能为空"},
        {"[update]\nmanifest_url = \"HTTPS://x\"\n", " 第 2 行：update.manifest_url 必须以 https:// 开头"},
        {"[update]\nmanifest_url = \"http://x\"\n", " 第 2 行：update.manifest_url 必须以 https:// 开头"},
        {"[update]\nchannel = \"nightly\"\n", " 第 2 行：update.channel 只能是 stable / beta"},
        {"[update]\nmin_supported_version = \"1.2\"\n", " 第 2 行：update.min_supported_version 必须形如 1.2.3"},
        {"[update]\nmin_supported_version = \"v1.2.3\"\n", " 第 2 行：update.min_supported_version 必须形如 1.2.3"},
        {"[update]\nrollout_percent = 0\n", " 第 2 行：update.rollout_percent 应在 1–100 之间"},
        {"[update]\nrollout_percent = 101\n", " 第 2 行：update.rollout_percent 应在 1–100 之间"},
        // Line numbers count blank and comment lines.
        {"# c\n\n[server]\n\n# c\n\n\n\n\n\n\nport = 0\n", " 第 12 行：server.port 应在 1–65535 之间"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST_F(ConfigFile, UnreadableFileIsNotFound) {
    // The path exists but is a directory, so opening or reading it as a file fails; the error is
    // then NOT_FOUND, without a line number, and not INVALID_CONFIG.
    std::filesystem::create_directory(file_);
    try {
        load_config(file_);
        FAIL() << "a directory loaded as a configuration file";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "NOT_FOUND");
        EXPECT_EQ(std::string(e.what()), "无法读取配置文件：" + file_.string());
    }
}

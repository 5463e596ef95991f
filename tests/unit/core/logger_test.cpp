/*
 * Drives the process-wide logger through real files in a temporary directory and checks the
 * resulting text, file sizes and file names, or the standard error captured meanwhile. Most tests
 * follow one path: init_logger opens app.log, log_message and log_error append to it, close_logger
 * ends it, and the text read back is split and matched against one line pattern. The logger's
 * state is shared by the whole process, so the fixture closes it after each of its tests.
 * Rotation, files moved or replaced by others, full volumes and concurrent writers are each set up
 * on disk or with threads rather than mocked.
 */
#include "core/logger.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace vantri;
using testing::HasSubstr;
using vantri::test::read_file;

namespace {

// Group 1 is the level, group 2 the thread number and group 3 the text. The text part is [\s\S]*
// because a message may itself hold line breaks, which a dot would not match.
const std::regex kLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[(DEBUG|INFO|WARN|ERROR)\] \[tid:(\d{1,5})\] ([\s\S]*)\n)");

// Puts back the line break that getline strips, so that each piece can be matched against kLine,
// which demands one at its end. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

// Gives each test its own directory, while the logger behind it is global.
class Logger : public testing::Test {
protected:
    // Runs before dir_ is destroyed, so app.log is no longer held open when the directory object
    // goes. Tests that have already closed the logger come through here again, so a second close
    // must be harmless.
    void TearDown() override { close_logger(); }

    // The defaults, 5 MiB and three rotated files, are large enough that tests not about rotation
    // never meet it.
    void start(int level = static_cast<int>(LogLevel::INFO), std::int64_t max_bytes = 5 * 1024 * 1024,
               int keep = 3) {
        init_logger({dir_.path() / "logs", level, max_bytes, keep});
    }
    // The suffix goes after the full name: ".1" gives app.log.1, the newest rotated file.
    std::filesystem::path log_file(const std::string& suffix = "") const {
        return dir_.path() / "logs" / ("app.log" + suffix);
    }

    vantri::test::TempDir dir_;
};

}  // namespace

TEST(LogFormat, LineHasTimestampLevelThreadNumberAndTheTextUnchanged) {
    // The line break inside the text must come through unescaped, so one record may span two
    // physical lines.
    const std::string line = format_log_line(LogLevel::WARN, "多行\n文本");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    EXPECT_EQ(m[1], "WARN");
    EXPECT_EQ(m[3], "多行\n文本");
}

TEST(LogFormat, ThreadNumberIsFnv1aOfTheIdBytesLeastSignificantFirst) {
    // Recomputes the hash independently: each byte is xored in before the multiplication, which
    // wraps modulo 2^64. Swapping those two steps would give other numbers.
    const auto reference = [](std::initializer_list<unsigned char> bytes) {
        std::uint64_t h = 14695981039346656037ull;
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
        // Only the low 16 bits are kept, so the largest number is 65535 and kLine allows one to
        // five digits.
        return static_cast<std::uint16_t>(h & 0xFFFF);
    };
    // 12345 is 0x3039, so its four bytes from the least significant are 39, 30, 00, 00; the zero
    // bytes are hashed too.
    EXPECT_EQ(log_thread_number(12345), reference({0x39, 0x30, 0x00, 0x00}));
    // All four bytes differ here, so a wrong byte order cannot go unnoticed.
    EXPECT_EQ(log_thread_number(0x01020304), reference({0x04, 0x03, 0x02, 0x01}));
}

TEST(LogLevels, ParseAndName) {
    EXPECT_EQ(parse_log_level("debug", LogLevel::INFO), LogLevel::DEBUG);
    // The fallback differs from the expected level, which shows that the mixed-case name was
    // recognised and not merely defaulted.
    EXPECT_EQ(parse_log_level("Info", LogLevel::ERROR), LogLevel::INFO);
    EXPECT_EQ(parse_log_level("WARNING", LogLevel::INFO), LogLevel::WARN);
    EXPECT_EQ(parse_log_level("warn", LogLevel::INFO), LogLevel::WARN);
    EXPECT_EQ(parse_log_level("ERROR", LogLevel::INFO), LogLevel::ERROR);
    // A name that is not known, like the empty one below, yields whatever fallback the caller
    // passed.
    EXPECT_EQ(parse_log_level("verbose", LogLevel::INFO), LogLevel::INFO);
    EXPECT_EQ(parse_log_level("", LogLevel::WARN), LogLevel::WARN);
    EXPECT_EQ(log_level_name(0), "DEBUG");
    EXPECT_EQ(log_level_name(3), "ERROR");
    // Numbers outside 0 to 3, on either side, are named INFO instead of indexing past the known
    // levels.
    EXPECT_EQ(log_level_name(7), "INFO");
    EXPECT_EQ(log_level_name(-1), "INFO");
}

TEST_F(Logger, BeforeInitLinesGoToStandardErrorAtInfoAndAbove) {
    // The logger is global, so it is closed first to be sure that no file is open when the lines
    // are logged.
    close_logger();
    testing::internal::CaptureStderr();
    log_message(LogLevel::DEBUG, "hidden");
    log_message(LogLevel::INFO, "shown");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, kLine)) << err;
    EXPECT_THAT(err, HasSubstr("[INFO]"));
    EXPECT_THAT(err, HasSubstr("] shown\n"));
}

TEST_F(Logger, WritesInitLineMessagesAndCloseLineToAppLog) {
    start();
    log_message(LogLevel::INFO, "一");
    log_error("二");
    close_logger();
    // Read after the close, so the file also holds the closing line: init, two messages and close
    // make the four expected below.
    const auto lines = lines_of(read_file(log_file()));
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    EXPECT_THAT(lines[0], testing::EndsWith("] 日志初始化 level=INFO dir=" + (dir_.path() / "logs").string() + "\n"));
    EXPECT_THAT(lines[2], HasSubstr(" [ERROR] "));
    EXPECT_THAT(lines[3], testing::EndsWith("] 日志关闭\n"));
}

TEST_F(Logger, MinimumLevelDropsLowerLinesButNotInitAndClose) {
    // The opening and closing lines must appear even at ERROR, so they cannot pass through the
    // same level filter as ordinary messages.
    start(static_cast<int>(LogLevel::ERROR));
    log_message(LogLevel::INFO, "info line");
    log_message(LogLevel::WARN, "warn line");
    log_error("error line");
    close_logger();
    const std::string text = read_file(log_file());
    EXPECT_THAT(text, HasSubstr("] 日志初始化 level=ERROR dir="));
    EXPECT_THAT(text, testing::Not(HasSubstr("info line")));
    EXPECT_THAT(text, testing::Not(HasSubstr("warn line")));
    EXPECT_THAT(text, HasSubstr("] error line\n"));
    EXPECT_THAT(text, HasSubstr("] 日志关闭\n"));
}

TEST_F(Logger, UncreatableDirectoryFallsBackToStandardError) {
    // A regular file stands where a parent directory is needed, so creating blocker/logs must fail
    // on any platform.
    std::ofstream(dir_ / "blocker") << "x";
    testing::internal::CaptureStderr();
    init_logger({dir_ / "blocker" / "logs", static_cast<int>(LogLevel::INFO), 5 * 1024 * 1024, 3});
    log_message(LogLevel::INFO, "after");
    close_logger();
    const std::string err = testing::internal::GetCapturedStderr();
    // The init line names stderr in place of the directory that was asked for, so a reader can
    // tell that the fallback happened.
    EXPECT_THAT(err, HasSubstr("] 日志初始化 level=INFO dir=stderr\n"));
    EXPECT_THAT(err, HasSubstr("] after\n"));
    // The closing line belongs to an open log file; with none, closing stays silent.
    EXPECT_THAT(err, testing::Not(HasSubstr("日志关闭")));
}

TEST_F(Logger, AfterCloseLinesGoToStandardError) {
    start();
    close_logger();
    // Measured after the close, so the closing line is already counted and any growth would come
    // from the late message.
    const auto size = std::filesystem::file_size(log_file());
    testing::internal::CaptureStderr();
    log_message(LogLevel::INFO, "late");
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("] late\n"));
    EXPECT_EQ(std::filesystem::file_size(log_file()), size);
}

TEST_F(Logger, RotationShiftsFilesAndDropsTheOldest) {
    start(static_cast<int>(LogLevel::INFO), 1024, 3);
    const std::string filler(300, 'x');
    // Each line is about 350 bytes, so app.log takes two lines before it rotates.
    for (int i = 0; i < 20; ++i) log_message(LogLevel::INFO, "line-" + std::to_string(i) + " " + filler);

    // Three rotated files plus the current one may exist. At two lines a file they hold about 8 of
    // the 20 lines, so the oldest content, including the init line, has been dropped by now.
    for (const char* suffix : {"", ".1", ".2", ".3"}) {
        ASSERT_TRUE(std::filesystem::exists(log_file(suffix))) << suffix;
        EXPECT_LE(std::filesystem::file_size(log_file(suffix)), 1024u) << suffix;
        for (const auto& line : lines_of(read_file(log_file(suffix)))) EXPECT_TRUE(std::regex_match(line, kLine));
    }
    EXPECT_FALSE(std::filesystem::exists(log_file(".4")));
    EXPECT_THAT(read_file(log_file()), HasSubstr("] line-19 "));
    // Newest rotated file holds the lines just before the current file's.
    const std::string current = read_file(log_file());
    const std::string newest = read_file(log_file(".1"));
    const std::string oldest = read_file(log_file(".3"));
    const auto first_number = [](const std::string& text) {
        const auto at = text.find("] line-");
        // The marker "] line-" is 7 characters long, and stoi stops at the space after the number:
        // "] line-12 xxx" gives 12.
        return std::stoi(text.substr(at + 7));
    };
    EXPECT_LT(first_number(newest), first_number(current));
    EXPECT_LT(first_number(oldest), first_number(newest));
    EXPECT_THAT(read_file(log_file(".3")), testing::Not(HasSubstr("日志初始化")));
}

TEST_F(Logger, EmptyFileIsNotRotatedEvenForALineLongerThanTheLimit) {
    start(static_cast<int>(LogLevel::INFO), 1024, 3);
    std::filesystem::resize_file(log_file(), 0);  // app.log emptied behind the logger's back
    // The file is empty, so rotating would only produce an empty app.log.1 and the line would
    // still not fit; it is written whole, past the limit.
    log_message(LogLevel::INFO, std::string(5000, 'y'));
    EXPECT_FALSE(std::filesystem::exists(log_file(".1")));
    EXPECT_GT(std::filesystem::file_size(log_file()), 5000u);
    // Now app.log is over 1,024 bytes and not empty, so even this short line triggers the
    // rotation.
    log_message(LogLevel::INFO, "next");
    EXPECT_TRUE(std::filesystem::exists(log_file(".1")));
    EXPECT_THAT(read_file(log_file()), testing::Not(HasSubstr("yyyy")));
}

TEST_F(Logger, AnAppLogLeftByAnEarlierRunCountsTowardTheLimit) {
    std::filesystem::create_directories(log_file().parent_path());
    std::ofstream(log_file(), std::ios::binary) << std::string(999, 'o') << "\n";
    start(static_cast<int>(LogLevel::INFO), 1024, 3);  // the init line takes it past 1,024
    EXPECT_TRUE(std::filesystem::exists(log_file(".1")));
    // The size found at opening is 1,000 bytes. The rotation happens before the init line is
    // written, so the old content moves away with nothing added to it.
    EXPECT_EQ(read_file(log_file(".1")), std::string(999, 'o') + "\n");
    log_message(LogLevel::INFO, "after");
    const auto lines = lines_of(read_file(log_file()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], testing::EndsWith("] after\n"));
}

TEST_F(Logger, AppLogRenamedOrDeletedByOthersLosesNoLineAndIsStartedAfreshAndStillRotates) {
    // A limit of 1 MiB keeps ordinary rotation out of the way until the last part of the test
    // fills the file on purpose.
    start(static_cast<int>(LogLevel::INFO), 1024 * 1024, 3);
    log_message(LogLevel::INFO, "before");
    // What another program does to the file while the logger has it open: each must
    // succeed, lines go on into the moved (or deleted) file until the logger notices,
    // and then a new app.log begins with the next line.
    const struct {
        const char* done;
        std::function<void()> act;
    } steps[] = {
        {"renamed", [&] { std::filesystem::rename(log_file(), log_file(".moved")); }},
        {"deleted", [&] { std::filesystem::remove(log_file()); }},
    };
    for (const auto& step : steps) {
        // On Windows this succeeds only if the logger's handle shares delete access.
        ASSERT_NO_THROW(step.act()) << step.done;
        const std::string tag = std::string("after ") + step.done + " ";
        // Counts every line logged since the step and is also the number written into the next
        // one, so a lost or repeated line can be found.
        int logged = 0;
        // Until then a deleted file may keep its name (Windows, while a handle is open).
        ASSERT_TRUE(test::eventually([&] {
            // Each poll logs one more line, because the logger can only be seen to start a new
            // file when it has something to write.
            log_message(LogLevel::INFO, tag + std::to_string(logged++));
            const auto lines = lines_of(read_file(log_file()));
            // The old file begins with the init line or with the previous step's tag, so this
            // step's tag in the first line proves that a new file was begun.
            return !lines.empty() && lines[0].find("] " + tag) != std::string::npos;
        })) << step.done;
        // The new app.log holds the last lines, in order and each once, and nothing else.
        const auto lines = lines_of(read_file(log_file()));
        ASSERT_FALSE(lines.empty()) << step.done;
        const int first = logged - static_cast<int>(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_THAT(lines[i], testing::EndsWith("] " + tag + std::to_string(first + static_cast<int>(i)) + "\n"))
                << step.done;
        // The content of a deleted file can no longer be read by name, so only the renamed one is
        // checked for its earlier lines.
        if (std::string(step.done) != "renamed") continue;
        // None lost to the move: the moved file holds the lines before, then the earlier
        // "after" lines up to where the new app.log begins.
        const auto moved = lines_of(read_file(log_file(".moved")));
        // The 2 are the init line and "before", which were written ahead of the rename.
        ASSERT_EQ(moved.size(), static_cast<std::size_t>(2 + first));
        EXPECT_THAT(moved[1], testing::EndsWith("] before\n"));
        for (int i = 0; i < first; ++i) EXPECT_THAT(moved[2 + i], testing::EndsWith("] " + tag + std::to_string(i) + "\n"));
    }

    // Rotation goes on as before: the line that would pass the limit starts a new app.log.
    const auto size = std::filesystem::file_size(log_file());
    // The filler alone brings the file to exactly 1 MiB, so the timestamp, level and thread number
    // in front of it push the line over the limit.
    const std::string filler(1024 * 1024 - size, 'x');
    log_message(LogLevel::INFO, filler);
    EXPECT_THAT(read_file(log_file(".1")), HasSubstr("] after deleted "));
    EXPECT_THAT(read_file(log_file(".1")), testing::Not(HasSubstr(filler)));
    EXPECT_THAT(read_file(log_file()), HasSubstr(filler));
    // A single rotation took place; had the rename or the deletion been handled as one, the files
    // would have shifted further, to .2.
    EXPECT_FALSE(std::filesystem::exists(log_file(".2")));
}

#if defined(__linux__)
TEST_F(Logger, KeepsAppLogOpenBetweenLinesAndClosesItWhenClosed) {
    start();
    // The kernel reports resolved paths for open descriptors, so the name is made canonical first;
    // otherwise a linked temporary directory would never compare equal.
    const auto open_log_files = [file = std::filesystem::canonical(log_file())] {
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            // A descriptor may close while the directory is being walked. With an error code the
            // failed read gives an empty path, which does not match, instead of throwing.
            std::error_code ec;
            if (std::filesystem::read_symlink(fd.path(), ec) == file) ++n;
        }
        return n;
    };
    log_message(LogLevel::INFO, "一");
    EXPECT_EQ(open_log_files(), 1);
    log_message(LogLevel::INFO, "二");
    EXPECT_EQ(open_log_files(), 1);
    close_logger();
    // Zero shows that the earlier count came from the logger's own handle and that closing gives
    // it up.
    EXPECT_EQ(open_log_files(), 0);
}
#endif

TEST_F(Logger, LinesThatCannotBeWrittenToTheFileGoToStandardError) {
    const vantri::test::SmallVolume volume(1);
    if (!volume.mounted()) GTEST_SKIP() << volume.why();
    // Full before the logger starts: app.log opens, but every write fails.
    std::filesystem::create_directories(volume.path() / "logs");
    {
        std::ofstream filler(volume.path() / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        // Writes up to 4 MiB in 64 KiB blocks and stops at the first failure, which is the sign
        // that the volume is full.
        for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
        }
    }
    testing::internal::CaptureStderr();
    init_logger({volume.path() / "logs", static_cast<int>(LogLevel::INFO), 5 * 1024 * 1024, 3});
    log_message(LogLevel::INFO, "first");
    log_message(LogLevel::INFO, "second");
    const std::string err = testing::internal::GetCapturedStderr();
    // Closed after the capture, so the closing line stays out of err, and before the volume goes:
    // it is a local and is destroyed before TearDown runs.
    close_logger();
    EXPECT_THAT(err, HasSubstr("] 日志初始化 level=INFO dir="));
    EXPECT_THAT(err, HasSubstr("] first\n"));
    EXPECT_THAT(err, HasSubstr("] second\n"));
}

#if !defined(_WIN32)
// What stands at app.log but is not a file of its own is never written into nor waited on:
// it is set aside whole and a new app.log begins with a line that says so.
TEST_F(Logger, WhatIsNotAFileOfItsOwnAtAppLogIsSetAsideAndAppLogMadeAnew) {
    namespace fs = std::filesystem;
    // Lies beside the logs directory, not in it, so clearing logs for each case leaves it alone.
    const fs::path users = dir_.path() / "users.txt";
    struct Stand {
        const char* name;
        const char* problem;
        std::function<void(const fs::path& log)> make;
    };
    // A hard link counts as a regular file by type, so a type check alone would let it through;
    // its expected problem text is therefore a separate one.
    const Stand stands[] = {
        {"a link to a user's file", "是链接", [&](const fs::path& log) { fs::create_symlink(users, log); }},
        {"a hard link to a user's file", "是硬链接", [&](const fs::path& log) { fs::create_hard_link(users, log); }},
        {"a folder", "不是普通文件", [](const fs::path& log) { fs::create_directories(log / "inside"); }},
        // Last: where the open waits on it, the others have shown what they show.
        {"a fifo nobody reads", "不是普通文件", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
    };
    for (const Stand& stand : stands) {
        SCOPED_TRACE(stand.name);
        // Each case starts from an empty directory, otherwise the file set aside by the previous
        // one would spoil the count of 1 below.
        fs::remove_all(log_file().parent_path());
        fs::create_directories(log_file().parent_path());
        vantri::test::write_file(users, "用户的文件");
        stand.make(log_file());
        start();
        log_message(LogLevel::INFO, "之后");
        close_logger();
        const auto lines = lines_of(read_file(log_file()));
        // The warning, the init line, the message and the closing line. The warning comes first,
        // which puts the message at index 2.
        ASSERT_EQ(lines.size(), 4u) << read_file(log_file());
        EXPECT_THAT(lines[0], HasSubstr(" [WARN] "));
        EXPECT_THAT(lines[0], HasSubstr(std::string("日志文件损坏（") + stand.problem + "）：" + log_file().string() +
                                        "，已改名为 app.log.damaged-"));
        EXPECT_THAT(lines[2], testing::EndsWith("] 之后\n"));
        // Checked for every case: neither writing through a link nor truncating at opening may
        // have reached the user's file.
        EXPECT_EQ(read_file(users), "用户的文件");
        std::size_t aside = 0;
        for (const auto& entry : fs::directory_iterator(log_file().parent_path())) {
            // starts_with yields a bool, which adds 1 for a match and 0 otherwise.
            aside += entry.path().filename().string().starts_with("app.log.damaged-");
        }
        EXPECT_EQ(aside, 1u);
    }
}
#endif

TEST_F(Logger, LimitsBelowTheMinimumAreRaised) {
    // A limit of 10 bytes and 0 kept files are accepted without an error and raised to 1,024 and
    // 1.
    start(static_cast<int>(LogLevel::INFO), 10, 0);
    log_message(LogLevel::INFO, std::string(400, 'a'));
    log_message(LogLevel::INFO, std::string(400, 'b'));
    EXPECT_FALSE(std::filesystem::exists(log_file(".1")));  // 1,024 bytes, not 10
    // Ten more lines of over 400 bytes force several rotations, so a second kept file would have
    // appeared if one were allowed.
    for (int i = 0; i < 10; ++i) log_message(LogLevel::INFO, std::string(400, 'c'));
    EXPECT_TRUE(std::filesystem::exists(log_file(".1")));
    EXPECT_FALSE(std::filesystem::exists(log_file(".2")));  // one file kept, not zero
}

TEST_F(Logger, ReinitStartsFromInitialState) {
    start(static_cast<int>(LogLevel::ERROR));
    // A default configuration must carry over neither the ERROR level nor the open file, so the
    // INFO line below shows up on standard error.
    init_logger({});
    testing::internal::CaptureStderr();
    log_message(LogLevel::INFO, "to stderr at info");
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("] to stderr at info\n"));
}

TEST_F(Logger, ConcurrentLinesStayWholeAndThreadsAreTold) {
    start();
    constexpr int kPerThread = 200;
    auto writer = [](char tag) {
        // Each message repeats one letter, so any mixing of two threads' output leaves a text
        // equal to neither writer's.
        for (int i = 0; i < kPerThread; ++i) log_message(LogLevel::INFO, std::string(100, tag));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    close_logger();

    // Collects the distinct thread numbers seen for each writer; a set of size 1 means the number
    // never changed.
    std::map<char, std::set<std::string>> numbers_by_writer;
    std::map<char, int> lines_by_writer;
    for (const auto& line : lines_of(read_file(log_file()))) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        const std::string text = m[3];
        for (char tag : {'a', 'b'}) {
            // Passes over the init and closing lines. A damaged text would be passed over too and
            // then show up as a count below 200.
            if (text != std::string(100, tag)) continue;
            ++lines_by_writer[tag];
            numbers_by_writer[tag].insert(m[2]);
        }
    }
    for (char tag : {'a', 'b'}) {
        EXPECT_EQ(lines_by_writer[tag], kPerThread) << tag;
        EXPECT_EQ(numbers_by_writer[tag].size(), 1u) << tag;  // stable within a thread
    }
}

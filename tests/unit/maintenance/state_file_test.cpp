// The small state files: how a write reaches the disk (through the platform's file sync,
// watched by a recorder), concurrent writers, and damaged files that are set aside.
#include "maintenance/backup/backup_status.h"
#include "maintenance/restore/restore_request.h"
#include "core/state_file.h"
#include "core/file_error_reason.h"
#include "core/text/path_text.h"
#include "support/files.h"
#include "platform/process_info.h"
#include "support/eventually.h"
#include "support/recording_file_sync.h"
#include "support/server_process.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::HasSubstr;

namespace {

// The names in `dir` that start with `prefix`.
std::vector<std::string> names_starting(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    // The iterator does not enter subdirectories and gives no fixed order, hence the sort below.
    // An empty prefix matches every name, which lets tests assert that no temporary file is left.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(StateFile, AWriteFlushesATemporaryFileOfItsOwnBeforeRenamingIt) {
    TempDir dir;
    const fs::path file = dir / "backup-status.json";
    // The callback runs during each sync call and its answer is kept in `seen`. Here that is the
    // temporary file's content at that moment, which could not be read afterwards under that name.
    RecordingFileSync sync([](const FileSyncCall& call) { return read_file(call.path); });
    std::string error;
    ASSERT_TRUE(write_state_file(file, json{{"a", 1}}, error)) << error;
    ASSERT_TRUE(write_state_file(file, json{{"a", 2}}, error)) << error;
    const std::vector<FileSyncCall> calls = sync.calls();
    // Each write makes two calls, a flush and then a rename, so flushes are at 0 and 2 and renames
    // at 1 and 3. The assert guards the indexing below.
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(calls[i].op, "flush_file");
        // Index 0 gives the value 1 and index 2 gives 2, matching the two writes above.
        const json written = {{"a", i / 2 + 1}};
        EXPECT_EQ(calls[i].seen, written.dump(2) + "\n") << "flushed whole";
        EXPECT_EQ(calls[i + 1].op, "rename_over");
        // The file that was flushed must be the one renamed. Flushing another would let the rename
        // publish content that may not have reached the disk.
        EXPECT_EQ(calls[i + 1].path, calls[i].path);
        EXPECT_EQ(calls[i + 1].to, file);
        // Being in the target's own directory keeps the temporary file on the same file system,
        // which a replacing rename needs.
        EXPECT_EQ(calls[i].path.parent_path(), dir.path());
        EXPECT_NE(calls[i].path, fs::path(file.string() + ".tmp")) << "no name shared with another writer";
    }
    // Two writes from one process also get different names, so the process id alone is not enough
    // to tell them apart.
    EXPECT_NE(calls[0].path, calls[2].path);
    EXPECT_EQ(json::parse(read_file(file)), json({{"a", 2}}));
    EXPECT_EQ(names_starting(dir.path(), ""), std::vector<std::string>{"backup-status.json"});
}

// A writer killed between creating its temporary file and renaming it leaves
// "<file>.<pid>-<n>.tmp" behind. The start removes such a file when it can take its lock,
// and keeps one whose writer (here a helper process) still holds it, whatever the process
// id in its name says: it may be this process's own, or one from another PID namespace.
TEST(StateFile, TheStartRemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
    TempDir dir;
    const fs::path file = dir / "backup-status.json";
    std::string error;
    ASSERT_TRUE(write_state_file(file, json{{"a", 1}}, error)) << error;
    const std::string status = read_file(file);
    const std::string pid = std::to_string(platform::current_process_id());
    // The name carries the id of this running process, but nobody holds the file's lock. A sweep
    // that judged by process id would wrongly keep it.
    const fs::path dead = dir / ("backup-status.json." + pid + "-7.tmp");
    const fs::path held = dir / "backup-status.json.4242-0.tmp";
    // Names a user, another program or another state file may leave: only the status
    // file's own temporary names are this sweep's.
    const std::vector<std::string> not_a_writers = {
        "backup-status.json.tmp",    "notes.1-2.txt",           "x.a-1.tmp",
        ".1-2.tmp",                  "notes.1-2.tmp",           "销售.2024-12.tmp",
        "backup-status.json.1-.tmp", "backup-status.json.-2.tmp", "backup-status.json.1-2x.tmp",
        "backup-status.json.1.tmp",  "old-backup-status.json.1-2.tmp", ".restore-result.json.1-2.tmp"};
    // Both files get the same cut-off JSON, so the lock is the only thing that decides between
    // them.
    for (const fs::path& left : {dead, held}) write_file(left, "{\n  \"cut");
    // These names each miss the pattern in some way: "1-.tmp" has no second number, "-2.tmp" no
    // first, "1-2x.tmp" a stray letter, and "notes.1-2.tmp" has the right numbers after another
    // file's name. One name is not ASCII, hence the explicit conversion from UTF-8.
    for (const std::string& name : not_a_writers) write_file(dir / path_from_utf8(name), "x");
    fs::create_directories(dir / "sub");
    // At the top level this name would be swept, so its survival shows that the sweep does not
    // descend into subdirectories.
    write_file(dir / "sub" / "backup-status.json.1-2.tmp", "x");

    // The helper's own files live in a separate directory, out of reach of the sweep and its
    // count.
    ServerSandbox sandbox;
    const fs::path locked = sandbox.root() / "locked";
    const fs::path go = sandbox.root() / "go";
    LaunchOptions holder;
    // The helper locks `held`, makes `locked` appear to signal that, and keeps running until `go`
    // exists.
    holder.program = write_stand_in(sandbox.root(), "holder", {.hold_lock = held, .count = locked, .wait_for = go});
    holder.env = sandbox.env;
    ServerProcess writer(holder);
    // Without this wait the sweep could run before the lock is taken, remove both files and return
    // 2.
    ASSERT_TRUE(eventually([&] { return fs::exists(locked); })) << "the helper did not take the lock";

    EXPECT_EQ(remove_abandoned_state_temporaries(file), 1u);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_EQ(read_file(file), status);
    for (const std::string& name : not_a_writers) EXPECT_TRUE(fs::exists(dir / path_from_utf8(name))) << name;
    EXPECT_TRUE(fs::exists(dir / "sub" / "backup-status.json.1-2.tmp"));

    write_file(go, "");
    // The helper must have exited before the next sweep, since its lock may be held until then.
    // That sweep again returns 1, because `dead` is already gone.
    EXPECT_EQ(writer.wait_exit(), ExitStatus::with_code(0));
    EXPECT_EQ(remove_abandoned_state_temporaries(file), 1u);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_EQ(read_file(file), status);
}

// A sweep at any moment of a write, up to the rename, finds the writer's file held.
TEST(StateFile, AWriterHoldsItsTemporaryFileUntilItIsRenamed) {
    TempDir dir;
    const fs::path file = dir / ".restore-request.json";
    // The callback sweeps from inside the write, in the writer's own process, so the lock must
    // also refuse a second taker within one process. Directory flushes are skipped because the
    // claim ends with the rename.
    RecordingFileSync sync([&](const FileSyncCall& call) {
        if (call.op == "flush_directory") return std::string();
        return std::to_string(remove_abandoned_state_temporaries(file)) + " removed";
    });
    std::string error;
    ASSERT_TRUE(write_state_file(file, json{{"file", "new.db"}}, error)) << error;
    const std::vector<FileSyncCall> calls = sync.calls();
    // At least two, not exactly two, because a directory flush may be recorded as well.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].seen, "0 removed");
    EXPECT_EQ(calls[1].op, "rename_over");
    EXPECT_EQ(calls[1].seen, "0 removed");
    // If a sweep had taken the temporary file, the rename would have had nothing to put in place.
    EXPECT_EQ(json::parse(read_file(file))["file"], "new.db");
}

TEST(StateFile, AFailedRenameLeavesTheFileThatWasThere) {
    TempDir dir;
    const fs::path file = dir / ".restore-request.json";
    std::string error;
    ASSERT_TRUE(write_state_file(file, json{{"file", "old.db"}}, error));
    // Created after the first write, so that one succeeds normally and only the second meets the
    // failing rename.
    RecordingFileSync sync;
    sync.fail_renames(std::errc::permission_denied);
    EXPECT_FALSE(write_state_file(file, json{{"file", "new.db"}}, error));
    EXPECT_EQ(error, "无法替换 " + file.string() + "：" + file_error_reason(std::make_error_code(std::errc::permission_denied)));
    EXPECT_EQ(json::parse(read_file(file))["file"], "old.db");
    // The failed write also removes its temporary file, so the directory holds just the old
    // request.
    EXPECT_EQ(names_starting(dir.path(), ""), std::vector<std::string>{".restore-request.json"});
}

TEST(StateFile, WritersAtTheSameTimeAllSucceedAndTheFileNeverGoesMissing) {
    TempDir dir;
    const fs::path file = dir / ".restore-request.json";
    std::string error;
    // The file must exist before the reader starts, or the reader would count its absence before
    // the first write as a gap.
    ASSERT_TRUE(write_state_file(file, json{{"writer", -1}}, error));
    std::atomic<bool> writing{true};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (writing) {
            // A writer that deleted the old file before renaming the new one would open a gap that
            // this loop can catch.
            if (!fs::exists(file)) ++missing;
        }
    });
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> writers;
    for (int w = 0; w < 6; ++w) {
        // `w` is captured by value because the loop changes it while the threads run. Each round
        // has its own error string, as a shared one would be a data race.
        writers.emplace_back([&, w] {
            for (int round = 0; round < 40; ++round) {
                std::string own_error;
                if (!write_state_file(file, json{{"writer", w}, {"round", round}}, own_error)) {
                    const std::lock_guard lock(failures_mutex);
                    failures.push_back(own_error);
                }
            }
        });
    }
    for (auto& t : writers) t.join();
    // The reader is stopped only after all writers have joined, so it watches through the last
    // rename.
    writing = false;
    reader.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(missing, 0);
    // Rounds run from 0 to 39 and each writer's renames happen in order. Whichever writer renames
    // last overall is therefore at its round 39.
    EXPECT_EQ(json::parse(read_file(file))["round"], 39);
    EXPECT_EQ(names_starting(dir.path(), ""), std::vector<std::string>{".restore-request.json"});
}

TEST(StateFile, ADamagedFileIsSetAsideReadAsAbsentAndMadeAnewByTheNextWrite) {
    const struct {
        const char* damage;
        std::function<void(const fs::path&)> make;
    } damages[] = {
        {"empty", [](const fs::path& f) { write_file(f, ""); }},
        {"cut short", [](const fs::path& f) { write_file(f, R"({"last_success": {"at": "2024-01-02 03:04)"); }},
        {"wrong types", [](const fs::path& f) { write_file(f, R"({"last_success": {"at": "2024-01-02 03:04:05", "bytes": "10"}})"); }},
        {"not UTF-8", [](const fs::path& f) { write_file(f, "{\"last_failure\": {\"at\": \"x\", \"reason\": \"\xff\xfe\"}}"); }},
        {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.damage);
        // A fresh directory for each kind of damage keeps the count of files set aside at exactly
        // one.
        TempDir dir;
        const fs::path file = dir / "backup-status.json";
        // The kinds fail at different stages: some do not parse, "wrong types" is valid JSON with
        // a string where a number belongs, and "a folder" cannot be read as a file at all.
        d.make(file);
        // The read itself moves the damaged file away, so it has to come before the checks on the
        // directory.
        EXPECT_TRUE(read_backup_status(dir.path()).last_success_at.empty());
        EXPECT_FALSE(fs::exists(file));
        const std::vector<std::string> aside = names_starting(dir.path(), "backup-status.json.damaged-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(backup-status\.json\.damaged-\d{8}-\d{6})"))) << aside[0];
        EXPECT_EQ(record_backup_success(dir.path(), {dir / "app-1.db", 10}, 42), "");
        // The status keeps only the file name of the backup, not the full path passed in.
        EXPECT_EQ(read_backup_status(dir.path()).last_success_file, "app-1.db");
    }
}

TEST(StateFile, AStatusThatCannotBeWrittenIsReported) {
    TempDir dir;
    RecordingFileSync sync;
    sync.fail_renames(std::errc::io_error);
    // The failure is returned as text, not thrown. An empty string would mean success.
    EXPECT_EQ(record_backup_success(dir.path(), {dir / "app-1.db", 10}, 42),
              "无法替换 " + (dir / "backup-status.json").string() + "：" + file_error_reason(std::make_error_code(std::errc::io_error)));
    EXPECT_FALSE(fs::exists(dir / "backup-status.json"));
}

TEST(StateFile, AStagedRequestOrResultOfTheWrongShapeIsSetAside) {
    TempDir dir;
    const struct {
        fs::path file;
        std::string text;
    } cases[] = {
        {restore_request_path(dir.path()), R"({"file": 1, "source": "/x/F.db"})"},
        {restore_request_path(dir.path()), R"({"file": "F.db"})"},
        {restore_request_path(dir.path()), "{\"file\": \"F.db\", \"source\": \"/x/"},
        {restore_result_path(dir.path()), R"({"ran": true, "ok": "yes"})"},
        {restore_result_path(dir.path()), "[1, 2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(c.file, c.text);
        // The path decides which reader is tested, because requests and results have separate
        // readers with different answers.
        const bool request = c.file == restore_request_path(dir.path());
        if (request) {
            const StagedRequestRead staged = read_staged_request(dir.path());
            // `found` without a request tells a damaged file apart from one that was never there.
            EXPECT_TRUE(staged.found);
            EXPECT_FALSE(staged.request.has_value());
            ASSERT_FALSE(staged.set_aside.empty());
            // The damaged text is kept unchanged under the new name, where it can still be
            // examined.
            EXPECT_EQ(read_file(staged.set_aside), c.text);
        } else {
            EXPECT_FALSE(read_restore_result(dir.path()).has_value());
        }
        EXPECT_FALSE(fs::exists(c.file));
    }
    // All cases share one directory and run within moments of each other. Three and two files show
    // that a later one did not overwrite an earlier one set aside under a similar name.
    EXPECT_EQ(names_starting(dir.path(), ".restore-request.json.damaged-").size(), 3u);
    EXPECT_EQ(names_starting(dir.path(), ".restore-result.json.damaged-").size(), 2u);
}

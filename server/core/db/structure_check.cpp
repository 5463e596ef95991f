#include "core/db/structure_check.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"

#include <sqlite3.h>

#include <chrono>
#include <sstream>
#include <string>

namespace vantri {

namespace {

// Enough of quick_check's findings to say where the damage is; the rest add nothing.
constexpr int kFindingsKept = 5;

// quick_check's findings on one line: its rows may hold several lines each, and its
// heading names only the schema.
std::string one_line(const std::string& findings) {
    std::istringstream lines(findings);
    std::string line;
    std::string joined;
    for (int kept = 0; kept < kFindingsKept && std::getline(lines, line);) {
        if (line.empty() || line.starts_with("*** in database")) continue;
        joined += (joined.empty() ? "" : "; ") + line;
        ++kept;
    }
    return joined;
}

// Makes the check's connection known to `running` while it lives; an interruption asked
// for before it opened stops the check at its first step.
class KnownConnection {
public:
    KnownConnection(StructureCheckBehind::Running* running, sqlite3* connection) : running_(running) {
        if (running_ == nullptr) return;
        const std::lock_guard lock(running_->mutex);
        running_->connection = connection;
        if (running_->stopping) sqlite3_interrupt(connection);
    }
    ~KnownConnection() {
        if (running_ == nullptr) return;
        const std::lock_guard lock(running_->mutex);
        running_->connection = nullptr;
    }
    KnownConnection(const KnownConnection&) = delete;
    KnownConnection& operator=(const KnownConnection&) = delete;

private:
    StructureCheckBehind::Running* running_;
};

bool check_structure(Db& db, StructureCheckBehind::Running* running) {
    if (db.damage().found()) return false;  // no database at all: noted when it was opened
    const Db::LongRead long_read(db);
    std::string findings;
    // A connection of its own: damage that stops the check itself (a root page, the
    // schema) is its finding, not an error of the Db's reader.
    try {
        const Connection conn = open_connection(db.path(), OpenMode::read_only);
        const KnownConnection known(running, conn.get());
        Stmt st(conn.get(), "PRAGMA quick_check;");
        for (int n = 0; n < kFindingsKept && st.step(); ++n) {
            const std::string row = st.column_text(0);
            if (n == 0 && row == "ok") return true;
            findings += row + "\n";
        }
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        findings = e.what();
    }
    if (findings.empty()) return true;
    db.damage().note("quick_check: " + one_line(findings));
    return false;
}

}  // namespace

bool check_database_structure(Db& db) { return check_structure(db, nullptr); }

StructureCheckBehind::StructureCheckBehind(Db& db, std::function<void()> on_damage) {
    db.damage().check_begun();
    thread_ = std::thread([this, &db, on_damage = std::move(on_damage)] { run(db, on_damage); });
}

StructureCheckBehind::~StructureCheckBehind() {
    {
        const std::lock_guard lock(running_.mutex);
        running_.stopping = true;
        if (running_.connection != nullptr) sqlite3_interrupt(running_.connection);
    }
    thread_.join();
}

void StructureCheckBehind::wait() {
    std::unique_lock lock(mutex_);
    ended_cv_.wait(lock, [this] { return ended_; });
}

void StructureCheckBehind::run(Db& db, const std::function<void()>& on_damage) {
    bool stopped = false;
    const auto from = std::chrono::steady_clock::now();
    try {
        check_structure(db, &running_);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
        log_message(LogLevel::INFO, "数据库结构检查完成 用时=" + std::to_string(took) + "ms");
    } catch (const std::exception& e) {
        const std::lock_guard lock(running_.mutex);
        stopped = running_.stopping;
        if (!stopped) log_error(std::string("数据库结构检查未能完成: ") + e.what());
    }
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ended_cv_.notify_all();
    db.damage().check_ended();
    if (!stopped && db.damage().found() && on_damage) on_damage();
}

}  // namespace vantri

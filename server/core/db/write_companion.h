// A piece of work that joins every write transaction the calling thread commits while a
// WriteCompanion scope is alive: Db::write runs it on the writer after the callback and
// before COMMIT, so that what it writes is committed with the write or not at all (the
// request journal records a request in the transaction of the write it carried out). A
// companion that raises rolls the write back. Per thread; scopes do not nest (a second one
// on the same thread replaces the first until it ends).
#pragma once

#include <functional>

struct sqlite3;

namespace vantri {

class WriteCompanion {
public:
    explicit WriteCompanion(std::function<void(sqlite3*)> work);
    ~WriteCompanion();
    WriteCompanion(const WriteCompanion&) = delete;
    WriteCompanion& operator=(const WriteCompanion&) = delete;

private:
    std::function<void(sqlite3*)> work_;
    const WriteCompanion* outer_;
};

// Runs the calling thread's companion, if any, on `conn` (inside its write transaction).
void run_write_companion(sqlite3* conn);

}  // namespace vantri

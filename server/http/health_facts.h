// HealthFacts: the database's part of the health answer (the schema version and the
// local gate's facts), kept in memory between answers. They are read again, in one read
// transaction, only when the database may have changed since: a write through this
// process's Db (its write count moved) or a commit by another process (the write-ahead
// log's size or last write time moved, as a one-shot `--set-password` run leaves it).
// Thread-safe.
#pragma once

#include "http/standalone_access.h"

#include <cstdint>
#include <filesystem>
#include <mutex>

namespace vantri {

class Db;

class HealthFacts {
public:
    struct Facts {
        std::int64_t schema_version = 0;
        LocalGateFacts gate;
    };

    explicit HealthFacts(const Db& db);

    Facts current();

private:
    struct Mark {
        std::uint64_t writes = 0;
        std::uintmax_t log_bytes = 0;
        std::filesystem::file_time_type log_written{};
        bool operator==(const Mark&) const = default;
    };
    Mark mark() const;

    const Db& db_;
    std::filesystem::path log_;
    std::mutex mutex_;
    bool known_ = false;
    Mark seen_;
    Facts facts_;
};

}  // namespace vantri

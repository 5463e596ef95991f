// The request journal of a database a restore replaced, carried into the restored one at
// the next start (after its migrations): a write carried out before the restore, sent
// again after it, is answered as it was and not carried out over the restored data, and a
// restore confirmation sent again is not restored again. Ids the restored database holds
// already are kept as they are. `replaced` is the restore's safety copy; one that cannot
// be read, or that kept no journal, carries nothing (logged). Runs before serving.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vantri {

class Db;

// The number of ids carried.
std::int64_t carry_request_journal(Db& db, const std::filesystem::path& replaced);

}  // namespace vantri

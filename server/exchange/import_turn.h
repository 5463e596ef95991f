// One spreadsheet import at a time in this process: an import holds the turn from reading
// its workbook until its answer is made, so the memory of imports sent together is that
// of one. An import that cannot have the turn within the wait (10 s by default, so that
// the answer reaches a page that gives a request 15 s) is refused with AppError
// "IMPORT_BUSY" "另一个导入正在进行，请稍后重试" and has done nothing. Safe on any thread.
#pragma once

#include <chrono>
#include <mutex>

namespace vantri {

inline constexpr std::chrono::milliseconds kImportTurnWait{10'000};

class ImportTurn {
public:
    explicit ImportTurn(std::chrono::milliseconds wait = kImportTurnWait);
    ImportTurn(const ImportTurn&) = delete;
    ImportTurn& operator=(const ImportTurn&) = delete;

private:
    std::unique_lock<std::timed_mutex> held_;
};

}  // namespace vantri

// One import at a time: a second one waits for the turn and is refused plainly when the
// turn does not come within its wait.
#include "exchange/import_turn.h"

#include "support/app_error_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace vantri {
namespace {

using namespace std::chrono_literals;

TEST(ImportTurn, ASecondImportIsRefusedPlainlyWhenTheTurnDoesNotComeWithinItsWait) {
    std::optional<ImportTurn> first;
    first.emplace();
    EXPECT_EQ(test::app_error_of([] { ImportTurn second(50ms); }), "IMPORT_BUSY 另一个导入正在进行，请稍后重试");

    std::atomic<bool> served{false};
    std::thread waiting([&] {
        const ImportTurn second(30s);
        served = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(served) << "served while the first import held the turn";
    first.reset();
    waiting.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(test::app_error_of([] { ImportTurn again(0ms); }), "") << "the turn is free once both are done";
}

}  // namespace
}  // namespace vantri

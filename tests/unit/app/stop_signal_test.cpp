#include "app/stop_signal.h"
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(StopSignal, TerminationSetsTheStopFlag) {
    vantri::stop_requested = false;
    vantri::platform::install_stop_handler(vantri::handle_stop_signal);
    ::raise(SIGTERM);
    EXPECT_TRUE(vantri::stop_requested.load());
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

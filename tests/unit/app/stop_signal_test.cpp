/*
 * Raises a real SIGTERM against the installed handler and checks the stop flag, then restores the
 * default signal actions.
 */
#include "app/stop_signal.h"
#include "core/process_stop.h"
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(StopSignal, TerminationSetsTheStopFlag) {
    vantri::clear_process_stopping();
    vantri::platform::install_stop_handler(vantri::handle_stop_signal);
    ::raise(SIGTERM);
    EXPECT_TRUE(vantri::process_stopping());
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

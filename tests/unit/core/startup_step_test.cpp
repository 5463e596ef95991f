// A start step's repeats while no whole percent is gained: a progress line when the step did
// work since its last line (progress told, processor time used), a stalled line when it did
// none (a write that does not return), so the window can tell the two apart; the same for
// the copy of a staged restore, in the restore's progress lines.
#include "core/startup_step.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

using namespace vantri;

namespace {

// Standard output taken into a string that the test may read while the step's thread writes.
class CapturedOutput : public std::streambuf {
public:
    CapturedOutput() : kept_(std::cout.rdbuf(this)) {}
    ~CapturedOutput() override { std::cout.rdbuf(kept_); }

    std::string text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    // Waits for `line` to come after the text seen so far was `seen` long, idle meanwhile: a
    // poll would use the processor time the step counts as work.
    bool came(const std::string& line, std::size_t seen) {
        std::unique_lock lock(mutex_);
        return written_.wait_for(lock, std::chrono::minutes(1),
                                 [&] { return text_.find(line, seen) != std::string::npos; });
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        {
            const std::lock_guard lock(mutex_);
            text_.append(s, static_cast<std::size_t>(n));
        }
        written_.notify_all();
        return n;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char one = traits_type::to_char_type(c);
            xsputn(&one, 1);
        }
        return traits_type::not_eof(c);
    }

private:
    std::mutex mutex_;
    std::condition_variable written_;
    std::string text_;
    std::streambuf* kept_;
};

TEST(StartupStep, RepeatsAStepThatDidNoWorkAsStalledAndOneThatWorkedAsProgress) {
    CapturedOutput out;
    StartupStep step("正在备份升级前的数据库");
    step.progress(25);
    // Waiting, as on a write that does not return.
    ASSERT_TRUE(out.came("启动步骤无进展: 25%\n", 0)) << out.text();

    // Working without gaining a whole percent: told progress of the same percent.
    std::size_t seen = out.text().size();
    std::atomic<bool> stop{false};
    std::thread telling([&] {
        while (!stop) {
            step.progress(25);
            out.came("\n", out.text().size());  // one told per line
        }
    });
    const bool told = out.came("启动步骤进度: 25%\n", seen);
    stop = true;
    telling.join();
    ASSERT_TRUE(told) << out.text();
    stop = false;

    // Working inside one long call that tells nothing: processor time.
    seen = out.text().size();
    std::thread busy([&] {
        volatile std::uint64_t n = 0;
        while (!stop) n = n + 1;
    });
    const bool worked = out.came("启动步骤进度: 25%\n", seen);
    stop = true;
    busy.join();
    EXPECT_TRUE(worked) << out.text();

    step.done();
    EXPECT_TRUE(out.text().ends_with("启动步骤进度: 100%\n")) << out.text();
}

// The copy of a staged restore: no step line, its percents as the restore's progress lines,
// the repeats of one that does not move as a step's stalled lines.
TEST(StartupStep, TellsARestoresCopyInTheRestoresProgressLinesAndItsStallAsAStepsStalledLine) {
    CapturedOutput out;
    {
        StartupStep copy{StartupStep::RestoreCopy{}};
        copy.begin();
        ASSERT_TRUE(out.came("启动步骤无进展: 0%\n", 0)) << out.text();
        const std::size_t seen = out.text().size();
        copy.progress(40);
        ASSERT_TRUE(out.came("启动步骤无进展: 40%\n", seen)) << out.text();
        copy.done();
    }
    const std::string text = out.text();
    EXPECT_NE(text.find("网页向导恢复进度: 40%\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("网页向导恢复进度: 100%\n")) << text;
    EXPECT_EQ(text.find("启动步骤: "), std::string::npos) << text;
    EXPECT_EQ(text.find("启动步骤进度: "), std::string::npos) << text;
}

}  // namespace

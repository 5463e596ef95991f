// A start step's repeats while no whole percent is gained: a progress line when the step did
// work since its last line (progress told, processor time used), a stalled line when it did
// none (a write that does not return), so the window can tell the two apart.
#include "core/startup_step.h"

#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

using namespace vantri;
using namespace vantri::test;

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
    // Whether `line` came after the text seen so far was `seen` long.
    bool came(const std::string& line, std::size_t seen) { return text().find(line, seen) != std::string::npos; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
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
    std::string text_;
    std::streambuf* kept_;
};

TEST(StartupStep, RepeatsAStepThatDidNoWorkAsStalledAndOneThatWorkedAsProgress) {
    CapturedOutput out;
    StartupStep step("正在备份升级前的数据库");
    step.progress(25);
    // Waiting, as on a write that does not return.
    ASSERT_TRUE(eventually([&] { return out.came("启动步骤无进展: 25%\n", 0); })) << out.text();

    // Working without gaining a whole percent: told progress of the same percent.
    std::size_t seen = out.text().size();
    ASSERT_TRUE(eventually([&] {
        step.progress(25);
        return out.came("启动步骤进度: 25%\n", seen);
    })) << out.text();

    // Working inside one long call that tells nothing: processor time.
    std::atomic<bool> stop{false};
    seen = out.text().size();
    std::thread busy([&] {
        volatile std::uint64_t n = 0;
        while (!stop) n = n + 1;
    });
    const bool worked = eventually([&] { return out.came("启动步骤进度: 25%\n", seen); });
    stop = true;
    busy.join();
    EXPECT_TRUE(worked) << out.text();

    step.done();
    EXPECT_TRUE(out.text().ends_with("启动步骤进度: 100%\n")) << out.text();
}

}  // namespace

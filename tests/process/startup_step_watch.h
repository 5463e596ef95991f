// What the process tests read of a start's step lines (core/startup_step_lines.h): the
// standard output taken line by line as it arrives, with the moment each line came, and
// the steps it told, each with its percents.
#pragma once

#include "serving.h"

#include "core/startup_step_lines.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri::test {

struct TimedLine {
    std::chrono::steady_clock::time_point at;
    std::string text;
};

// The server's standard output, each whole line with when it was read, up to and with the
// first line that begins with `last` (or until the output ends or a minute passes with no
// new output). `on_line`, when given, is called with the lines so far as each one comes.
inline std::vector<TimedLine> read_lines_until(
    ServerProcess& server, std::string_view last,
    const std::function<void(const std::vector<TimedLine>&)>& on_line = {}) {
    std::vector<TimedLine> lines;
    std::size_t taken = 0;
    while (lines.empty() || !lines.back().text.starts_with(last)) {
        const std::string out = server.output(Stream::out);
        const std::size_t end = out.find('\n', taken);
        if (end != std::string::npos) {
            lines.push_back({std::chrono::steady_clock::now(), out.substr(taken, end - taken)});
            taken = end + 1;
            if (on_line) on_line(lines);
            continue;
        }
        if (!server.wait_for_output_beyond(Stream::out, out.size(), std::chrono::minutes(1))) break;
    }
    return lines;
}

struct ToldStep {
    std::string words;
    std::vector<int> percents;
};

// The steps the lines told, in order, with the percents each step's progress lines gave;
// also checks that no two lines came further apart than the quiet limit from the first step
// line to the last progress line.
inline std::vector<ToldStep> told_steps(const std::vector<TimedLine>& lines) {
    std::vector<ToldStep> steps;
    const TimedLine* previous = nullptr;
    const TimedLine* last_step_line = nullptr;
    for (const TimedLine& line : lines) {
        const bool step = line.text.starts_with(kStartupStepLine);
        const bool progress = line.text.starts_with(kStartupStepProgressLine);
        if (step) steps.push_back({line.text.substr(kStartupStepLine.size()), {}});
        if (progress) {
            EXPECT_FALSE(steps.empty()) << line.text;
            EXPECT_TRUE(line.text.ends_with("%")) << line.text;
            if (!steps.empty()) steps.back().percents.push_back(std::stoi(line.text.substr(kStartupStepProgressLine.size())));
        }
        if (step || progress) last_step_line = &line;
    }
    for (const TimedLine& line : lines) {
        if (previous != nullptr) {
            EXPECT_LE(line.at - previous->at, std::chrono::seconds(kStartupStepQuietLimitSeconds))
                << "no line for too long after: " << previous->text;
        }
        if (&line == last_step_line) break;
        if (previous != nullptr || line.text.starts_with(kStartupStepLine)) previous = &line;
    }
    return steps;
}

// Each step's percents rise (a repeat of the last one, while nothing moved, aside) and end at 100.
inline void expect_rising_to_100(const ToldStep& step) {
    ASSERT_FALSE(step.percents.empty()) << step.words;
    EXPECT_TRUE(std::is_sorted(step.percents.begin(), step.percents.end())) << step.words;
    EXPECT_EQ(step.percents.back(), 100) << step.words;
}

// The words of the steps, in order; each step's percents are checked to rise to 100.
inline std::vector<std::string> step_words_rising_to_100(const std::vector<ToldStep>& steps) {
    std::vector<std::string> words;
    for (const ToldStep& step : steps) {
        words.push_back(step.words);
        expect_rising_to_100(step);
    }
    return words;
}

// A start's lines up to its access link, read as they come (see read_lines_until), and its
// whole standard output; the server is then stopped cleanly. A start that never gives the
// link fails the test.
inline void read_start_to_link(ServerProcess& server, std::vector<TimedLine>& lines, std::string& out,
                               const std::function<void(const std::vector<TimedLine>&)>& on_line = {}) {
    lines = read_lines_until(server, "访问地址: ", on_line);
    out = server.output(Stream::out);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(lines.back().text.starts_with("访问地址: ")) << out << server.output(Stream::err);
    ASSERT_TRUE(server.wait_until_handles(SIGTERM));
    expect_clean_stop(server);
}

}  // namespace vantri::test

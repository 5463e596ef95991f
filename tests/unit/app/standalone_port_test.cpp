// The standalone port across starts, over a bind that the test makes busy: the remembered
// port is kept through a start that could not have it, and what a damaged file held is
// read where a port is still there to read.
#include "app/standalone_port.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>

using namespace vantri;
using vantri::test::read_file;
using vantri::test::TempDir;
using vantri::test::write_file;

namespace {

// Ports as a system hands them out, one busy port at a time.
class Ports {
public:
    int bind(int port) {
        if (port == 0) return next_++;
        if (busy_.count(port) != 0) throw std::runtime_error("busy");
        return port;
    }
    std::set<int> busy_;

private:
    int next_ = 40000;
};

class StandalonePort : public testing::Test {
protected:
    int start() {
        return bind_standalone_port(dir.path(), [this](int port) { return ports.bind(port); });
    }
    std::string remembered() { return read_file(dir / "standalone-port.txt"); }

    TempDir dir;
    Ports ports;
};

}  // namespace

TEST_F(StandalonePort, APortTakenForOneStartCostsThatStartAndTheNextGetsItBack) {
    const int first = start();
    EXPECT_EQ(remembered(), std::to_string(first) + "\n");
    ports.busy_.insert(first);
    const int elsewhere = start();
    EXPECT_NE(elsewhere, first);
    EXPECT_EQ(remembered(), std::to_string(first) + "\n");
    EXPECT_NE(start(), first);  // still held: still kept
    ports.busy_.clear();
    EXPECT_EQ(start(), first);
    EXPECT_EQ(remembered(), std::to_string(first) + "\n");
}

TEST_F(StandalonePort, ADamagedFileGivesThePortItStillHoldsElseThePortChosenIsRemembered) {
    struct Case {
        std::string text;
        std::optional<int> port;
    };
    const Case cases[] = {
        {"5173\n", 5173},
        {"5173\r\n", 5173},
        {"\xEF\xBB\xBF" "5173\r\n", 5173},
        {std::string("5173\n\0\0\0", 8), 5173},
        {std::string("\0\0\0\0", 4), std::nullopt},
        {"  5173  ", 5173},
        {"", std::nullopt},
        {"0\n", std::nullopt},
        {"65536\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"80x\n", std::nullopt},
        {"51 73\n", std::nullopt},
        {"5173\n5174\n", std::nullopt},
        {"port\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(standalone_port_of(c.text), c.port);
        write_file(dir / "standalone-port.txt", c.text);
        const int port = start();
        if (c.port) {
            EXPECT_EQ(port, *c.port);
            EXPECT_EQ(remembered(), c.text);  // read as it is, not written over
        } else {
            EXPECT_EQ(remembered(), std::to_string(port) + "\n");
            EXPECT_EQ(start(), port);
        }
    }
}

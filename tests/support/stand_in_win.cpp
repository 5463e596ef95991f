#include "support/stand_in.h"

#include "platform/utf16_text.h"
#include "support/build_paths.h"
#include "support/files.h"

#include <nlohmann/json.hpp>

namespace vantri::test {

namespace {

// Goes through the wide form, because path::string() on Windows gives the narrow code page, which
// need not be UTF-8, as the JSON text must be.
std::string utf8(const std::filesystem::path& path) { return platform::utf16_to_utf8(path.wstring()); }

}  // namespace

std::filesystem::path write_stand_in(const std::filesystem::path& dir, const std::string& name, const StandIn& plan) {
    const std::filesystem::path program = dir / (name + ".exe");
    // Without overwrite_existing the copy would throw when a test writes a second plan under the
    // same name.
    std::filesystem::copy_file(stand_in_bin(), program, std::filesystem::copy_options::overwrite_existing);
    const nlohmann::json text = {{"hold_lock", utf8(plan.hold_lock)},  {"hold_open", utf8(plan.hold_open)},
                                 {"share_read_write", plan.share_read_write}, {"share_delete", plan.share_delete},
                                 {"share_read", plan.share_read},
                                 {"count", utf8(plan.count)},           {"records", utf8(plan.records)},
                                 {"wait_for", utf8(plan.wait_for)},
                                 {"fail_while", utf8(plan.fail_while)},
                                 {"touch", utf8(plan.touch)},           {"serves", utf8(plan.serves)},
                                 {"error_text", plan.error_text},       {"host_program", plan.host_program},
                                 {"exit_code", plan.exit_code}};
    // The name goes in without ".exe": "curl" gives curl.exe and curl.plan.json.
    write_file(dir / (name + ".plan.json"), text.dump());
    return program;
}

}  // namespace vantri::test

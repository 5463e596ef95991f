/*
 * Turns a plan into a shell script: each step that is set adds its fragment, in the order the plan
 * lists them, and the exit code closes the script. The steps share one shell, so a descriptor
 * opened by an early step stays open during the later ones.
 */
#include "support/stand_in.h"

#include "support/update_kit.h"

namespace vantri::test {

namespace {

// Nothing inside the text is escaped, so it must not contain a single quote.
std::string single_quoted(const std::string& text) { return "'" + text + "'"; }
std::string single_quoted(const std::filesystem::path& path) { return single_quoted(path.string()); }

}  // namespace

std::filesystem::path write_stand_in(const std::filesystem::path& dir, const std::string& name, const StandIn& plan) {
    std::string script = "#!/bin/sh\n";
    // flock(1) on a descriptor of the shell's own: the same lock as FileLock's flock(2).
    if (!plan.hold_lock.empty()) script += "exec 9< " + single_quoted(plan.hold_lock) + " && flock -n 9 || exit 23\n";
    // POSIX has no sharing modes: the file is only held open.
    if (!plan.hold_open.empty()) script += "exec 8< " + single_quoted(plan.hold_open) + " || exit 23\n";
    if (!plan.count.empty()) script += "echo run >> " + single_quoted(plan.count) + "\n";
    if (!plan.records.empty()) {
        script += "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " + single_quoted(plan.records) + "\n";
    }
    if (!plan.wait_for.empty()) {
        // 600 sleeps of 0.1 seconds make up the minute; after that the script goes on even if the
        // file never came.
        script += "n=0; while [ ! -e " + single_quoted(plan.wait_for) + " ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n";
    }
    // The steps above have run by now, so a run that ends here is still counted and recorded.
    if (!plan.fail_while.empty()) script += "[ -f " + single_quoted(plan.fail_while) + " ] && exit 22\n";
    if (!plan.touch.empty()) script += "touch " + single_quoted(plan.touch) + "\n";
    if (!plan.serves.empty()) {
        // prev holds the argument before the current one: with "-s --output f", out becomes f.
        script += "out=''\nfor a in \"$@\"; do\n  [ \"$prev\" = --output ] && out=\"$a\"\n  prev=\"$a\"\ndone\n"
                  "cp " + single_quoted(plan.serves) + " \"$out\"\n";
    }
    if (!plan.error_text.empty()) script += "echo " + single_quoted(plan.error_text) + " >&2\n";
    // exec replaces the shell, so the exit line below does not run and the program's own exit code
    // stands.
    if (!plan.host_program.empty()) script += "exec " + single_quoted(plan.host_program) + " \"$@\"\n";
    script += "exit " + std::to_string(plan.exit_code) + "\n";
    const std::filesystem::path file = dir / name;
    write_executable(file, script);
    return file;
}

}  // namespace vantri::test

// The one file type of the open dialog and the default extension of the save dialog.
// Patterns are ";"-separated ("*.xlsx;*.xls") and match without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantri::shell {

struct FileFilter {
    std::string label;
    std::vector<std::string> patterns;
};

// An empty label becomes "所有文件"; with no pattern, the text in "(…)" of the label
// becomes it and the label keeps what precedes, trailing blanks dropped; else "*.*".
FileFilter open_dialog_filter(std::string_view label, std::string_view pattern);

// "*" any run, "?" one character; "*.*" matches every name, with or without a dot.
bool filter_matches(const FileFilter& filter, std::string_view file_name);

// The text after the last "." of the proposed name, empty when there is none or it ends
// the name.
std::string default_extension(std::string_view proposed_name);

// The typed name with "." + extension added when the name's last component has no dot.
std::string with_default_extension(std::string_view path, std::string_view extension);

}  // namespace vantri::shell

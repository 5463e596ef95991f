// The tag that makes a file name one writer's own: the writer's process id, "-" and a
// counter of that process, such as "4711-3". Backups' temporary files and the update's
// staged program carry it, so two writers at work never choose one name; a name that an
// earlier process with the same id left is taken already, and whoever finds it so passes
// over it to the next tag. Whether a tagged file is still its writer's is decided by the
// writer's operating-system lock (platform/file_lock.h), never by the tag.
#pragma once

#include <string>
#include <string_view>

namespace vantri {

// A tag no call of this process gave before.
std::string next_writer_tag();

// Whether the text is a tag: digits, "-", digits.
bool is_writer_tag(std::string_view text);

}  // namespace vantri

// For tests of a file system that can neither rename without replacing nor make hard
// links (FAT or exFAT through FUSE, some SMB shares): while an object lives, the
// platform's no-replace rename of this process answers as it would there.
#pragma once

#include "platform/file_rename.h"

namespace vantri::test {

struct NoReplaceRenamesRefused {
    explicit NoReplaceRenamesRefused(bool on = true) { platform::refuse_no_replace_renames_for_test(on); }
    ~NoReplaceRenamesRefused() { platform::refuse_no_replace_renames_for_test(false); }
    NoReplaceRenamesRefused(const NoReplaceRenamesRefused&) = delete;
    NoReplaceRenamesRefused& operator=(const NoReplaceRenamesRefused&) = delete;
};

}  // namespace vantri::test

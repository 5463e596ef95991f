/*
 * Moving hands the handle over and leaves -1 behind, so two objects never close the same open
 * file.
 */
#include "platform/held_file.h"

namespace vantri::platform {

HeldFile::~HeldFile() { close(); }

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

}  // namespace vantri::platform

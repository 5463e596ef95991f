// Console set-up at process start. Where the console has code pages it is switched to
// UTF-8 for output and input; a terminal here already passes our UTF-8 bytes through
// unchanged, so there is nothing to do.
#pragma once

namespace vantri::platform {

void use_utf8_console();

}  // namespace vantri::platform

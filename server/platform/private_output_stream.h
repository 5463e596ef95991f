// The buffered output stream behind PrivateOutputFile, over any open file that can write
// some bytes and close: each platform's new_private_file supplies the file. The stream
// keeps the reason of its first failed write and accepts nothing after it.
#pragma once

#include "platform/new_private_file.h"

#include <cstddef>
#include <memory>
#include <system_error>

namespace vantri::platform {

class RawOutputFile {
public:
    virtual ~RawOutputFile() = default;
    // Writes some of the bytes (at least one) and returns how many; 0 with `error` set
    // on failure.
    virtual std::size_t write_some(const char* data, std::size_t size, std::error_code& error) = 0;
    // Closes the file once; the error of the close, empty when it went well.
    virtual std::error_code close() = 0;
};

std::unique_ptr<PrivateOutputFile> make_private_output_file(std::unique_ptr<RawOutputFile> file);

}  // namespace vantri::platform

/*
 * Compresses with a single deflate call into a buffer sized beforehand for the worst case.
 */
#include "core/gzip.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace vantri {

std::string gzip_compress(std::string_view bytes, int level) {
    // avail_in is a uInt, so the cast below would cut a longer input short.
    if (bytes.size() > std::numeric_limits<uInt>::max()) throw std::length_error("gzip: input too large for one call");
    z_stream stream{};
    constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header and trailer
    if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: deflateInit2 failed");
    }
    // Asked after deflateInit2, because the bound depends on the settings made there; with this
    // much room one Z_FINISH call can reach Z_STREAM_END.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    // Ends the stream before the result is checked, so zlib's state is also freed when deflate did
    // not finish.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
    out.resize(written);
    return out;
}

}  // namespace vantri

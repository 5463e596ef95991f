// The shell updater's installer download from a local server: check, download, SHA-256
// check and rename through UpdaterWin, against the HTTP library alone receiving the same
// bytes into SHA-256 (no file) in the same run. Reports MB/s of both, the ratio and the
// most either allocated at once (through operator new), for the given size and a tenth of
// it, to show the download's memory stays flat whatever the installer's size.
// Usage: shell_download_bench [MiB, default 100] [rounds, default 3]
#include "allocation_peak.h"
#include "core/sha256.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"
#include "shell/updater/updater_win.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

// Length of the repeating pattern, the step in which it is hashed, and the most one call of the
// content provider sends. The hashed and served bytes agree because both repeat the pattern at
// this length.
constexpr std::size_t kBlock = 64 * 1024;

// Incompressible bytes, the same at every offset for every reader.
const std::string& pattern() {
    // A function-local static is filled once, even if several threads ask first at the same time,
    // and is only read afterwards, so server threads and the main thread can share it without a
    // lock.
    static const std::string block = [] {
        std::string bytes(kBlock, '\0');
        // The state must not be zero: shifts and xors would keep it at zero, and the block would
        // be all zero bytes.
        std::uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Keeps the low 8 bits of each 32-bit state as one byte.
            c = static_cast<char>(x);
        }
        return bytes;
    }();
    return block;
}

// Hashes the body that /setup/<size> serves without ever holding it whole, so the manifest can
// name the digest before anything is downloaded.
std::string digest_of_size(std::size_t size) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // The last step is cut to what is left: 100000 bytes are hashed as 65536 and then 34464. A
    // size of 0 skips the loop and gives the digest of no bytes.
    for (std::size_t done = 0; done < size; done += kBlock) EVP_DigestUpdate(ctx, pattern().data(), std::min(kBlock, size - done));
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
    EVP_MD_CTX_free(ctx);
    return sha256_hex(digest);
}

class InstallerServer {
public:
    std::string url(const std::string& path) const { return http_.url(path); }
    int port() const { return http_.port(); }
    // Read by the handler at each request without a lock, so it must be set before the updater
    // that will ask for it starts.
    std::string manifest_;

private:
    void routes(httplib::Server& server) {
        server.Get("/manifest.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(manifest_, "application/json");
        });
        server.Get(R"(/setup/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::size_t size = std::stoull(req.matches[1]);
            res.set_content_provider(size, "application/octet-stream",
                                     [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         // The provider is called again with a higher offset until
                                         // the whole length is sent, so it may write less than
                                         // asked. Stopping at the block's end keeps the read
                                         // inside the pattern: offset 70000 gives at 4464 and at
                                         // most 61072 bytes.
                                         const std::size_t at = offset % kBlock;
                                         const std::size_t n = std::min(length, kBlock - at);
                                         return sink.write(pattern().data() + at, n);
                                     });
        });
    }

    // Declared after manifest_, so it is built later and destroyed first; the handlers it holds
    // capture this and use manifest_.
    test::LoopbackHttpServer http_{[this](httplib::Server& server) { routes(server); }};
};

struct Run {
    double seconds = 0;
    std::size_t peak = 0;
};

// Connecting, receiving and hashing all fall inside the measured call, so the client's own buffers
// count towards the peak.
Run baseline(InstallerServer& server, std::size_t size) {
    Run run;
    const auto start = Clock::now();
    run.peak = bench::allocation_peak([&] {
        httplib::Client client("127.0.0.1", server.port());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        // Hashes each piece as it arrives and keeps none; returning false would make the client
        // cancel the transfer.
        client.Get("/setup/" + std::to_string(size), [&](const char* data, std::size_t n) {
            return EVP_DigestUpdate(ctx, data, n) == 1;
        });
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
    });
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// Makes the manifest, signs it and runs the check before the clock starts, so only downloadUpdate
// is timed. Each call has a new directory and a new updater, so no round finds an earlier round's
// installer.
Run updater_download(InstallerServer& server, test::UpdateSigner& signer, std::size_t size) {
    test::TempDir dir;
    nlohmann::json manifest = {
        {"channel", "stable"},
        {"platforms",
         {{"windows",
           {{"version", "1.0.3"},
            {"build", 202611190001},
            {"artifacts",
             {{"setup",
               {{"url", server.url("/setup/" + std::to_string(size))},
                {"sha256", digest_of_size(size)},
                {"size", size}}}}}}}}}};
    server.manifest_ = signer.sign(manifest).dump();
    auto env = updater::UpdaterEnvironment::system(dir.path(), signer.public_key_base64());
    // Blocks until stop is no longer false instead of for a second, so code waiting through this
    // hook does not wake up during the measurement.
    env.sleep_second = [](const std::atomic<bool>& stop) { stop.wait(false); };
    updater::UpdaterWin updater(std::move(env));
    updater.start(server.url("/manifest.json"), "stable");
    std::string code;
    // The code is read as soon as checkNow returns, so this relies on the callback having run by
    // then; the download below waits on a future instead.
    updater.checkNow([&](const std::string& c, const std::string&) { code = c; });
    if (code != "UPDATE_AVAILABLE") {
        std::fprintf(stderr, "check: %s\n", code.c_str());
        std::exit(1);
    }
    Run run;
    const auto start = Clock::now();
    run.peak = bench::allocation_peak([&] {
        // Waiting inside the measured call keeps it open until the download reports its result, so
        // both time and peak cover the whole download.
        std::promise<std::string> done;
        updater.downloadUpdate([&](const std::string& c, const std::string&) { done.set_value(c); });
        code = done.get_future().get();
    });
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (code != "DOWNLOADED") {
        std::fprintf(stderr, "download: %s\n", code.c_str());
        std::exit(1);
    }
    return run;
}

// Sorts its own copy. Needs at least one value; for an even count it takes the upper middle one,
// index 2 of 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::stoull(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    InstallerServer server;
    test::UpdateSigner signer;
    std::printf("size      | baseline MB/s | updater MB/s | ratio | baseline peak | updater peak\n");
    // Multiplying before dividing keeps the tenth exact to the byte: 1 MiB gives 104857 bytes,
    // where mib / 10 would give 0.
    for (const std::size_t size : {mib * 1024 * 1024, mib * 1024 * 1024 / 10}) {
        std::vector<double> base_times, ours_times;
        std::size_t base_peak = 0, ours_peak = 0;
        for (int round = 0; round < rounds; ++round) {
            // Both are run in every round, so a slow spell of the machine tends to touch both and
            // not just one.
            const Run b = baseline(server, size);
            const Run o = updater_download(server, signer, size);
            base_times.push_back(b.seconds);
            ours_times.push_back(o.seconds);
            base_peak = std::max(base_peak, b.peak);
            ours_peak = std::max(ours_peak, o.peak);
        }
        // Rates use 10^6 bytes while the size column uses MiB: 100 MiB is 104.86 MB, so 0.5 s
        // prints as 210 MB/s.
        const double megabytes = static_cast<double>(size) / 1e6;
        const double base = median(base_times), ours = median(ours_times);
        // The ratio is of times, not rates: 1.20 means the updater took 20 % longer than the
        // baseline.
        std::printf("%6.1f MiB | %13.0f | %12.0f | %5.2f | %9.1f KiB | %8.1f KiB\n",
                    static_cast<double>(size) / (1024.0 * 1024.0), megabytes / base, megabytes / ours, ours / base,
                    static_cast<double>(base_peak) / 1024.0, static_cast<double>(ours_peak) / 1024.0);
    }
    return 0;
}

// The embedded web client: every file of web/ is served at its path, byte for byte, with
// its content type; nothing else is, whatever the path looks like.
#include "support/build_paths.h"
#include "support/server_fixture.h"

#include "http/static_asset.h"
#include "support/files.h"

#include <cstdint>
#include <filesystem>
#include <map>

using namespace vantri;
using namespace vantri::test;

namespace fs = std::filesystem;

namespace {

// The source folder on disk, against which the embedded copies are compared.
const fs::path kWeb = fs::path(test::source_dir()) / "web";

constexpr const char* kJs = "application/javascript; charset=utf-8";

// The expected content type of each file, and at the same time the full list of files. A file
// added to web/ needs an entry here. The .json file is expected as plain bytes, not as JSON.
const std::map<std::string, std::string> kContentTypes = {
    {"/app.js", kJs},
    {"/apple-touch-icon.png", "image/png"},
    {"/favicon-16.png", "image/png"},
    {"/favicon-32.png", "image/png"},
    {"/favicon-48.png", "image/png"},
    {"/favicon.ico", "image/x-icon"},
    {"/gen/customer_page.js", kJs},
    {"/gen/employee_page.js", kJs},
    {"/gen/fund_account_page.js", kJs},
    {"/gen/item_page.js", kJs},
    {"/gen/pages.json", "application/octet-stream"},
    {"/gen/supplier_page.js", kJs},
    {"/gen/unit_page.js", kJs},
    {"/gen/warehouse_page.js", kJs},
    {"/icons/about-512.png", "image/png"},
    {"/icons/pwa-192x192.png", "image/png"},
    {"/icons/pwa-512x512.png", "image/png"},
    {"/icons/pwa-maskable-192x192.png", "image/png"},
    {"/icons/pwa-maskable-512x512.png", "image/png"},
    {"/index.html", "text/html; charset=utf-8"},
    {"/og-image.png", "image/png"},
    {"/site.webmanifest", "application/manifest+json"},
    {"/styles.css", "text/css; charset=utf-8"},
};

// Reads four bytes, highest first, as PNG stores its numbers: 00 00 04 B0 gives 1200. The cast
// keeps bytes from 0x80 up from being sign-extended over the bits already gathered, and at()
// throws if the data ends too soon.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// Reads n bytes, lowest first, as the icon format stores them, by walking from the last byte down:
// 20 00 gives 32. The result has room for at most four bytes.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = n; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The defaults stand for data that was not recognised. No expected image has size 0 or colour type
// -1, so such data fails the comparisons.
struct PngFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = -1;  // 2 RGB, 6 RGBA
};

PngFacts png_facts(const std::string& png) {
    PngFacts facts;
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // checksum. Its type therefore stands at 12, the width at 16, the height at 20, the bit depth
    // at 24 and the colour type at 25.
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return facts;
    facts.width = big_endian(png, 16);
    facts.height = big_endian(png, 20);
    // The colour type is filled in for 8 bits per channel only, so an image of another depth keeps
    // -1 and fails.
    if (static_cast<unsigned char>(png[24]) == 8) facts.colour_type = static_cast<unsigned char>(png[25]);
    return facts;
}

// Runs the server in "local" mode. The assets are fetched without a session, since the page has to
// load before anyone can sign in.
class StaticAssets : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        start_server("local");
    }
};

}  // namespace

TEST_F(StaticAssets, EveryFileOfTheWebFolderIsServedAsItIsWithItsContentType) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kWeb)) {
        // Keys are built like request paths: relative to web/, with a leading slash and forward
        // slashes on every platform.
        if (entry.is_regular_file()) files[std::string("/").append(fs::relative(entry.path(), kWeb).generic_string())] = read_file(entry.path());
    }
    // Equal counts here, together with finding each listed path below, prove that the folder and
    // the list hold the same files.
    ASSERT_EQ(files.size(), kContentTypes.size());
    EXPECT_EQ(static_asset_count(), kContentTypes.size());
    // A literal count, to be raised by hand along with the list when a file is added.
    EXPECT_EQ(client().get("/api/health").json()["embedded_resources"], 23);
    auto c = client();
    for (const auto& [path, type] : kContentTypes) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(files.count(path));
        const auto reply = c.get(path);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), type);
        EXPECT_EQ(reply.header("Cache-Control"), "no-cache");
        EXPECT_EQ(reply.body, files[path]);
    }
    const auto table = static_asset_table();
    // Strictly ascending, which rules out duplicate paths as well as a wrong order.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].path, table[i].path);
}

TEST_F(StaticAssets, TheRootAnswersThePageDocument) {
    auto c = client();
    const auto root = c.get("/");
    const auto index = c.get("/index.html");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(root.header("Cache-Control"), "no-cache");
    EXPECT_EQ(root.body, index.body);
    EXPECT_EQ(root.body, read_file(kWeb / "index.html"));
    // The query string plays no part in finding the file.
    EXPECT_EQ(c.get("/app.js?v=2").body, read_file(kWeb / "app.js"));
}

TEST_F(StaticAssets, PathsOutsideTheTableAnswerPlainNotFound) {
    auto c = client();
    // Names that come close to real ones: other letter case, a folder with and without its slash,
    // a trailing slash after a file, and a file that does not exist.
    for (const char* path : {"/App.js", "/icons/", "/gen", "/index.html/", "/styles.css.map"}) {
        SCOPED_TRACE(path);
        const auto reply = c.get(path);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.body, "Not Found");
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        // A miss carries no caching rule, unlike the files themselves.
        EXPECT_EQ(reply.header("Cache-Control"), "");
    }
    // Sent as is: no client in between may tidy the dots away.
    const std::string dotted = c.raw("GET /../app.js HTTP/1.1\r\nHost: " + c.host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw_status(dotted), 404);
    // The body must follow the blank line directly and end the reply, so nothing of the file is
    // sent.
    EXPECT_TRUE(dotted.ends_with("\r\n\r\nNot Found")) << dotted;
    // Asked with an admin session, so a missing sign-in cannot be the reason for the answer.
    const auto api = c.send_as(admin_session(), "GET", "/api/no-such-route");
    EXPECT_EQ(api.status, 404);
    EXPECT_EQ(api.body, "Not Found");
    EXPECT_EQ(c.get("/a~b").status, 404);
}

TEST_F(StaticAssets, TheImagesHaveTheirSizesAndPixelFormats) {
    struct Expected {
        const char* path;
        std::uint32_t width, height;
        int colour_type;
    };
    // The last number is the PNG colour type: 2 has no alpha channel, 6 has one. The touch icon,
    // the pwa icons and the preview image are expected without transparency.
    const Expected images[] = {
        {"/apple-touch-icon.png", 180, 180, 2},       {"/favicon-16.png", 16, 16, 6},
        {"/favicon-32.png", 32, 32, 6},               {"/favicon-48.png", 48, 48, 6},
        {"/icons/about-512.png", 512, 512, 6},        {"/icons/pwa-192x192.png", 192, 192, 2},
        {"/icons/pwa-512x512.png", 512, 512, 2},      {"/icons/pwa-maskable-192x192.png", 192, 192, 2},
        {"/icons/pwa-maskable-512x512.png", 512, 512, 2}, {"/og-image.png", 1200, 630, 2},
    };
    auto c = client();
    for (const Expected& image : images) {
        SCOPED_TRACE(image.path);
        // Measures the bytes as served. A missing file would yield zero sizes and fail here.
        const PngFacts facts = png_facts(c.get(image.path).body);
        EXPECT_EQ(facts.width, image.width);
        EXPECT_EQ(facts.height, image.height);
        EXPECT_EQ(facts.colour_type, image.colour_type);
    }

    // The icon file: five PNG-compressed 32-bit images, 16 to 64 pixels square.
    const std::string ico = c.get("/favicon.ico").body;
    // The icon header takes six bytes: a reserved 0, the type 1 for icons, and the number of
    // images. The checks with ASSERT stop the test before later reads rely on wrong data.
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(little_endian(ico, 0, 2), 0u);
    EXPECT_EQ(little_endian(ico, 2, 2), 1u);
    ASSERT_EQ(little_endian(ico, 4, 2), 5u);
    const std::uint32_t sizes[] = {16, 24, 32, 48, 64};
    for (std::size_t i = 0; i < 5; ++i) {
        // Directory entries of 16 bytes follow the 6-byte header, so the third one (i = 2) starts
        // at 38.
        const std::size_t entry = 6 + 16 * i;
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(static_cast<unsigned char>(ico.at(entry)), sizes[i]);
        // Bits per pixel stand at offset 6 of the entry, the data length at 8 and the position of
        // the data in the file at 12.
        EXPECT_EQ(little_endian(ico, entry + 6, 2), 32u);
        const std::uint32_t length = little_endian(ico, entry + 8, 4);
        const std::uint32_t offset = little_endian(ico, entry + 12, 4);
        // Added as size_t, so that two large 32-bit values do not wrap round where size_t is
        // wider. The image must lie within the file before it is cut out.
        ASSERT_LE(std::size_t{offset} + length, ico.size());
        // The size is checked twice, in the directory entry and in the image's own header, as the
        // two could disagree.
        const PngFacts facts = png_facts(ico.substr(offset, length));
        EXPECT_EQ(facts.width, sizes[i]);
        EXPECT_EQ(facts.height, sizes[i]);
        EXPECT_EQ(facts.colour_type, 6);
    }
}

TEST_F(StaticAssets, TheManifestNamesTheInstallableIcons) {
    const auto manifest = nlohmann::json::parse(client().get("/site.webmanifest").body);
    EXPECT_EQ(manifest["name"], "岚跃进销存");
    EXPECT_EQ(manifest["short_name"], "岚跃进销存");
    EXPECT_EQ(manifest["start_url"], "/");
    EXPECT_EQ(manifest["display"], "standalone");
    EXPECT_EQ(manifest["theme_color"], "#0F5562");
    ASSERT_EQ(manifest["icons"].size(), 4u);
    auto c = client();
    for (const auto& icon : manifest["icons"]) {
        const std::string src = icon["src"];
        const PngFacts facts = png_facts(c.get(src).body);
        // The declared size is compared with the measured pixels and not with the numbers in the
        // file name.
        EXPECT_EQ(icon["sizes"], std::to_string(facts.width) + "x" + std::to_string(facts.height)) << src;
        // Both sides must agree: an icon is declared maskable exactly when its file name says so.
        // An icon without a purpose counts as not maskable.
        EXPECT_EQ(icon.value("purpose", "") == "maskable", src.find("maskable") != std::string::npos) << src;
    }
}

TEST_F(StaticAssets, ARevalidationWithTheFilesTagAnswersNotModifiedWithoutABody) {
    auto c = client();
    for (const char* path : {"/", "/app.js", "/favicon.ico"}) {
        SCOPED_TRACE(path);
        const auto first = c.get(path);
        const std::string tag = first.header("ETag");
        // Wants a quoted tag with something between the quotes. A weak tag, starting with W/,
        // would fail on its first character.
        ASSERT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;
        const auto again = c.get(path, {{"If-None-Match", tag}});
        // The client keeps its copy: no body, but the tag and the caching rule are repeated so
        // that it can ask again next time.
        EXPECT_EQ(again.status, 304);
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(again.header("ETag"), tag);
        EXPECT_EQ(again.header("Cache-Control"), "no-cache");
        // A tag that does not match gets the complete file again.
        const auto other = c.get(path, {{"If-None-Match", "\"0000\""}});
        EXPECT_EQ(other.status, 200);
        EXPECT_EQ(other.body, first.body);
    }
    // Tags differ between files, so they are not one value shared by the whole server.
    EXPECT_NE(c.get("/app.js").header("ETag"), c.get("/styles.css").header("ETag"));
}

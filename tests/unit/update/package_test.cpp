// The package's road from download to installation: curl (a stand-in first on PATH), the
// size, digest and signature checks, the zip reader and unpacking with its refusal of
// unsafe entries. The POSIX replacement script is tested in apply_script_test_posix.cpp.
#include "core/logger.h"
#include "core/sha256.h"
#include "core/zip_reader.h"
#include "maintenance/update/package_download.h"
#include "maintenance/update/update_install.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/small_volume.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"

#include <gtest/gtest.h>

namespace vantri {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Folders are skipped, so a staging folder does not count as a leftover file. A missing folder
// gives an empty list, which lets "no file left" hold whether or not the updates folder was ever
// created. The iterator's order is unspecified: sort the names before comparing more than one.
std::vector<std::string> plain_files(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
}

// Each test gets its own folder, key pair and `PATH`. A test calls `release` to sign a manifest,
// puts bytes either in `served.bin` for the download or straight at the package path, and then
// runs the code under test with `config`.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root() / "bin");
        signer.write_public_key(root() / "key.pub");
        // Serves whatever `served.bin` holds.
        test::write_stand_in(root() / "bin", "curl", {.serves = root() / "served.bin"});
        // Prepended, not appended, so that a real curl on the machine is not found first.
        env.prepend_path(root() / "bin");
        // The verifier is given this signer's public key, so manifests signed by `signer` are the
        // ones that pass.
        config.public_key_file = (root() / "key.pub").string();
        config.verifier_python = test::verifier_python(root() / "bin");
        config.verifier_script = test::verifier_script().string();
    }

    // Signs a manifest for `package` and returns its record.
    UpdateManifest release(const std::string& package, const std::string& url = "https://u.example/p/vantri.zip") {
        // The URL matters beyond the download: its last segment becomes part of the package's file
        // name, and its extension decides how the package is installed.
        const json signed_manifest = signer.sign(test::release_manifest(url, package));
        // Each call overwrites the same manifest file, which the download and the installation
        // read again for the signature. Finish with one release before making the next.
        test::write_file(manifest_path(), signed_manifest.dump());
        UpdateManifest m;
        ManifestError error;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and don't
        // compile in a function that returns one.
        EXPECT_TRUE(parse_manifest(signed_manifest, m, error)) << error.message;
        return m;
    }

    fs::path root() const { return dir.path(); }
    fs::path updates() const { return root() / "data/updates"; }
    std::string manifest_path() const { return (root() / "manifest.json").string(); }

    // Members are destroyed in reverse order, so `env` goes before the folder its `PATH` entry
    // points into.
    test::TempDir dir;
    test::UpdateSigner signer;
    test::ScopedEnv env;
    UpdateConfig config;
};

TEST_F(PackageTest, ADownloadIsKeptOnlyWhenSizeDigestAndSignatureMatch) {
    const std::string package(1000, 'p');
    std::string altered = package;
    altered[500] = 'q';
    // The short package is 999 bytes against the manifest's 1000 and fails on size. The altered
    // one keeps its 1000 bytes, so only the digest can tell it apart, and the message has to show
    // both digests.
    const struct {
        const char* name;
        std::string served;
        const char* code;
        std::string message;
    } cases[] = {
        {"the package", package, "", ""},
        {"one byte short", package.substr(1), "UPDATE_SIZE_MISMATCH", "安装包大小与清单不一致：清单 1000 字节，实际 999 字节"},
        {"one byte changed", altered, "UPDATE_SHA256_MISMATCH",
         "安装包校验值与清单不一致：清单 " + sha256_hex(sha256(package)) + "，实际 " + sha256_hex(sha256(altered))},
    };
    const UpdateManifest m = release(package);
    for (const auto& c : cases) {
        // Written anew for each case: an earlier download is removed even when the new one is
        // refused, as the empty expected list shows.
        test::write_file(updates() / "old-download.zip", "left over");
        test::write_file(root() / "served.bin", c.served);
        const PackageResult r = download_update_package(config, manifest_path(), m, updates(), nullptr);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.ok, std::string(c.code).empty()) << c.name;
        // The stored name is version, build and the URL's file name, joined by hyphens.
        const std::vector<std::string> expected =
            r.ok ? std::vector<std::string>{"1.0.3-202611190001-vantri.zip"} : std::vector<std::string>{};
        EXPECT_EQ(plain_files(updates()), expected) << c.name;
    }
}

TEST_F(PackageTest, ACancelBeforeTheStartRunsNoCurlAndLeavesNoFile) {
    const UpdateManifest m = release("abc");
    // The flag is already set when the call begins. `served.bin` is never written here either, so
    // there is nothing to download.
    std::atomic<bool> cancel{true};
    const PackageResult r = download_update_package(config, manifest_path(), m, updates(), &cancel);
    EXPECT_EQ(r.code, "UPDATE_DOWNLOAD_CANCELED");
    EXPECT_EQ(r.message, "已取消下载");
    EXPECT_TRUE(plain_files(updates()).empty());
}

TEST_F(PackageTest, APackageLargerThanTheFreeSpaceIsRefusedAsAFullDiskBeforeCurlRuns) {
    UpdateManifest m = release("abc");
    // `fs::space` throws on a path that does not exist, and the fixture does not create this
    // folder.
    fs::create_directories(updates());
    const std::uint64_t free = fs::space(updates()).available;
    // The extra 1 GiB keeps the size out of reach even if other programs free some space
    // meanwhile. Only the parsed record changes; the signed manifest on disk still describes the
    // three bytes.
    m.size = static_cast<std::int64_t>(free + (std::uint64_t{1} << 30));
    // Replaces the fixture's curl with one that leaves a mark when started. Exit code 23 is curl's
    // own code for a failed write.
    test::write_stand_in(root() / "bin", "curl", {.touch = root() / "curl-ran", .exit_code = 23});
    const PackageResult r = download_update_package(config, manifest_path(), m, updates(), nullptr);
    EXPECT_EQ(r.code, "DISK_FULL");
    EXPECT_EQ(r.message, "磁盘空间不足，本次操作未保存。请清理数据所在磁盘后重试。");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(root() / "curl-ran"));
    EXPECT_TRUE(plain_files(updates()).empty());

    // A write error of curl with room enough is an ordinary failed download.
    m.size = 3;
    // The same exit code 23 now comes with plenty of room, so the code alone must not be reported
    // as a full disk. The mark also proves that its absence above meant something.
    const PackageResult failed = download_update_package(config, manifest_path(), m, updates(), nullptr);
    EXPECT_EQ(failed.code, "UPDATE_DOWNLOAD_FAILED");
    EXPECT_TRUE(fs::exists(root() / "curl-ran"));
}

// The query and fragment are cut off, and bytes outside the permitted set become underscores one
// by one: `%20` is not decoded but turns into `_20`, and a three-byte character gives three
// underscores. An empty last segment or `..` falls back to a fixed name, so a URL cannot choose
// another folder.
TEST_F(PackageTest, PackageFileNamesKeepOnlySafeBytes) {
    EXPECT_EQ(package_file_name("https://h/a/Setup%20V2.exe?sig=1#frag"), "Setup_20V2.exe");
    EXPECT_EQ(package_file_name("https://h/a/"), "update-package");
    EXPECT_EQ(package_file_name("https://h/a/.."), "update-package");
    EXPECT_EQ(package_file_name("https://h/\xE5\x8C\x85.zip"), "___.zip");
}

TEST(ZipReader, ReadsStoredAndDeflatedEntriesAndRefusesDamage) {
    const std::string text(5000, 'z');
    // The `false` stores an entry as it is; `b.txt` leaves it out and is deflated. The octal modes
    // carry the Unix file type: 040000 for a folder, 0100000 for a regular file.
    std::string zip = test::make_zip({{"dir/", "", 040755, false}, {"a.txt", "stored", 0100644, false}, {"b.txt", text}});
    std::vector<zipread::ZipEntry> entries;
    zipread::ZipFailure failure;
    ASSERT_TRUE(zipread::read_central_directory(zip, entries, failure)) << failure.text;
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_TRUE(entries[0].is_directory());
    std::string out;
    ASSERT_TRUE(zipread::read_entry(zip, entries[1], 1 << 20, out, failure)) << failure.text;
    EXPECT_EQ(out, "stored");
    ASSERT_TRUE(zipread::read_entry(zip, entries[2], 1 << 20, out, failure)) << failure.text;
    EXPECT_EQ(out, text);
    // The limit of 100 is far below the 5000 bytes of `b.txt`. The caller's limit bounds what is
    // unpacked, whatever the archive holds.
    EXPECT_FALSE(zipread::read_entry(zip, entries[2], 100, out, failure));
    EXPECT_EQ(failure.text, "条目过大：b.txt");
    EXPECT_EQ(failure.fault, zipread::Fault::too_large);

    // The first match is the content of `a.txt`, since no entry name contains the word. The length
    // stays the same and the entries read earlier still fit, so only the checksum can notice.
    zip[zip.find("stored")] = 'S';
    EXPECT_FALSE(zipread::read_entry(zip, entries[1], 1 << 20, out, failure));
    EXPECT_EQ(failure.text, "CRC 校验失败：a.txt");
    // The end record of a zip takes at least 22 bytes at the very end, so losing 5 bytes damages
    // it. The text below is 33 bytes, long enough to hold such a record, and is refused because
    // none is found.
    EXPECT_FALSE(zipread::read_central_directory(zip.substr(0, zip.size() - 5), entries, failure));
    EXPECT_FALSE(zipread::read_central_directory("not a zip file at all, not at all", entries, failure));
    EXPECT_EQ(failure.fault, zipread::Fault::no_end_record);
}

TEST(ZipReader, InflatesOnlyAStreamEndingAtTheDeclaredSize) {
    const std::string text(5000, 'z');
    const std::string packed = test::raw_deflate(text);
    // The declared size must match exactly: one byte too many or too few gives the same size
    // error. In the row of 0xff bytes the first block names the reserved block type, which no
    // deflate stream may use. An empty stream with a declared size of 0 is valid.
    const struct {
        const char* name;
        std::string data;
        std::uint64_t declared;
        const char* error;
    } cases[] = {
        {"whole", packed, 5000, ""},
        {"declared one byte more", packed, 5001, "解压后大小与目录不符"},
        {"declared one byte less", packed, 4999, "解压后大小与目录不符"},
        {"cut short", packed.substr(0, packed.size() / 2), 5000, "压缩数据损坏"},
        {"not deflate", std::string("\xff\xff\xff\xff"), 5000, "压缩数据损坏"},
        {"empty stream", test::raw_deflate(""), 0, ""},
    };
    for (const auto& c : cases) {
        // Old content must not survive: success replaces it, and failure leaves the output empty
        // rather than partly filled.
        std::string out = "left over";
        std::string error;
        const bool ok = zipread::inflate_raw(c.data, c.declared, out, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
        EXPECT_EQ(ok ? "" : error, c.error) << c.name;
        EXPECT_EQ(out, ok ? text.substr(0, c.declared) : "") << c.name;
    }
}

TEST_F(PackageTest, AZipPackageIsUnpackedAndItsProgramFound) {
    // Two entries resemble the program. The one in `bin`, spelt in capitals, comes first in the
    // archive, yet the exact name nearer the top must be chosen; the `# top` line identifies it.
    const std::string zip = test::make_zip({{"vantri/README", "read me", 0100644},
                                            {"vantri/bin/VANTRI-SERVER", "#!/bin/sh\n"},
                                            {"vantri/vantri-server", "#!/bin/sh\n# top\n"}});
    const UpdateManifest m = release(zip);
    const fs::path package = package_file_path(updates(), m);
    // Placed directly, without a download: the installation makes its own checks and does not rely
    // on those made when the package was fetched.
    test::write_file(package, zip);
    // A staging folder left by another release, with something inside it; preparing the new one
    // must clear it away.
    fs::create_directories(updates() / "staging-1.0.2-5/x");
    const fs::path staging = updates() / "staging-1.0.3-202611190001";
    const PackageResult r =
        prepare_update_install(config, manifest_path(), m.sha256, package, staging, root() / "app/vantri-server");
    ASSERT_TRUE(r.ok) << r.code << " " << r.message;
    EXPECT_EQ(r.mode, "replace");
    EXPECT_EQ(r.path, staging / "vantri/vantri-server");
    EXPECT_EQ(test::read_file(r.path), "#!/bin/sh\n# top\n");
    EXPECT_FALSE(fs::exists(updates() / "staging-1.0.2-5"));
}

TEST_F(PackageTest, AnUnsafeEntryRefusesThePackageBeforeAnythingIsWritten) {
    // The modes matter: 0120777 marks a symbolic link, whose content is its target, and 0020644 a
    // character device. The backslash name is refused on POSIX too, where it would be a harmless
    // single file name.
    const struct {
        const char* name;
        test::ZipItem bad;
    } cases[] = {
        {"a link named like the program", {"vantri-server", "/bin/sh", 0120777, false}},
        {"a parent segment", {"../x", "escaped", 0100644}},
        {"an absolute name", {"/tmp/x", "escaped", 0100644}},
        {"a backslash", {"a\\..\\x", "escaped", 0100644}},
        {"a device", {"dev", "", 0020644, false}},
    };
    for (const auto& c : cases) {
        // The harmless entry comes first. If names were checked one at a time during unpacking, it
        // would already be on disk when the bad one was reached, so its absence shows that the
        // whole list is checked beforehand.
        const std::string zip = test::make_zip({{"aaa-first", "written first?", 0100644}, c.bad});
        const UpdateManifest m = release(zip);
        const fs::path package = package_file_path(updates(), m);
        test::write_file(package, zip);
        const fs::path staging = updates() / "staging-1.0.3-202611190001";
        const PackageResult r =
            prepare_update_install(config, manifest_path(), m.sha256, package, staging, root() / "app/vantri-server");
        EXPECT_EQ(r.code, "UPDATE_EXTRACT_FAILED") << c.name;
        EXPECT_EQ(r.message, "解压安装包失败：安装包含有不安全的条目：" + c.bad.name) << c.name;
        EXPECT_FALSE(fs::exists(staging / "aaa-first")) << c.name;
        // From the staging folder, `../x` would land in the updates folder; the next check looks
        // two levels higher.
        EXPECT_FALSE(fs::exists(updates() / "x")) << c.name;
        EXPECT_FALSE(fs::exists(root() / "x")) << c.name;
    }
}

TEST_F(PackageTest, AnAlteredPackageIsRefusedAgainBeforeUnpacking) {
    const std::string zip = test::make_zip({{"vantri-server", "#!/bin/sh\n"}});
    const UpdateManifest m = release(zip);
    const fs::path package = package_file_path(updates(), m);
    std::string altered = zip;
    // Flips one bit in the middle. The size is unchanged, so the digest has to catch it, and the
    // staging folder must not even be created.
    altered[altered.size() / 2] ^= 1;
    test::write_file(package, altered);
    const PackageResult r = prepare_update_install(config, manifest_path(), m.sha256, package,
                                                   updates() / "staging-1", root() / "app/vantri-server");
    EXPECT_EQ(r.code, "UPDATE_SHA256_MISMATCH");
    EXPECT_FALSE(fs::exists(updates() / "staging-1"));
}

// The payload is a copy, inside the staging folder, of the package that was checked; the
// package in the updates folder cut short or rewritten afterwards (a disk error, another
// program) changes nothing that is installed, and the payload's size and digest go to the
// replacement script.
TEST_F(PackageTest, TheInstallationWorksOnACheckedCopyOfThePackage) {
    const std::string program = "#!/bin/sh\n# the new program, whole\n";
    const std::string zip = test::make_zip({{"vantri/vantri-server", program}});
    const struct {
        const char* what;
        std::string package_bytes;
        std::string url;
    } cases[] = {
        {"bin", program, "https://u.example/p/vantri-server.bin"},
        {"zip", zip, "https://u.example/p/vantri.zip"},
    };
    // Both rows use the same staging path and nothing is cleaned up between them, so the second
    // run must cope with what the first left there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UpdateManifest m = release(c.package_bytes, c.url);
        const fs::path package = package_file_path(updates(), m);
        test::write_file(package, c.package_bytes);
        const fs::path staging = updates() / "staging-1.0.3-202611190001";
        const PackageResult r =
            prepare_update_install(config, manifest_path(), m.sha256, package, staging, root() / "app/vantri-server");
        ASSERT_TRUE(r.ok) << r.code << " " << r.message;
        // A comparison of path text alone: a result starting with `..` would mean the payload lies
        // outside the staging folder, for instance the package itself.
        const std::string inside = r.path.lexically_relative(staging).string();
        EXPECT_TRUE(!inside.empty() && !inside.starts_with("..")) << r.path;
        // Cuts the package to 10 bytes after preparation. A payload that was a link to it would
        // now be short as well.
        test::write_file(package, c.package_bytes.substr(0, 10));
        EXPECT_EQ(test::read_file(r.path), program);
        // Size and digest describe the program that will be installed. In the zip row they
        // therefore differ from the manifest's values, which describe the archive.
        EXPECT_EQ(r.size, program.size());
        EXPECT_EQ(r.sha256, sha256_hex(sha256(program)));
    }
}

TEST_F(PackageTest, OnlyZipAndBinPackagesAreInstalled) {
    const std::string program = "#!/bin/sh\n";
    const UpdateManifest bin = release(program, "https://u.example/p/vantri-server.bin");
    const fs::path bin_package = package_file_path(updates(), bin);
    test::write_file(bin_package, program);
    const PackageResult as_is = prepare_update_install(config, manifest_path(), bin.sha256, bin_package,
                                                       updates() / "staging-1", root() / "app/vantri-server");
    ASSERT_TRUE(as_is.ok) << as_is.message;
    // A `.bin` package is the program itself and keeps its stored name inside the staging folder.
    EXPECT_EQ(as_is.path, updates() / "staging-1" / bin_package.filename());
    EXPECT_EQ(test::read_file(as_is.path), program);

    // Signature, size and digest are all in order here, so the refusal rests on the type alone.
    // The extension is reported in lower case.
    const UpdateManifest msi = release(program, "https://u.example/p/setup.MSI");
    const fs::path msi_package = package_file_path(updates(), msi);
    test::write_file(msi_package, program);
    const PackageResult refused = prepare_update_install(config, manifest_path(), msi.sha256, msi_package,
                                                         updates() / "staging-1", root() / "app/vantri-server");
    EXPECT_EQ(refused.code, "UPDATE_PACKAGE_UNSUPPORTED");
    EXPECT_EQ(refused.message, "自动替换只接受单文件可执行程序或 zip 包，当前安装包类型为 .msi");
}

// The disk of the staging folder fills up while the package is copied into it: the
// installation is refused as a full disk, in the log too, and no part of the copy stays.
TEST_F(PackageTest, AFullDiskAtTheStagingCopyIsRefusedAsAFullDiskAndLeavesNothing) {
    const test::SmallVolume volume(1);
    // Where the small volume cannot be mounted, the test is skipped, not failed.
    if (!volume.mounted()) GTEST_SKIP() << volume.why();
    // The log goes to a separate folder, so the full volume cannot swallow the very line that is
    // checked.
    const test::TempDir logs;
    init_logger({.dir = logs.path()});
    // 2 MiB, more than the volume can take. The package itself lies in the fixture's folder, so
    // the copy into staging is the first write that runs out of room.
    const std::string program(2 * 1024 * 1024, 'x');
    const UpdateManifest m = release(program, "https://u.example/p/vantri-server.bin");
    const fs::path package = package_file_path(updates(), m);
    test::write_file(package, program);
    const fs::path staging = volume.path() / "staging-1.0.3-202611190001";
    const PackageResult r =
        prepare_update_install(config, manifest_path(), m.sha256, package, staging, root() / "app/vantri-server");
    // Closed before the log is read and before its folder is removed at the end of the test.
    close_logger();
    EXPECT_EQ(r.code, "DISK_FULL");
    EXPECT_EQ(r.message, "磁盘空间不足，本次操作未保存。请清理数据所在磁盘后重试。");
    // The staging folder itself has to go too, not just the partial copy within it.
    EXPECT_TRUE(fs::is_empty(volume.path()));
    // The user gets the general message; the log also names the step and the folder that ran out
    // of space.
    EXPECT_NE(test::read_file(logs.path() / "app.log").find("更新未开始：无法复制安装包到 " + staging.string() + "：磁盘空间不足"),
              std::string::npos)
        << test::read_file(logs.path() / "app.log");
}

}  // namespace
}  // namespace vantri

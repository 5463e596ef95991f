/*
 * Checks the calls a page can make on its desktop host and the texts they exchange. HostRegistry
 * picks an object and method by name and passes the JSON arguments on; NativeIo then asks a dialog
 * for a path and moves file content as base64. The tests replace the dialogs with FakeDialogs but
 * use real files in a TempDir. The remaining tests cover print requests, the paper size in a
 * page's CSS, and file dialog filters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base64.h"
#include "core/text/path_text.h"
#include "file_filter.h"
#include "file_io.h"
#include "native_io.h"
#include "page_rule.h"
#include "print_request.h"

namespace vantri::shell {
namespace {

namespace fs = std::filesystem;

// Owns a folder for one test and deletes it with its content on destruction. The process id keeps
// test programs running side by side apart, and the counter separates folders within one process.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("vantri-shell-unit-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, const std::string& bytes) const {
        // Goes through path_from_utf8 because the tests use Chinese file names given as UTF-8.
        const fs::path file = path_ / path_from_utf8(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller gets the path.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Dialogs that answer what the test set and count how often they were shown.
class FakeDialogs : public FileDialogs {
public:
    // Left empty, it stands for a user who cancels the dialog. Tests change it between calls, and
    // NativeIo sees the change because it works on this same object.
    std::optional<fs::path> answer;
    FileFilter last_filter;
    std::string last_proposal;
    int shown = 0;

    std::optional<fs::path> open(const FileFilter& filter) override {
        ++shown;
        last_filter = filter;
        return answer;
    }
    std::optional<fs::path> save(std::string_view proposed) override {
        ++shown;
        last_proposal = proposed;
        return answer;
    }
};

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
    EXPECT_EQ(base64_encode("abc"), "YWJj");
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("ab"), "YWI=");
    EXPECT_EQ(base64_decode("YWJj"), "abc");
    EXPECT_EQ(base64_decode("YWI="), "ab");
    EXPECT_EQ(base64_decode("YQ=="), "a");
    EXPECT_EQ(base64_decode(""), "");
    std::string all;
    // Covers the zero byte and the bytes above 127. As 256 leaves a remainder of 1 when divided by
    // 3, the encoded text also ends in padding.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
    // In turn: characters outside the alphabet, a length that is no multiple of four, padding in
    // the middle, a trailing line feed, and a letter after the padding.
    for (const char* bad : {"***", "YWJ", "Y=Jj", "YWJj\n", "YW=j"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

// Name and content are checked before the dialog opens, so the user is not asked for a place to
// save something that cannot be saved.
TEST(NativeIo, SaveRefusesWithoutADialogForAnEmptyNameOrBadContent) {
    FakeDialogs dialogs;
    NativeIo io(dialogs);
    EXPECT_FALSE(io.save_file("", "YWJj"));
    EXPECT_FALSE(io.save_file("a.txt", "***"));
    EXPECT_EQ(dialogs.shown, 0);
}

TEST(NativeIo, SaveWritesEveryByteOrAnEmptyFileAndRefusesAFileItCannotWrite) {
    TempDir dir;
    FakeDialogs dialogs;
    NativeIo io(dialogs);
    // The 7 extra bytes keep the size from being a multiple of 3, so the last base64 group is
    // padded. Because 31 is odd, the pattern below runs through all 256 byte values.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    dialogs.answer = dir.path() / "out.bin";
    EXPECT_TRUE(io.save_file("报表.xlsx", base64_encode(big)));
    EXPECT_EQ(dialogs.last_proposal, "报表.xlsx");
    EXPECT_EQ(read_file_bytes(dir.path() / "out.bin"), big);
    // Empty content is valid, unlike an empty name. It also replaces what the file held before, as
    // the size of 0 shows.
    EXPECT_TRUE(io.save_file("a.txt", ""));
    EXPECT_EQ(fs::file_size(dir.path() / "out.bin"), 0u);
    // A cancelled dialog answers false, while a path that cannot be written throws, so the page
    // can tell the two apart.
    dialogs.answer.reset();
    EXPECT_FALSE(io.save_file("a.txt", "YWJj"));
    dialogs.answer = dir.path() / "missing-folder" / "x";
    EXPECT_THROW(io.save_file("a.txt", "YWJj"), HostCallError);
}

TEST(NativeIo, OpenAnswersInCompactSortedJson) {
    TempDir dir;
    FakeDialogs dialogs;
    NativeIo io(dialogs);
    // No answer has been set yet, so this is the cancelled case: ok is false and there is no error
    // key.
    EXPECT_EQ(io.open_file("Excel 文件", "*.xlsx"), R"({"ok":false})");
    EXPECT_EQ(dialogs.last_filter.label, "Excel 文件");
    dialogs.answer = dir.write("T.XLSX", "abc");
    // The keys come in alphabetical order without spaces, and the name is the file name without
    // its folder.
    EXPECT_EQ(io.open_file("Excel 文件", "*.xlsx"), R"({"base64":"YWJj","name":"T.XLSX","ok":true,"size":3})");
    dialogs.answer = dir.write("报表.xlsx", "abc");
    EXPECT_EQ(io.open_file("", ""), R"({"base64":"YWJj","name":"报表.xlsx","ok":true,"size":3})");
    dialogs.answer = dir.write("empty.xlsx", "");
    // An empty file is reported just like the missing one below, as a failed read.
    EXPECT_EQ(io.open_file("", ""), R"({"error":"read_failed","ok":false})");
    dialogs.answer = dir.path() / "gone.xlsx";
    EXPECT_EQ(io.open_file("", ""), R"({"error":"read_failed","ok":false})");
}

TEST(FileIo, ReadsUpToTheLimitAndNoFurther) {
    TempDir dir;
    const auto file = dir.write("f.bin", "0123456789");
    // The limit is inclusive: ten bytes pass a limit of 10 and are refused at 9, not cut short.
    EXPECT_EQ(read_file_bytes(file, 10), "0123456789");
    EXPECT_FALSE(read_file_bytes(file, 9));
    EXPECT_FALSE(read_file_bytes(dir.path()));  // a folder is no file
    // The real limit: a sparse file one byte over it.
    const auto big = dir.path() / "big.bin";
    { std::ofstream(big, std::ios::binary); }
    // The file must exist before it can be resized, hence the stream in its own block above.
    // Growing it this way avoids writing the content.
    fs::resize_file(big, kMaxReadBytes + 1);
    EXPECT_FALSE(read_file_bytes(big));
}

// A second host object: "echo" answers its first argument, "refuse" refuses the call.
class EchoObject : public HostObject {
public:
    std::vector<std::string> method_names() const override { return {"echo", "refuse"}; }
    nlohmann::json call(std::string_view method, const nlohmann::json& args) override {
        // The registry has to catch this and turn it into a result whose error is the given text,
        // which the last checks of the next test rely on.
        if (method == "refuse") throw HostCallError{"E_INVALIDARG"};
        return string_arg(args, 0);
    }
};

TEST(HostRegistry, RoutesByExactNamesAndRefusesOthers) {
    FakeDialogs dialogs;
    HostRegistry hosts;
    hosts.add("native_io", std::make_unique<NativeIo>(dialogs));
    hosts.add("echo", std::make_unique<EchoObject>());
    // An empty method name on a known object succeeds; an unknown name is an error.
    EXPECT_TRUE(hosts.call("native_io", "", nlohmann::json::array()).ok);
    const auto wrong_object = hosts.call("Native_io", "saveFile", nlohmann::json::array());
    EXPECT_FALSE(wrong_object.ok);
    EXPECT_EQ(wrong_object.error, "DISP_E_UNKNOWNNAME");
    EXPECT_EQ(hosts.call("native_io", "savefile", nlohmann::json::array()).error, "DISP_E_UNKNOWNNAME");
    // Arguments of another type read as empty strings.
    const auto odd = hosts.call("native_io", "saveFile", nlohmann::json::array({1, true}));
    // The call itself succeeds. The number 1 becomes an empty file name, which NativeIo refuses
    // with the value false before a dialog is shown.
    EXPECT_TRUE(odd.ok);
    EXPECT_EQ(odd.value, false);
    EXPECT_EQ(dialogs.shown, 0);

    EXPECT_EQ(hosts.call("echo", "echo", nlohmann::json::array({"x"})).value, "x");
    // Method names belong to their object: saveFile exists on the other object but not on this
    // one.
    EXPECT_EQ(hosts.call("echo", "saveFile", nlohmann::json::array()).error, "DISP_E_UNKNOWNNAME");
    const auto refused = hosts.call("echo", "refuse", nlohmann::json::array());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "E_INVALIDARG");
}

TEST(PrintRequest, OnlyAPdfRequestWithAStringOrNoFilenameIsActedOn) {
    EXPECT_EQ(parse_print_request(R"({"kind":"printPdf"})"), "导出.pdf");
    EXPECT_EQ(parse_print_request(R"({"filename":"a_b_c.pdf","kind":"printPdf"})"), "a_b_c.pdf");
    // A filename that is present but null is refused, whereas a missing one falls back to the
    // default name.
    for (const char* none : {R"({"kind":"printPdf","filename":null})", R"({"kind":"print"})", R"({"kind":1})",
                             "not json", R"("printPdf")", R"({"kind":"printPdf","filename":3})"}) {
        EXPECT_FALSE(parse_print_request(none)) << none;
    }
    EXPECT_EQ(print_result_event(true), R"({"code":"ok","event":"printPdf"})");
    EXPECT_EQ(print_result_event(false), R"({"code":"error","event":"printPdf"})");
}

TEST(PageRule, TakesSizeAndMarginOfTheLastPageRule) {
    // The first rule has a margin of 10 mm and no size. The later rule wins, and its margin of 0
    // still counts as given, which is why has_margin is checked apart from the value.
    const auto rule = find_page_rule("@page { margin: 10mm } .x { color: red }\n"
                                     "@page { size: 80mm 200mm; margin: 0mm; }");
    ASSERT_TRUE(rule);
    EXPECT_DOUBLE_EQ(rule->width_mm, 80);
    EXPECT_DOUBLE_EQ(rule->height_mm, 200);
    EXPECT_TRUE(rule->has_margin);
    EXPECT_DOUBLE_EQ(rule->margin_mm, 0);

    // Sizes come out in millimetres: 8.5in is 8.5 * 25.4 = 215.9, and 21cm is 210. A4 landscape
    // swaps 210 by 297 into 297 by 210, and paper names work in lower case too.
    struct Case {
        const char* css;
        double width, height;
    };
    const Case sizes[] = {{"@page{size:A4 landscape}", 297, 210}, {"@page { size: a5; }", 148, 210},
                          {"@page { size: 8.5in 11in }", 215.9, 279.4}, {"@page { size: 21cm 29.7cm }", 210, 297}};
    for (const auto& c : sizes) {
        const auto r = find_page_rule(c.css);
        ASSERT_TRUE(r && r->has_size) << c.css;
        EXPECT_NEAR(r->width_mm, c.width, 0.01) << c.css;
        EXPECT_NEAR(r->height_mm, c.height, 0.01) << c.css;
    }
    EXPECT_FALSE(find_page_rule("body { margin: 0 }"));
    EXPECT_FALSE(find_page_rule("@page { size: banana }"));
}

TEST(FileFilter, LabelPatternAndCaseInsensitiveMatching) {
    struct Case {
        const char* label;
        const char* pattern;
        std::string want_label;
        std::vector<std::string> want_patterns;
    };
    // With no pattern given, the brackets at the end of the label supply it and are removed with
    // the blanks before them. Empty brackets stay as the label and the pattern becomes "*.*".
    const Case cases[] = {{"文件(*.txt)", "", "文件", {"*.txt"}},
                          {"()", "", "()", {"*.*"}},
                          {"", "", "所有文件", {"*.*"}},
                          {"Excel 文件", "*.xlsx", "Excel 文件", {"*.xlsx"}},
                          {"表格 \t(*.xlsx;*.xls)", "", "表格", {"*.xlsx", "*.xls"}}};
    for (const auto& c : cases) {
        const auto f = open_dialog_filter(c.label, c.pattern);
        EXPECT_EQ(f.label, c.want_label) << c.label;
        EXPECT_EQ(f.patterns, c.want_patterns) << c.label;
    }
    const auto xlsx = open_dialog_filter("Excel 文件", "*.xlsx;*.XLS");
    EXPECT_TRUE(filter_matches(xlsx, "T.XLSX"));
    EXPECT_TRUE(filter_matches(xlsx, "a.b.xlsx"));
    EXPECT_TRUE(filter_matches(xlsx, "old.xls"));
    // Only the end of the name counts, and the dot belongs to the pattern, so the bare name "xlsx"
    // below does not match either.
    EXPECT_FALSE(filter_matches(xlsx, "t.xlsx.txt"));
    EXPECT_FALSE(filter_matches(xlsx, "xlsx"));
    // "*.*" accepts a name without a dot as well.
    EXPECT_TRUE(filter_matches(open_dialog_filter("", ""), "no-dot"));
}

TEST(FileFilter, DefaultExtensionOnlyForATypedNameWithout) {
    EXPECT_EQ(default_extension("报表.xlsx"), "xlsx");
    EXPECT_EQ(default_extension("name."), "");
    EXPECT_EQ(default_extension("name"), "");
    // The dot in the folder "a.b" is not taken for an extension, so the new one is still added. A
    // name that has its own extension keeps it.
    EXPECT_EQ(with_default_extension("/tmp/a.b/report", "pdf"), "/tmp/a.b/report.pdf");
    EXPECT_EQ(with_default_extension("/tmp/report.txt", "pdf"), "/tmp/report.txt");
    EXPECT_EQ(with_default_extension("/tmp/report", ""), "/tmp/report");
}

}  // namespace
}  // namespace vantri::shell

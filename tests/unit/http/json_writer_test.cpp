/*
 * Holds the streaming JSON writer to the output of nlohmann::json: the same data is written
 * directly and built as a tree, and the two texts must be identical. The sample strings include
 * control bytes and broken UTF-8, where two writers are most likely to differ.
 */
#include "http/json_writer.h"

#include "http/route_helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

using namespace vantri;

namespace {

// Texts whose JSON needs escapes or replacements, or is plain but not ASCII.
const std::string kAwkward[] = {
    "",
    "plain",
    "引号\"与反斜杠\\",
    "控制\x01\x1f\t\n\r\b\f字符",
    std::string("nul\0inside", 10),
    "\x7f delete is written as it is",
    "中文 日本語 한국어",
    "emoji \xF0\x9F\x98\x80",
    "lone \xff byte",
    "cut \xe4\xb8",
    "cut at the end \xe4",
    "overlong \xc0\xaf slash",
    "surrogate \xed\xa0\x80 half",
    "past the range \xf4\x90\x80\x80",
    "stray \x80\x80 continuations",
    "\xe4\xb8\xad\xff\xe6\x96\x87 mixed",
    "\xef\xbf\xbd replacement character itself",
};

}  // namespace

TEST(JsonWriter, StringsAreWrittenAsTheTreesTextWritesThem) {
    for (const std::string& text : kAwkward) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string out;
        append_json_string(out, text);
        EXPECT_EQ(out, json_text(nlohmann::json(text)));
    }
}

TEST(JsonWriter, NestedArraysAndObjectsMatchTheTreesText) {
    JsonWriter w;
    w.begin_array();
    w.begin_object();
    // Keys go in alphabetically because nlohmann::json sorts the keys of its objects; another
    // order here would give a different text.
    w.key("a");
    w.begin_array();
    w.end_array();
    w.key("b");
    w.begin_object();
    w.end_object();
    w.key("n");
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit integer,
    // even with a minus sign before it.
    w.integer(-9223372036854775807 - 1);
    w.key("t");
    w.boolean(true);
    w.end_object();
    w.begin_object();
    w.key("list");
    w.begin_array();
    for (const std::string& text : kAwkward) w.string(text);
    w.integer(0);
    w.boolean(false);
    w.end_array();
    w.end_object();
    w.end_array();

    nlohmann::json list = nlohmann::json::array();
    for (const std::string& text : kAwkward) list.push_back(text);
    list.push_back(0);
    list.push_back(false);
    // The outer braces become an array, since their elements are objects and not pairs that start
    // with a string.
    const nlohmann::json tree = {
        {{"a", nlohmann::json::array()}, {"b", nlohmann::json::object()},
         {"n", std::numeric_limits<std::int64_t>::min()}, {"t", true}},
        {{"list", list}},
    };
    EXPECT_EQ(w.text(), json_text(tree));
}

// Every way a route reads a number, a direction, a flag or a download format from a
// request, side by side over the same awkward inputs.
#include "http/request_params.h"

#include "core/app_error.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using namespace vantri;
using json = nlohmann::json;

namespace {

// What a reading gave: a number, or the kind of error and its text.
struct Outcome {
    // The order matters: operator<< below uses the kind as an index into its list of names, so a
    // new kind needs its name at the same position.
    enum Kind { number, app_error, type_error, invalid_argument, out_of_range } kind = number;
    std::int64_t value = 0;
    std::string message;  // AppError: code + " " + message

    // Compares kind, value and message together, so an expected AppError has to match in code and
    // wording, not just in being an error.
    bool operator==(const Outcome&) const = default;
};

Outcome is(std::int64_t value) { return {Outcome::number, value, ""}; }
Outcome refused(const std::string& message) { return {Outcome::app_error, 0, "INVALID_INPUT " + message}; }
// These three carry no message, because outcome_of drops the text of library exceptions; two of
// them are equal when the kind is.
const Outcome kTypeError{Outcome::type_error, 0, ""};
const Outcome kInvalidArgument{Outcome::invalid_argument, 0, ""};
const Outcome kOutOfRange{Outcome::out_of_range, 0, ""};

// Turns a returned number or one of four exception types into a comparable Outcome. An exception
// of another type passes through and fails the test; that includes nlohmann's own out_of_range,
// which is not derived from std::out_of_range.
template <class Read>
Outcome outcome_of(Read read) {
    try {
        return is(read());
    } catch (const AppError& e) {
        return {Outcome::app_error, 0, e.code + " " + e.what()};
    } catch (const json::type_error&) {
        return kTypeError;
    } catch (const std::invalid_argument&) {
        return kInvalidArgument;
    } catch (const std::out_of_range&) {
        return kOutOfRange;
    }
}

// GoogleTest finds this by argument-dependent lookup and prints readable outcomes when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    const char* kinds[] = {"number", "app_error", "type_error", "invalid_argument", "out_of_range"};
    return out << kinds[o.kind] << " " << o.value << " " << o.message;
}

// Without a value the parameter is left out, while an empty string adds it with no text. The tests
// need both, since several policies answer the two differently.
httplib::Request with_param(std::optional<std::string> value, const std::string& name = "n") {
    httplib::Request req;
    if (value) req.params.emplace(name, *value);
    return req;
}

// Differs from the numbers the inputs below can yield (12, -12, -1, 0, 1), so a result of 5 shows
// that the fallback was used.
constexpr std::int64_t kFallback = 5;
// Twenty digits, above both the signed and the unsigned 64-bit maximum, so it overflows whichever
// way it is parsed.
const char* const kTooLarge = "99999999999999999999";

}  // namespace

TEST(QueryIntPolicies, EachPolicyReadsTheAwkwardValuesItsOwnWay) {
    const std::optional<std::string> absent;
    struct Case {
        const char* policy_name;
        const IntPolicy& policy;
        Outcome when_absent, when_empty, when_trailing_text, when_no_digits, when_too_large;
    };
    const std::string bad = "参数格式不正确: n";
    const std::string not_number = "参数不是合法数字：n";
    // Columns follow the order of the Outcome members: absent, empty, "12abc", "abc", too large.
    // For "12abc" the whole policy refuses and the other five stop at 12. For "abc" the lenient
    // policy falls back to 5, the update query gives -1, and the standard one lets
    // std::invalid_argument out.
    const Case cases[] = {
        {"whole", int_policy::kWhole, is(kFallback), is(kFallback), refused(bad), refused(bad), refused(bad)},
        {"leading", int_policy::kLeading, is(kFallback), refused(bad), is(12), refused(bad), refused(bad)},
        {"lenient", int_policy::kLenient, is(kFallback), is(kFallback), is(12), is(kFallback), is(kFallback)},
        {"update query", int_policy::kUpdateQuery, is(kFallback), is(kFallback), is(12), is(-1), is(-1)},
        {"print", int_policy::kPrint, is(kFallback), refused(not_number), is(12), refused(not_number),
         refused(not_number)},
        {"standard", int_policy::kStandard, is(kFallback), kInvalidArgument, is(12), kInvalidArgument, kOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy_name);
        auto read = [&c](std::optional<std::string> value) {
            return outcome_of([&] { return query_int(with_param(value), "n", kFallback, c.policy); });
        };
        EXPECT_EQ(read(absent), c.when_absent);
        EXPECT_EQ(read(""), c.when_empty);
        EXPECT_EQ(read("12abc"), c.when_trailing_text);
        EXPECT_EQ(read("abc"), c.when_no_digits);
        EXPECT_EQ(read(kTooLarge), c.when_too_large);
        // What every policy reads alike: a plain number with white space and a sign.
        EXPECT_EQ(read(" -12"), is(-12));
        // The lowest 64-bit value has no positive counterpart, so a reader that parsed the digits
        // first and applied the sign afterwards would overflow here.
        EXPECT_EQ(read("-9223372036854775808"), is(INT64_MIN));
    }
}

TEST(QueryIntPolicies, ALeadingNumberOutsideTheCallersRangeIsRefused) {
    const auto read = [](const char* value) {
        // The bounds -10 and 10 are inclusive, and they are applied to the number after trailing
        // text is dropped: "-10x" gives -10, while "11" is refused with the same text as a
        // malformed value.
        return outcome_of([value] { return query_int(with_param(value), "n", 0, int_policy::kLeading, -10, 10); });
    };
    EXPECT_EQ(read("10"), is(10));
    EXPECT_EQ(read("-10x"), is(-10));
    EXPECT_EQ(read("11"), refused("参数格式不正确: n"));
    EXPECT_EQ(read("-11"), refused("参数格式不正确: n"));
}

TEST(QueryIntPolicies, TheFirstOfARepeatedParameterCounts) {
    httplib::Request req;
    // Request parameters are a multimap that keeps equal keys in insertion order, so "3" is found
    // first. Reading the second one would be refused, as "abc" is no whole number.
    req.params.emplace("n", "3");
    req.params.emplace("n", "abc");
    EXPECT_EQ(query_int(req, "n", 0, int_policy::kWhole), 3);
    EXPECT_EQ(query_param(req, "n"), "3");
    EXPECT_EQ(query_param(req, "other"), "");
}

TEST(QueryDirection, AbsentEmptyAndTheWordsForPayablesByPolicy) {
    const std::optional<std::string> absent;
    struct Case {
        const char* policy_name;
        const DirectionPolicy& policy;
        int when_absent, when_empty, when_minus_one, when_ap, when_other;
    };
    // Policies differ in three columns: an empty value gives 0 for the statement and 1 for the
    // others, and "AP" gives -1 except for settlements, where it counts like other text and gives
    // 1. Absent is 0 and "-1" is -1 throughout.
    const Case cases[] = {
        {"entries", direction_policy::kEntries, 0, 1, -1, -1, 1},
        {"settlements", direction_policy::kSettlements, 0, 1, -1, 1, 1},
        {"statement", direction_policy::kStatement, 0, 0, -1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy_name);
        auto read = [&c](std::optional<std::string> value) {
            return query_direction(with_param(value, "direction"), c.policy);
        };
        EXPECT_EQ(read(absent), c.when_absent);
        EXPECT_EQ(read(""), c.when_empty);
        EXPECT_EQ(read("-1"), c.when_minus_one);
        EXPECT_EQ(read("AP"), c.when_ap);
        EXPECT_EQ(read("AR"), c.when_other);
    }
}

TEST(QueryFlagsAndFormats, OnlyTheExactWordsCount) {
    EXPECT_TRUE(query_flag(with_param("1"), "n"));
    // "01" and " 1" would pass if the flag were parsed as a number; the text has to be exactly
    // "1".
    for (const char* other : {"", "true", "01", " 1"}) EXPECT_FALSE(query_flag(with_param(other), "n")) << other;
    EXPECT_FALSE(query_flag(with_param(std::nullopt), "n"));

    EXPECT_EQ(download_format(with_param("csv", "format")), DownloadFormat::csv);
    EXPECT_EQ(download_format(with_param("xlsx", "format")), DownloadFormat::xlsx);
    for (const char* other : {"", "CSV", "xls", "json"}) {
        EXPECT_EQ(download_format(with_param(other, "format")), DownloadFormat::none) << other;
    }
    EXPECT_TRUE(format_is_csv(with_param("csv", "format")));
    EXPECT_FALSE(format_is_csv(with_param("xlsx", "format")));
    EXPECT_TRUE(format_is_xlsx(with_param("xlsx", "format")));
    EXPECT_FALSE(format_is_xlsx(with_param(std::nullopt, "format")));
}

TEST(BodyIntReaders, EachReaderTakesTheAwkwardMembersItsOwnWay) {
    struct Reader {
        const char* name;
        std::function<std::int64_t(const json&)> read;
    };
    // Adapts the readers that write through a reference to a function returning the value. The
    // variable starts at 5, so that result for an absent member shows that the reader left its
    // target untouched.
    const auto field = [](void (*reader)(const json&, const char*, std::int64_t&)) {
        return [reader](const json& body) {
            std::int64_t out = kFallback;
            reader(body, "n", out);
            return out;
        };
    };
    const Reader readers[] = {
        {"field", field(static_cast<void (*)(const json&, const char*, std::int64_t&)>(read_json_field))},
        {"int or flag", field(read_json_int_or_flag)},
        {"int or null", field(read_json_int_or_null)},
        {"body id", [](const json& body) { return json_body_id(body, "n"); }},
    };
    // The last member is 2^63, one more than INT64_MAX: it fits an unsigned JSON number but not
    // the signed result.
    const json members[] = {json::object(),     json{{"n", nullptr}}, json{{"n", true}},
                            json{{"n", 12}},    json{{"n", -12.7}},   json{{"n", "12"}},
                            json{{"n", 1e30}},  json{{"n", 9223372036854775808u}}};
    const Outcome out_of_range = refused("数值超出范围: n");
    // Per reader, in the order of `members`: absent, null, true, 12, -12.7, "12", 1e30, 2^63.
    const Outcome expected[][8] = {
        {is(kFallback), kTypeError, kTypeError, is(12), is(-12), kTypeError, out_of_range, out_of_range},
        {is(kFallback), kTypeError, is(1), is(12), is(-12), kTypeError, out_of_range, out_of_range},
        {is(kFallback), is(-1), kTypeError, is(12), is(-12), kTypeError, out_of_range, out_of_range},
        {is(0), kInvalidArgument, kInvalidArgument, is(12), is(-12), kInvalidArgument, kInvalidArgument,
         kInvalidArgument},
    };
    for (std::size_t r = 0; r < std::size(readers); ++r) {
        for (std::size_t m = 0; m < std::size(members); ++m) {
            EXPECT_EQ(outcome_of([&] { return readers[r].read(members[m]); }), expected[r][m])
                << readers[r].name << " " << members[m].dump();
        }
    }
    EXPECT_EQ(outcome_of([] { return json_body_id(json::array(), "n"); }), kInvalidArgument);
}

TEST(BodyIntReaders, MoneyKeysStayWithinTheMoneyCeiling) {
    std::int64_t out = 0;
    EXPECT_EQ(outcome_of([&] {
                  // INT64_MAX fits the result type, so this refusal comes from the lower ceiling
                  // that applies to this key and carries its own message.
                  read_json_field(json{{"price_cents", INT64_MAX}}, "price_cents", out);
                  return out;
              }),
              refused("金额超出范围"));
}

TEST(BodyIntReaders, IdListsKeepIntegersAndLeadingNumbersAndSkipTheRest) {
    // Kept are 1, the leading 12 of "12abc" and the -3 after a space. Text without digits, a
    // fraction, numbers beyond the signed range and null are dropped without failing the request.
    const json body = {{"ids", json::array({1, "12abc", " -3", "abc", 1.5, kTooLarge, 18446744073709551615u, nullptr})}};
    EXPECT_EQ(json_id_list(body, "ids"), (std::vector<std::int64_t>{1, 12, -3}));
    EXPECT_TRUE(json_id_list(json{{"ids", "1,2"}}, "ids").empty());
    EXPECT_TRUE(json_id_list(json::object(), "ids").empty());
}

TEST(BodyIntReaders, SettingsIntsAreClampedToIntAndBooleansRefused) {
    EXPECT_EQ(json_int_clamped(json(30)), 30);
    EXPECT_EQ(json_int_clamped(json(30.9)), 30);
    EXPECT_EQ(json_int_clamped(json(1e30)), INT_MAX);
    EXPECT_EQ(json_int_clamped(json(-1e30)), INT_MIN);
    EXPECT_EQ(json_int_clamped(json(9223372036854775807)), INT_MAX);
    // Read as a signed number this would be -1; the clamp has to look at the unsigned value to
    // reach INT_MAX.
    EXPECT_EQ(json_int_clamped(json(18446744073709551615u)), INT_MAX);
    EXPECT_THROW(json_int_clamped(json(true)), json::type_error);
    EXPECT_THROW(json_int_clamped(json("30")), json::type_error);
}

TEST(RequestVersion, TheQueryFirstThenANumberInTheBody) {
    // Both places hold a version, so the 7 shows that the query wins, and also that its trailing
    // text is ignored.
    httplib::Request req = with_param("7x", "version");
    req.body = R"({"version":9})";
    EXPECT_EQ(request_version(req), 7);
    req.params.clear();
    EXPECT_EQ(request_version(req), 9);
    // A missing, unreadable or non-object body, or a version given as text, counts as no version
    // and gives -1 without an exception.
    for (const char* body : {"", "not json", "[]", R"({"version":"9"})"}) {
        req.body = body;
        EXPECT_EQ(request_version(req), -1) << body;
    }
    // A query value without digits throws instead of falling through to the body.
    EXPECT_THROW(request_version(with_param("abc", "version")), std::invalid_argument);
}

// The warranty record: reading each member from JSON, its JSON and text forms.
#include "core/activation_data.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace moltiva {
namespace {

// One row of the reading table: `name` becomes part of the test's name, `json` is parsed as it
// stands, and `expected` decides which of the two checks runs.
struct ReadCase {
    const char *name;
    const char *json;
    std::optional<ActivationData> expected; // no value: reading fails with TypeError
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase; without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ActivationDataRead : public ::testing::TestWithParam<ReadCase> {};

// Parsing happens outside the checks, so the text in each row must be valid JSON; a row without an
// expected value then shows that fromJson, not the parser, refuses it.
TEST_P(ActivationDataRead, FollowsEachMembersRule)
{
    const auto &c = GetParam();
    const auto json = nlohmann::json::parse(c.json);
    if (c.expected) {
        EXPECT_EQ(ActivationData::fromJson(json), *c.expected);
    } else {
        EXPECT_THROW(ActivationData::fromJson(json), TypeError);
    }
}

// The two ends of the 64-bit range. They are named constants because -9223372036854775808 cannot
// be written as one literal in C++: the minus applies to 9223372036854775808, which is already too
// large for the signed type.
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();

// Each row is a separate test, named by the lambda at the end, so row names must be unique and
// hold just letters, digits and underscores. Some rows look alike but differ in the parsed type:
// 5.0 and 1.7e12 become floating-point numbers and are refused although their values are whole,
// and 9223372036854775808 is parsed as an unsigned integer, one above the signed maximum. For
// "active" the number's value counts instead, so 1.0 is true, while the boolean true and the text
// "1" are not.
INSTANTIATE_TEST_SUITE_P(
    Members, ActivationDataRead,
    ::testing::Values(
        // firstActivation: a JSON integer within 64 signed bits, required.
        ReadCase{"only_first", R"({"firstActivation": 5})", ActivationData(5, false, false)},
        ReadCase{"first_negative", R"({"firstActivation": -12})",
                 ActivationData(-12, false, false)},
        ReadCase{"first_max", R"({"firstActivation": 9223372036854775807})",
                 ActivationData(maxInt, false, false)},
        ReadCase{"first_min", R"({"firstActivation": -9223372036854775808})",
                 ActivationData(minInt, false, false)},
        ReadCase{"first_above_max", R"({"firstActivation": 9223372036854775808})", std::nullopt},
        ReadCase{"first_exponent", R"({"firstActivation": 1.7e12})", std::nullopt},
        ReadCase{"first_fraction", R"({"firstActivation": 5.0})", std::nullopt},
        ReadCase{"first_missing", R"({"active": 1})", std::nullopt},
        ReadCase{"first_null", R"({"firstActivation": null})", std::nullopt},
        ReadCase{"first_text", R"({"firstActivation": "5"})", std::nullopt},
        ReadCase{"first_bool", R"({"firstActivation": true})", std::nullopt},
        // active: true exactly when the value equals the number 1; never fails.
        ReadCase{"active_one", R"({"firstActivation": 5, "active": 1})",
                 ActivationData(5, true, false)},
        ReadCase{"active_one_point_zero", R"({"firstActivation": 5, "active": 1.0})",
                 ActivationData(5, true, false)},
        ReadCase{"active_true", R"({"firstActivation": 5, "active": true})",
                 ActivationData(5, false, false)},
        ReadCase{"active_text_one", R"({"firstActivation": 5, "active": "1"})",
                 ActivationData(5, false, false)},
        ReadCase{"active_zero", R"({"firstActivation": 5, "active": 0})",
                 ActivationData(5, false, false)},
        ReadCase{"active_two", R"({"firstActivation": 5, "active": 2})",
                 ActivationData(5, false, false)},
        ReadCase{"active_null", R"({"firstActivation": 5, "active": null})",
                 ActivationData(5, false, false)},
        ReadCase{"active_array", R"({"firstActivation": 5, "active": [1]})",
                 ActivationData(5, false, false)},
        // brand and serial: text or null.
        ReadCase{"brand_empty", R"({"firstActivation": 5, "brand": ""})",
                 ActivationData(5, false, false, "")},
        ReadCase{"brand_and_serial", R"({"firstActivation": 5, "brand": "Acme", "serial": "X1"})",
                 ActivationData(5, false, false, "Acme", "X1")},
        ReadCase{"brand_null", R"({"firstActivation": 5, "brand": null, "serial": null})",
                 ActivationData(5, false, false)},
        ReadCase{"brand_number", R"({"firstActivation": 5, "brand": 3})", std::nullopt},
        ReadCase{"serial_bool", R"({"firstActivation": 5, "serial": false})", std::nullopt},
        ReadCase{"serial_object", R"({"firstActivation": 5, "serial": {}})", std::nullopt},
        // expiration: integer or null.
        ReadCase{"expiration", R"({"firstActivation": 5, "expiration": 1743379200000})",
                 ActivationData(5, false, false, std::nullopt, std::nullopt, 1743379200000)},
        ReadCase{"expiration_null", R"({"firstActivation": 5, "expiration": null})",
                 ActivationData(5, false, false)},
        ReadCase{"expiration_fraction", R"({"firstActivation": 5, "expiration": 1.5})",
                 std::nullopt},
        ReadCase{"expiration_text", R"({"firstActivation": 5, "expiration": "1"})", std::nullopt},
        // expired: boolean; missing or null is false.
        ReadCase{"expired_true", R"({"firstActivation": 5, "expired": true})",
                 ActivationData(5, false, true)},
        ReadCase{"expired_null", R"({"firstActivation": 5, "expired": null})",
                 ActivationData(5, false, false)},
        ReadCase{"expired_text", R"({"firstActivation": 5, "expired": "false"})", std::nullopt},
        ReadCase{"expired_number", R"({"firstActivation": 5, "expired": 0})", std::nullopt},
        // Everything at once, and unknown members ignored.
        ReadCase{
            "full",
            R"({"firstActivation": 7, "active": 1, "brand": "Acmè", "serial": "S", "expiration": 9, "expired": true, "other": [1]})",
            ActivationData(7, true, true, "Acmè", "S", 9)}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

// Each text is valid JSON, so the TypeError comes from fromJson finding an array, null, a number
// or a string at the top level. The text is streamed into the message to tell which one failed.
TEST(ActivationData, ReadingRejectsNonObjects)
{
    for (const char *text : {"[]", "null", "5", "\"x\""}) {
        EXPECT_THROW(ActivationData::fromJson(nlohmann::json::parse(text)), TypeError) << text;
    }
}

// Comparing the dumped text, not the JSON value, pins the order as well: nlohmann::json sorts an
// object's keys by default, which would put "active" first.
TEST(ActivationData, JsonFormHasExactlyTwoMembersInOrder)
{
    // Every optional member is set here, so one leaking into the output would show. `active` is
    // written as a boolean, whereas fromJson takes the number 1 as true; the two forms are not
    // inverses of each other.
    const ActivationData full(-3, true, true, "Acme", "X1", 99);
    EXPECT_EQ(full.toJson().dump(), R"({"firstActivation":-3,"active":true})");
    EXPECT_EQ(ActivationData(5, false, false).toJson().dump(),
              R"({"firstActivation":5,"active":false})");
}

// The text form is compared to the letter, so changing its spacing or punctuation breaks this
// test.
TEST(ActivationData, TextForm)
{
    EXPECT_EQ(ActivationData(5, false, false).toString(),
              "ActivationData{firstActivation: 5, active: false}");
    // Brand, serial, expiration and the expired flag are set, yet none of them may appear in the
    // text.
    EXPECT_EQ(ActivationData(-1700000000000, true, true, "b", "s", 1).toString(),
              "ActivationData{firstActivation: -1700000000000, active: true}");
}

// Sets both members that have setters here and compares the whole record, so a setter that
// disturbed a neighbour would be caught.
TEST(ActivationData, OnlyFirstActivationAndActiveChange)
{
    // Starts with values that differ from the later ones, 1 against 10 and false against true, so
    // a setter that did nothing would fail the comparison.
    ActivationData record(1, false, true, "b", std::nullopt, 4);
    record.setFirstActivation(10);
    record.setActive(true);
    EXPECT_EQ(record, ActivationData(10, true, true, "b", std::nullopt, 4));
}

} // namespace
} // namespace moltiva

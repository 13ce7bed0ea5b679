// Reading a status reply: records, failures, the status and the nesting bound.
#include "core/status_reply.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "nested_json.h"

namespace moltiva {
namespace {

TEST(StatusReply, EmptyTextHoldsNoRecordAndJsonIsReadAsARecord)
{
    EXPECT_EQ(recordFromBodyText(""), std::nullopt);
    EXPECT_EQ(recordFromBodyText(R"({"firstActivation": 5, "active": 1})"),
              ActivationData(5, true, false));
}

// Whatever keeps a text from giving a record fails as the store's failure, never as a
// programming error, and says why.
TEST(StatusReply, EveryTextThatGivesNoRecordIsAGeneralFailure)
{
    const struct {
        const char *text;
        const char *reason;
    } cases[] = {
        {" ", "FormatException: "},
        {"<html>oops</html>", "FormatException: "},
        {"{", "FormatException: "},
        {R"({"firstActivation": 5} x)", "FormatException: "},
        {R"({"firstActivation": 1e400})", "FormatException: "},
        {"[]", "ActivationData: expected a JSON object, got array"},
        {"null", "ActivationData: expected a JSON object, got null"},
        {"5", "ActivationData: expected a JSON object, got number"},
        {R"({"code":"rest_no_route","data":{"status":404}})",
         R"(ActivationData: "firstActivation" is missing)"},
        {R"({"firstActivation": "5"})",
         R"(ActivationData: "firstActivation" must be an integer, got string)"},
        {R"({"firstActivation": 5, "expired": "false"})",
         R"(ActivationData: "expired" must be a boolean or null, got string)"},
    };
    for (const auto &c : cases) {
        try {
            (void)recordFromBodyText(c.text);
            ADD_FAILURE() << c.text << " gave a record";
        } catch (const GeneralFailure &e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0U) << c.text << ": " << e.what();
        }
    }
}

// A valid record counts whatever the status; an empty body stands for no record only when
// the store says it succeeded.
TEST(StatusReply, AnErrorStatusGivesARecordOnlyWithOne)
{
    const std::string record = R"({"firstActivation": 5, "active": 1})";
    const ActivationData active(5, true, false);
    const struct {
        int status;
        std::string text;
        std::optional<ActivationData> expected; // no value: none, and no failure
        bool fails;
    } cases[] = {
        {200, "", std::nullopt, false},
        {204, "", std::nullopt, false},
        {299, "", std::nullopt, false},
        {200, record, active, false},
        {404, record, active, false},
        {500, record, active, false},
        {500, "", std::nullopt, true},
        {199, "", std::nullopt, true},
        {300, "", std::nullopt, true},
        {403, "", std::nullopt, true},
        {429, "", std::nullopt, true},
        {404, R"({"code":"rest_no_route"})", std::nullopt, true},
        {200, R"({"error":"database"})", std::nullopt, true},
        {502, "<html>Bad Gateway</html>", std::nullopt, true},
    };
    for (const auto &c : cases) {
        const std::string name = std::to_string(c.status) + " " + c.text;
        if (c.fails) {
            EXPECT_THROW((void)recordFromReply(c.status, c.text), GeneralFailure) << name;
        } else {
            EXPECT_EQ(recordFromReply(c.status, c.text), c.expected) << name;
        }
    }
    try {
        (void)recordFromReply(500, "");
    } catch (const GeneralFailure &e) {
        EXPECT_EQ(std::string(e.what()), "Status 500 without a record");
    }
}

// Deeper nesting than a reply could need is refused while parsing, before it takes memory.
TEST(StatusReply, NestingHasABound)
{
    const std::size_t inside = maxReplyNesting - 1; // the reply's object is one level
    for (const std::string &deepest :
         {R"({"firstActivation": 5, "other": )" + nestedArrays(inside) + "}",
          R"({"firstActivation": 5, "other": )" + nestedObjects(inside) + "}"}) {
        EXPECT_EQ(recordFromBodyText(deepest), ActivationData(5, false, false));
    }
    EXPECT_THROW((void)recordFromBodyText(nestedArrays(maxReplyNesting)), GeneralFailure);
    for (const std::size_t depth : {inside + 1, std::size_t{500'000}}) {
        for (const std::string &tooDeep :
             {R"({"firstActivation": 5, "other": )" + nestedArrays(depth) + "}",
              R"({"firstActivation": 5, "other": )" + nestedObjects(depth) + "}",
              nestedArrays(depth + 1), std::string(depth + 1, '[')}) {
            EXPECT_THROW((void)recordFromBodyText(tooDeep), GeneralFailure) << depth;
        }
    }
}

} // namespace
} // namespace moltiva

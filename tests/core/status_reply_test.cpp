#include "core/status_reply.h"

#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"

namespace moltiva {
namespace {

std::string nestedArrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(StatusReply, EmptyTextHoldsNoRecordAndJsonIsReadAsARecord)
{
    EXPECT_EQ(recordFromBodyText(""), std::nullopt);
    EXPECT_EQ(recordFromBodyText(R"({"firstActivation": 5, "active": 1})"),
              ActivationData(5, true, false));
}

TEST(StatusReply, SyntaxAndNumberRangeAreGeneralFailuresOtherValuesTypeErrors)
{
    for (const char *text : {" ", "<html>oops</html>", "{", R"({"firstActivation": 5} x)",
                             R"({"firstActivation": 1e400})"}) {
        EXPECT_THROW((void)recordFromBodyText(text), GeneralFailure) << text;
    }
    for (const char *text : {"[]", "null", "5", R"({"firstActivation": "5"})"}) {
        EXPECT_THROW((void)recordFromBodyText(text), TypeError) << text;
    }
}

// A body within the size limit can nest hundreds of thousands of levels deep; nothing on the
// way recurses, so depth costs memory, which the body limit bounds, and never the stack.
TEST(StatusReply, DeepNestingIsSafe)
{
    constexpr std::size_t depth = 100'000;
    EXPECT_THROW((void)recordFromBodyText(nestedArrays(depth)), TypeError);
    EXPECT_THROW((void)recordFromBodyText(std::string(depth, '[')), GeneralFailure);
    EXPECT_EQ(recordFromBodyText(R"({"firstActivation": 5, "other": )" + nestedArrays(depth) + "}"),
              ActivationData(5, false, false));
    EXPECT_THROW(
        (void)recordFromBodyText(R"({"firstActivation": 5, "brand": )" + nestedArrays(depth) + "}"),
        TypeError);
}

} // namespace
} // namespace moltiva

// Reading a status reply's body text: records, failures and the nesting bound.
#include "core/status_reply.h"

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

// Deeper nesting than a reply could need is refused while parsing, before it takes memory.
TEST(StatusReply, NestingHasABound)
{
    const std::size_t inside = maxReplyNesting - 1; // the reply's object is one level
    for (const std::string &deepest :
         {R"({"firstActivation": 5, "other": )" + nestedArrays(inside) + "}",
          R"({"firstActivation": 5, "other": )" + nestedObjects(inside) + "}"}) {
        EXPECT_EQ(recordFromBodyText(deepest), ActivationData(5, false, false));
    }
    EXPECT_THROW((void)recordFromBodyText(nestedArrays(maxReplyNesting)), TypeError);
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

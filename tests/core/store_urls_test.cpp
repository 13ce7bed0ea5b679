// The store's addresses and the identifier's encoding in them.
#include "core/store_urls.h"

#include <gtest/gtest.h>

namespace moltiva {
namespace {

// Letters, digits and "-._~" stay; each other byte becomes "%" and two capital hex digits.
// Encoding works on UTF-8 bytes, so "é" gives two groups, "%C3%A9". A space becomes "%20", and "+"
// must be encoded because form decoding reads it as a space.
TEST(StoreUrls, IdentifierIsOneEncodedQueryValue)
{
    const struct {
        const char *identifier;
        const char *encoded;
    } cases[] = {
        {"", ""},
        {"3f2a9c0d41b74e8e9d1c5b6a7e8f9012", "3f2a9c0d41b74e8e9d1c5b6a7e8f9012"},
        {"Unknown mac address", "Unknown%20mac%20address"},
        {"a&b=c#d+e", "a%26b%3Dc%23d%2Be"},
        {"A-Z.a_z~09", "A-Z.a_z~09"},
        {"ERRORE/?%", "ERRORE%2F%3F%25"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf%C3%A9%20%E2%82%AC"},
        {"\n\t\"\\", "%0A%09%22%5C"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(percentEncodeQueryValue(c.identifier), c.encoded) << c.identifier;
    }
}

TEST(StoreUrls, EndpointsAndPages)
{
    const std::string base = "https://store.example";
    // The identifier is passed raw and encoded inside; encoding it beforehand would turn "%20"
    // into "%2520".
    EXPECT_EQ(statusGetUrl(base, "a b"), "https://store.example/wp-json/devices/v1/get?mac=a%20b");
    EXPECT_EQ(statusResetUrl(base, "x&y"),
              "https://store.example/wp-json/devices/v1/reset?mac=x%26y");
    EXPECT_EQ(registrationPageUrl(base, "id"), "https://store.example/attiva-garanzia/?mac=id");
    // An empty identifier keeps the parameter with an empty value.
    EXPECT_EQ(ticketPageUrl(base, ""), "https://store.example/ticket/?mac=");
    EXPECT_EQ(privacyPolicyPageUrl(base), "https://store.example/privacy-e-cookie-policy/");
}

} // namespace
} // namespace moltiva

// The preference file's format: exact bytes written, what reads back, what fails.
#include "core/preference_file.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "nested_json.h"

namespace moltiva {
namespace {

// Checks both directions between a PreferenceMap and its file: encodePreferences writes one
// compact JSON object and decodePreferences reads it back. Callers use bare keys, which stand in
// the file behind the prefix "moltiva.". Members keep their order, and those the program does not
// know survive a rewrite. Empty input or JSON that is not an object gives an empty map, while
// broken text and objects nested too deep throw GeneralFailure.
TEST(PreferenceFile, EncodesExactBytes)
{
    const struct {
        const char *key;
        // The type decides the form in the file: a string is quoted, a std::int64_t is a bare
        // number and a bool is true or false.
        PreferenceValue value;
        const char *bytes;
    } cases[] = {
        {"mac", std::string("plain"), R"({"moltiva.mac":"plain"})"},
        {"mac", std::string("q\"b\\s/"), R"({"moltiva.mac":"q\"b\\s/"})"},
        {"mac", std::string("\b\f\n\r\t"), R"({"moltiva.mac":"\b\f\n\r\t"})"},
        {"mac", std::string("\x01\x1f\x7f", 3), "{\"moltiva.mac\":\"\\u0001\\u001f\x7f\"}"},
        {"mac", std::string("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"),
         "{\"moltiva.mac\":\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"}"},
        {"firstActivation", std::int64_t{-1700000000123},
         R"({"moltiva.firstActivation":-1700000000123})"},
        {"n", std::numeric_limits<std::int64_t>::min(), R"({"moltiva.n":-9223372036854775808})"},
        {"active", true, R"({"moltiva.active":true})"},
        {"active", false, R"({"moltiva.active":false})"},
        {"a\"b", std::string(""), R"({"moltiva.a\"b":""})"},
    };
    for (const auto &c : cases) {
        PreferenceMap map;
        map.set(c.key, c.value);
        const std::string bytes = encodePreferences(map);
        EXPECT_EQ(bytes, c.bytes);
        // Each row goes back through the decoder, which has to undo the prefix and the escapes to
        // give an equal map.
        EXPECT_EQ(decodePreferences(bytes), map) << c.bytes;
    }
    EXPECT_EQ(encodePreferences(PreferenceMap{}), "{}");

    // Bytes that are not UTF-8 cannot fail a save: they become U+FFFD.
    PreferenceMap broken;
    // The replacement changes the text, so this value would not read back equal and cannot be a
    // row of the table above.
    broken.set("mac", std::string("a\xFF"));
    EXPECT_EQ(encodePreferences(broken), "{\"moltiva.mac\":\"a\xEF\xBF\xBD\"}");
}

TEST(PreferenceFile, KeepsOrderWhenReplacingAndAfterClear)
{
    PreferenceMap map;
    map.set("mac", std::string("m"));
    map.set("firstActivation", std::int64_t{5});
    map.set("active", false);
    // Setting a key again replaces its value in place, even with another type: mac stays first,
    // and firstActivation turns from 5 into true.
    map.set("mac", std::string("n"));
    map.set("firstActivation", true);
    EXPECT_EQ(encodePreferences(map),
              R"({"moltiva.mac":"n","moltiva.firstActivation":true,"moltiva.active":false})");
    // Clearing forgets the old positions too, so active, now set first, is written first.
    map.clear();
    EXPECT_FALSE(map.contains("mac"));
    map.set("active", true);
    map.set("mac", std::string("m"));
    EXPECT_EQ(encodePreferences(map), R"({"moltiva.active":true,"moltiva.mac":"m"})");
}

TEST(PreferenceFile, TypedReadsOfAnotherKindAreTypeErrors)
{
    const PreferenceMap map = decodePreferences(
        R"({"moltiva.s":"x","moltiva.i":7,"moltiva.b":true,"moltiva.z":null,"moltiva.f":1.0})");
    EXPECT_EQ(map.getString("s"), "x");
    EXPECT_EQ(map.getInt("i"), 7);
    EXPECT_EQ(map.getBool("b"), true);
    // Only an absent key gives nullopt. A value of another kind throws TypeError, so a caller
    // cannot mistake it for a missing one.
    EXPECT_EQ(map.getString("absent"), std::nullopt);
    EXPECT_THROW((void)map.getInt("s"), TypeError);
    EXPECT_THROW((void)map.getString("i"), TypeError);
    EXPECT_THROW((void)map.getBool("i"), TypeError);
    // A null member counts as present: contains is true, and a typed read throws instead of giving
    // nullopt.
    EXPECT_TRUE(map.contains("z"));
    EXPECT_THROW((void)map.getString("z"), TypeError);
    // The value 1.0 is whole but written with a fraction, and it is not taken as an integer.
    EXPECT_THROW((void)map.getInt("f"), TypeError);
}

// Members the program never writes are kept and written back as they were, in their places;
// a member without the prefix is reached by no key.
TEST(PreferenceFile, ForeignMembersRoundTripUntouched)
{
    const std::string file =
        R"({"short":1,"moltiva.mac":"m","abcdefghmac":"x","moltiva.z":null,"moltiva.f":1.5,)"
        R"("moltiva.a":[1,"x"],"moltiva.o":{"k":true},"moltiva.big":9223372036854775808})";
    PreferenceMap map = decodePreferences(file);
    EXPECT_EQ(encodePreferences(map), file);
    // "abcdefghmac" also has eight characters before "mac", as many as "moltiva." has. The prefix
    // itself must therefore be compared, not just its length cut off, or "x" could be found here.
    EXPECT_EQ(map.getString("mac"), "m");
    EXPECT_FALSE(map.contains("short"));
    EXPECT_FALSE(map.contains(""));
    EXPECT_FALSE(map.contains("ac"));
    // One more than the largest std::int64_t: the member is kept for writing but cannot be read as
    // an integer.
    EXPECT_THROW((void)map.getInt("big"), TypeError);

    // A foreign member can be replaced through its key. The 3 takes the place of the null, and the
    // members around it keep their bytes.
    map.set("z", std::int64_t{3});
    EXPECT_EQ(encodePreferences(map),
              R"({"short":1,"moltiva.mac":"m","abcdefghmac":"x","moltiva.z":3,"moltiva.f":1.5,)"
              R"("moltiva.a":[1,"x"],"moltiva.o":{"k":true},"moltiva.big":9223372036854775808})");
}

TEST(PreferenceFile, DecodesToEmptyOrFails)
{
    const struct {
        std::string bytes;
        // Empty input and a lone byte order mark open an empty map, but blanks alone fail, being
        // JSON text without a value.
        bool fails;
    } cases[] = {
        {"", false},
        {"[]", false},
        {"5", false},
        {"\"text\"", false},
        {"null", false},
        {" true ", false},
        {"\xEF\xBB\xBF", false},
        {"{", true},
        {R"({"moltiva.mac":"abc")", true},
        {R"({"moltiva.mac":"abc",})", true},
        {"   ", true},
        {"{}x", true},
        {"\xFF", true},
        {"{\"moltiva.mac\":\"\xC3\x28\"}", true},         // broken sequence
        {"{\"moltiva.mac\":\"\xC0\xAF\"}", true},         // overlong
        {"{\"moltiva.mac\":\"\xED\xA0\x80\"}", true},     // surrogate
        {"{\"moltiva.mac\":\"\xF4\x90\x80\x80\"}", true}, // above U+10FFFF
        {"{\"moltiva.mac\":\"\xE2\x82\"}", true},         // truncated sequence
        {R"({"moltiva.f":1e400})", true},                 // beyond a double
        {R"({"moltiva.f":-1e400})", true},
    };
    for (const auto &c : cases) {
        if (c.fails) {
            EXPECT_THROW((void)decodePreferences(c.bytes), GeneralFailure) << c.bytes;
        } else {
            EXPECT_TRUE(decodePreferences(c.bytes).members().empty()) << c.bytes;
        }
    }
}

TEST(PreferenceFile, ReadsObjectsWithAndWithoutByteOrderMark)
{
    // The byte order mark is accepted but not written back, so both rounds expect the same output.
    for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
        const PreferenceMap map = decodePreferences(
            prefix + "{ \"moltiva.mac\" : \"a\\u00e9\\n\" ,\"moltiva.firstActivation\":"
                     "9223372036854775807,\"moltiva.active\":false}");
        EXPECT_EQ(map.getString("mac"), "a\xC3\xA9\n");
        // A double cannot hold this value exactly, so the number has to stay an integer all the
        // way.
        EXPECT_EQ(map.getInt("firstActivation"), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(map.getBool("active"), false);
        EXPECT_EQ(encodePreferences(map),
                  "{\"moltiva.mac\":\"a\xC3\xA9\\n\",\"moltiva.firstActivation\":"
                  "9223372036854775807,\"moltiva.active\":false}");
    }
}

// A file nesting deeper than the program could ever have written is refused like a syntax
// error, before anything copies, compares or writes its values recursively.
TEST(PreferenceFile, NestingInsideTheObjectHasABound)
{
    const std::size_t inside = maxPreferenceNesting - 1; // the file's object is one level
    for (const std::string &deepest : {R"({"moltiva.a":)" + nestedArrays(inside) + "}",
                                       R"({"moltiva.o":)" + nestedObjects(inside) + "}"}) {
        const PreferenceMap map = decodePreferences(deepest);
        EXPECT_EQ(encodePreferences(map), deepest);
        EXPECT_EQ(decodePreferences(encodePreferences(map)), map);
    }
    // The first depth is one level past the bound. The second is deep enough that recursing once
    // per level could exhaust the stack.
    for (const std::size_t depth : {inside + 1, std::size_t{100'000}}) {
        EXPECT_THROW((void)decodePreferences(R"({"moltiva.a":)" + nestedArrays(depth) + "}"),
                     GeneralFailure)
            << depth;
        EXPECT_THROW((void)decodePreferences(R"({"moltiva.o":)" + nestedObjects(depth) + "}"),
                     GeneralFailure)
            << depth;
    }
    // A file whose value is not an object opens an empty store however deep it nests.
    EXPECT_TRUE(decodePreferences(nestedArrays(100'000)).members().empty());
}

} // namespace
} // namespace moltiva

// Form encoding of the request fields, and the service's reading of them.
#include "payload/encoding/Form.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <malloc.h>
#include <ostream>

namespace ovrano {

namespace {

TEST(UrlEncode, KeepsUnreservedAndEscapesTheRestInUpperCase) {
    const struct {
        // A std::string rather than a char pointer, so that an input may hold a zero byte: the
        // case built with length 3 would otherwise end after its first letter.
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {" ", "+"},
        {"a b", "a+b"},
        {"+", "%2B"},
        {"%", "%25"},
        {"/=&?#", "%2F%3D%26%3F%23"},
        {"\xE9", "%E9"},
        {"\xAB", "%AB"},
        {"\xFF\x80\x7F", "%FF%80%7F"},
        {std::string("a\0b", 3), "a%00b"},
        {"\t\r\n", "%09%0D%0A"},
        {"@[`{", "%40%5B%60%7B"}, // the neighbours of the letter ranges
        {"/:", "%2F%3A"},         // the neighbours of the digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.out;
    }
}

TEST(UrlEncode, EveryByteHasItsOwnMapping) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    const std::string encoded = UrlEncode(all);
    // Cursor into the encoded text. Kept bytes and the space move it by one and the others by
    // three, so a mapping of the wrong width shows from that byte on.
    std::size_t pos = 0;
    for (int c = 0; c < 256; ++c) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            EXPECT_EQ(encoded[pos], c);
            pos += 1;
        } else if (c == ' ') {
            EXPECT_EQ(encoded[pos], '+');
            pos += 1;
        } else {
            char expected[4];
            std::snprintf(expected, sizeof expected, "%%%02X", c);
            EXPECT_EQ(encoded.substr(pos, 3), expected);
            pos += 3;
        }
    }
    // Nothing may follow the last mapping. In the C locale 66 bytes are kept, the space takes one
    // character and the other 189 take three each, 634 in all.
    EXPECT_EQ(pos, encoded.size());
}

TEST(FormFields, SplitsWithoutDecoding) {
    const std::string text = "app_id=a%2Bb&app_key=k=v&img=&flag&app_id=second";
    const FormFields fields(text);
    EXPECT_EQ(fields.Raw("app_id"), "a%2Bb") << "first of two";
    EXPECT_EQ(fields.Raw("app_key"), "k=v");
    // An empty value and a name without an equals sign both read as present but empty, which is
    // distinct from the absent names below.
    EXPECT_EQ(fields.Raw("img"), "");
    EXPECT_EQ(fields.Raw("flag"), "");
    EXPECT_FALSE(fields.Raw("face_id1"));
    EXPECT_FALSE(fields.Raw("APP_ID"));
}

TEST(FormFields, EmptyText) {
    const FormFields fields("");
    // Empty text holds no field at all, not one field with an empty name.
    EXPECT_FALSE(fields.Raw(""));
    EXPECT_FALSE(fields.Raw("img"));
}

// A request body is read before its credentials are checked: its fields must not cost memory of their
// own, or a body of empty fields would take some 32 times its size.
TEST(FormFields, ManyEmptyFieldsTakeNoMemory) {
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        // glibc counts the blocks in its arenas apart from those it maps directly. A big table
        // could land in either, so both are added.
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    const std::string text = std::string(1 << 20, '&') + "app_id=a&img=x";
    const long long before = heapInUse();
    const FormFields fields(text);
    const auto image = fields.Raw("img");
    const auto key = fields.Raw("app_key");
    // Taken while the fields are still alive, and before the checks, whose own allocations would
    // be counted too.
    const long long held = heapInUse() - before;
    EXPECT_EQ(image, "x");
    EXPECT_FALSE(key);
    // With 1,048,576 empty fields ahead of the real ones, even one byte for each would pass this
    // limit 256 times over.
    EXPECT_LT(held, 4096);
}

struct DecodeCase {
    const char* encoded;
    // nullopt means that decoding is refused, which is not the same as decoding to an empty
    // string.
    std::optional<std::string> decoded;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '"' << c.encoded << '"';
}

class FormDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(FormDecoding, DecodesOrRefuses) {
    EXPECT_EQ(FormDecode(GetParam().encoded), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(FormFields, FormDecoding,
                         testing::Values(DecodeCase{"", ""}, DecodeCase{"abc", "abc"},
                                         DecodeCase{"%2B%2f%3D", "+/="}, DecodeCase{"a+b", "a b"},
                                         DecodeCase{"%00", std::string(1, '\0')},
                                         DecodeCase{"%", std::nullopt}, DecodeCase{"ab%2", std::nullopt},
                                         DecodeCase{"%G0", std::nullopt}, DecodeCase{"%0G", std::nullopt}));

} // namespace

} // namespace ovrano

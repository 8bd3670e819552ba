// Base64 in both directions, form encoding, and the fused writer that the payload uses.
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/encoding/FormBase64.h"

#include <gtest/gtest.h>
#include <random>

namespace ovrano {

namespace {

// Lets the vectors be written as strings; the explicit size means that bytes after a zero would
// still be encoded.
std::string B64(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        static_cast<std::uint32_t>(bytes.size()));
}

// Holds one input and what each stage makes of it: Base64 first, then the form escapes on top.
struct Vector {
    std::string bytes;
    std::string base64;
    std::string payload;
};

// RFC 4648 section 10, and the two characters that need escaping.
const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg%3D%3D"},
    {"fo", "Zm8=", "Zm8%3D"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg%3D%3D"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE%3D"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xFB\xFF", "+/8=", "%2B%2F8%3D"},
    {"\xFB\xEF\xBE", "++++", "%2B%2B%2B%2B"},
    {"\xFF\xFF\xFF", "////", "%2F%2F%2F%2F"},
};

TEST(Base64Encode, MatchesTheRfcVectors) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(B64(v.bytes), v.base64) << v.payload;
        // Checks the two separate stages against the same literal as the fused writer below, so a
        // failure shows which route is off.
        EXPECT_EQ(UrlEncode(B64(v.bytes)), v.payload);
        EXPECT_EQ(FormBase64<char>(reinterpret_cast<const std::uint8_t*>(v.bytes.data()), v.bytes.size()),
                  v.payload);
    }
}

// Both widths of output must come back empty without touching the null pointer.
TEST(Base64Encode, ZeroCountDoesNotReadThePointer) {
    EXPECT_EQ(Base64Encode(nullptr, 0), "");
    EXPECT_EQ(FormBase64<wchar_t>(nullptr, 0), L"");
}

TEST(Base64Encode, LengthIsFourPerStartedGroupOfThree) {
    const std::uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    // Position n holds 4 * ceil(n / 3): 6 bytes give 8 characters and 7 give 12.
    const std::size_t expected[] = {0, 4, 4, 4, 8, 8, 8, 12};
    for (std::uint32_t n = 0; n <= 7; ++n) {
        EXPECT_EQ(Base64Encode(bytes, n).size(), expected[n]) << n;
    }
}

TEST(Base64Decode, InvertsEncodeAndTheVectors) {
    for (const auto& v : kVectors) {
        // The result is tested before use, since refused input yields no bytes at all; empty text
        // is valid and yields zero bytes.
        const auto bytes = Base64Decode(v.base64);
        ASSERT_TRUE(bytes) << v.base64;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), v.bytes);
    }
}

TEST(Base64Decode, RefusesAnythingButPaddedStandardBase64) {
    // Each text breaks one rule of strict decoding. "Zm9=" is subtle: '9' stands for 61, whose two
    // lowest bits would be dropped, while the accepted "Zm8=" uses 60, where they are zero.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zm9v=", "Zg==Zg==", "Z===", "====", "Zm-v", "Zm_v",
                             "Zm9v\n", " Zm9v", "Zh==", "Zm9=", "Zm8=Zm9v", "Zm\x80v"}) {
        EXPECT_FALSE(Base64Decode(text)) << text;
    }
}

// Spaces become '+', as in form data, and not "%20"; that is why a real '+' has to be escaped. The
// string with an embedded zero is built with an explicit length, as the literal alone would end at
// the zero.
TEST(UrlEncode, KeepsUnreservedAndEscapesTheRestInUpperCase) {
    const struct {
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
        // Prints the expected output because some inputs hold control characters or bytes that are
        // not valid text.
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.out;
    }
}

// Walks the encoded string with `pos`, moving on by one character for a kept byte or a space and
// by three for an escape, so one wrong width puts every later check out of step.
TEST(UrlEncode, EveryByteHasItsOwnMapping) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    const std::string encoded = UrlEncode(all);
    std::size_t pos = 0;
    for (int c = 0; c < 256; ++c) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            EXPECT_EQ(encoded[pos], c);
            pos += 1;
        } else if (c == ' ') {
            EXPECT_EQ(encoded[pos], '+');
            pos += 1;
        } else {
            // Room for '%', two hex digits and the terminating zero.
            char expected[4];
            std::snprintf(expected, sizeof expected, "%%%02X", c);
            EXPECT_EQ(encoded.substr(pos, 3), expected);
            pos += 3;
        }
    }
    // Nothing may follow the last mapping: 67 bytes take one character and 189 take three, 634 in
    // all.
    EXPECT_EQ(pos, encoded.size());
}

// The fused writer copies fixed widths internally; every length and content must still come out
// exactly as the two public functions give it, narrow and wide.
TEST(FormBase64, EqualsUrlEncodeOfBase64ForAnyInput) {
    // A fixed seed makes every run use the same bytes, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<std::uint8_t> bytes(3000);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    // Runs of 0xFF give long stretches of escapes, the widest output per byte.
    std::fill(bytes.begin() + 100, bytes.begin() + 200, 0xFF);
    // The short lengths go through every remainder modulo 3 several times; the long ones do so
    // after many full groups.
    for (std::size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 100, 101, 102, 1000, 2999, 3000}) {
        // Offset 100 starts on the 0xFF run and 150 in its middle, so longer inputs cross back
        // into random data. 100 bytes from offset 100 give 133 slashes, a 'w' and two '=', which
        // escape to 406 characters.
        for (std::size_t offset : {0, 100, 150}) {
            // Leaves out pairs that would read past the buffer, such as 2999 bytes from offset
            // 100.
            if (offset + n > bytes.size()) {
                continue;
            }
            const std::uint8_t* data = bytes.data() + offset;
            const std::string expected = UrlEncode(Base64Encode(data, static_cast<std::uint32_t>(n)));
            EXPECT_EQ(FormBase64<char>(data, n), expected) << n << " at " << offset;
            // Widening character by character is exact here because the encoded text is plain
            // ASCII.
            EXPECT_EQ(FormBase64<wchar_t>(data, n), std::wstring(expected.begin(), expected.end()))
                << n << " at " << offset;
        }
    }
}

} // namespace

} // namespace ovrano

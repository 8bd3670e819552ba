// Base64 in both directions; the vectors also pin the form-encoded payload built from them.
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/encoding/FormBase64.h"

#include <gtest/gtest.h>

namespace ovrano {

namespace {

// The cast is needed because the encoder takes unsigned bytes; passing the size along keeps any
// zero bytes inside the string.
std::string B64(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        static_cast<std::uint32_t>(bytes.size()));
}

// One input with its two successive encodings: `payload` is `base64` with '+', '/' and '='
// escaped.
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
        EXPECT_EQ(UrlEncode(B64(v.bytes)), v.payload);
        // The one-step writer must agree with the two-step route checked just above.
        EXPECT_EQ(FormBase64<char>(reinterpret_cast<const std::uint8_t*>(v.bytes.data()), v.bytes.size()),
                  v.payload);
    }
}

// A null pointer makes any read at count zero likely to crash instead of passing unnoticed.
TEST(Base64Encode, ZeroCountDoesNotReadThePointer) {
    EXPECT_EQ(Base64Encode(nullptr, 0), "");
    EXPECT_EQ(FormBase64<wchar_t>(nullptr, 0), L"");
}

TEST(Base64Encode, LengthIsFourPerStartedGroupOfThree) {
    const std::uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    // Indexed by the byte count: 3 bytes fill one group and give 4 characters, a fourth byte
    // starts another and gives 8.
    const std::size_t expected[] = {0, 4, 4, 4, 8, 8, 8, 12};
    for (std::uint32_t n = 0; n <= 7; ++n) {
        EXPECT_EQ(Base64Encode(bytes, n).size(), expected[n]) << n;
    }
}

TEST(Base64Decode, InvertsEncodeAndTheVectors) {
    for (const auto& v : kVectors) {
        const auto bytes = Base64Decode(v.base64);
        // Stops before an empty result is dereferenced. The empty vector must also succeed, with
        // no bytes, and not count as a failure.
        ASSERT_TRUE(bytes) << v.base64;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), v.bytes);
    }
}

TEST(Base64Decode, RefusesAnythingButPaddedStandardBase64) {
    // Covers missing, surplus and misplaced padding, the URL-safe alphabet, white space and a
    // non-ASCII byte. "Zh==" and "Zm9=" have the right shape but leave non-zero bits unused: 'h'
    // is 33, whose low four bits should be zero as in 'g', 32.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zm9v=", "Zg==Zg==", "Z===", "====", "Zm-v", "Zm_v",
                             "Zm9v\n", " Zm9v", "Zh==", "Zm9=", "Zm8=Zm9v", "Zm\x80v"}) {
        EXPECT_FALSE(Base64Decode(text)) << text;
    }
}

} // namespace

} // namespace ovrano

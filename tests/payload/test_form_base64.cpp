// The fused writer that the payload uses.
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/encoding/FormBase64.h"

#include <gtest/gtest.h>
#include <random>

namespace ovrano {

namespace {

// The fused writer copies fixed widths internally; every length and content must still come out
// exactly as the two public functions give it, narrow and wide.
TEST(FormBase64, EqualsUrlEncodeOfBase64ForAnyInput) {
    std::mt19937 random(12345);
    std::vector<std::uint8_t> bytes(3000);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    // Runs of 0xFF give long stretches of escapes, the widest output per byte.
    std::fill(bytes.begin() + 100, bytes.begin() + 200, 0xFF);
    for (std::size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 100, 101, 102, 1000, 2999, 3000}) {
        for (std::size_t offset : {0, 100, 150}) {
            if (offset + n > bytes.size()) {
                continue;
            }
            const std::uint8_t* data = bytes.data() + offset;
            const std::string expected = UrlEncode(Base64Encode(data, static_cast<std::uint32_t>(n)));
            EXPECT_EQ(FormBase64<char>(data, n), expected) << n << " at " << offset;
            EXPECT_EQ(FormBase64<wchar_t>(data, n), std::wstring(expected.begin(), expected.end()))
                << n << " at " << offset;
        }
    }
}

} // namespace

} // namespace ovrano

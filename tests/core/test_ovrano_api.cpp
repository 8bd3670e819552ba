// The client of the face service: form values, and what it does when the service or the picture is
// missing.
#include "core/OvranoApi.h"
#include "net/TextConv.h"
#include "support/TcpTestServer.h"

#include <clocale>
#include <gtest/gtest.h>

namespace ovrano {

namespace {

TEST(FormValueTest, EncodesEveryByteOutsideTheUnreservedOnes) {
    std::setlocale(LC_ALL, "C.UTF-8");
    struct Case {
        std::wstring value;
        std::wstring sent;
    };
    // Letters, digits and - . _ ~ pass; every other byte becomes % and two upper-case hex digits.
    // A space gives %20, not +, and é is the two UTF-8 bytes C3 A9, hence %C3%A9. The NUL row
    // needs its explicit length of 5, or the string would end at "nul".
    const Case cases[] = {
        {L"", L""},
        {L"plain-Id_9.~", L"plain-Id_9.~"},
        {L"a&b+c%d=e", L"a%26b%2Bc%25d%3De"},
        {L"a b\t#", L"a%20b%09%23"},
        {L"/?:@!$'()*,;[]", L"%2F%3F%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D"},
        {std::wstring(L"nul\0x", 5), L"nul%00x"},
        {L"\r\n\x1f\x7f", L"%0D%0A%1F%7F"},
        {L"\u00e9\u94a5", L"%C3%A9%E9%92%A5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormValue(c.value), c.sent) << testing::PrintToString(c.value);
    }
}

TEST(OvranoApiTest, UnreachableServiceGivesFalseAndEmptyReply) {
    RefusingPort port;
    OvranoApi api(L"id", L"key", AnsiToWide(port.Url("/")), "test");
    // Filled beforehand, so that the test can tell a cleared reply from an untouched one.
    std::wstring reply = L"old";
    EXPECT_FALSE(api.MatchCompare(L"a", L"b", reply));
    EXPECT_EQ(reply, L"");
}

TEST(OvranoApiTest, MissingPictureLeavesReplyAndSendsNothing) {
    OvranoApi api(L"id", L"key", L"http://127.0.0.1:1/", "test");
    // Here the old text must survive, unlike with an unreachable service.
    std::wstring reply = L"old";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(api.CheckFace(DefaultFileSystem(), L"/nonexistent/picture.jpg", reply));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reply, L"old");
}

} // namespace

} // namespace ovrano

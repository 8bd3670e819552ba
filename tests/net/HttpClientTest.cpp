/*
 * Compares the raw bytes of HttpClient's GET and POST requests with expected text. A local test
 * server records each request and answers "ok", and every case runs the same test body with its
 * own method, body and request tail. The expected head is built from the server's port and the
 * application's name, since both vary between runs and programs.
 */
#include "HttpClient.h"

#include "HttpTestServer.h"
#include "ProcessInfo.h"
#include "TcpTestServer.h"
#include "TempDir.h"
#include "TestCertificates.h"

#include <clocale>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// URLs of the test servers are ASCII.
std::wstring Wide(const std::string& ascii) {
    // Each byte becomes one wide character, which is right for ASCII only; multi-byte text would
    // come out wrong.
    return std::wstring(ascii.begin(), ascii.end());
}

std::string Response(std::string_view status, std::string_view body) {
    return "HTTP/1.0 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

// Reads one request and answers 200 with `body`.
TcpTestServer::Handler Answer(std::string body) {
    // The handler owns its text because it runs after Answer has returned.
    return [body = std::move(body)](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        connection.Send(Response("200 OK", body));
    };
}

// ---------------------------------------------------------------------------------------------------
// What goes on the wire.

struct RequestCase {
    const char* name;
    bool post;
    std::wstring body;
    // Content-Length line and body bytes, after the fixed head.
    std::string tail;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestBytes : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, AreExactlyTheOnesExpected) {
    const RequestCase& c = GetParam();
    TcpTestServer server(Answer("ok"));
    HttpClient client;
    std::wstring reply;
    const std::string path = "/face/Check/checking?app_id=1&face_id1=a";
    const std::wstring url = Wide(server.Url(path));

    const int result = c.post ? client.HttpPost(url, c.body, reply) : client.HttpGet(url, c.body, reply);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(reply, L"ok");
    // The comparison covers the order of the header lines too, so adding or moving a header in the
    // client means changing this text.
    const std::string expected = std::string(c.post ? "POST " : "GET ") + path +
                                 " HTTP/1.0\r\n"
                                 "Host: 127.0.0.1:" +
                                 std::to_string(server.Port()) + "\r\nUser-Agent: " + GetApplicationName() +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + c.tail;
    // Fatal, because the next line reads the first element; it also shows that the client sent its
    // request once.
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0], expected);
}

// A GET with an empty body has no Content-Length line, while an empty POST states a length of 0.
// In the multi-byte case "n=" takes 2 bytes and the two characters 6, which makes 8, although the
// wide string has only 4 characters.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestBytes,
    testing::Values(RequestCase{"GetWithoutBody", false, L"", "\r\n"},
                    RequestCase{"GetWithBody", false, L"a=1", "Content-Length: 3\r\n\r\na=1"},
                    RequestCase{"PostForm", true, L"app_id=1&app_key=k&img=%2B%2F%3D",
                                "Content-Length: 32\r\n\r\napp_id=1&app_key=k&img=%2B%2F%3D"},
                    RequestCase{"PostEmpty", true, L"", "Content-Length: 0\r\n\r\n"},
                    // Two characters of three bytes each in the thread's set (UTF-8): counted in bytes.
                    RequestCase{"PostMultiByte", true, L"n=\u5f20\u4e09",
                                "Content-Length: 8\r\n\r\nn=\xe5\xbc\xa0\xe4\xb8\x89"}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });
} // namespace

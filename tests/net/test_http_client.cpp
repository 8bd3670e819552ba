/*
 * Runs HttpClient through real exchanges with servers started inside the test process and checks
 * the outcome, the reply text and, in places, the raw request bytes. The usual path is to start a
 * scripted server, set limits on a client, send one request with `reply` preset to a stale value,
 * then compare. TcpTestServer handlers write their bytes by hand, so they can stall, break off or
 * send malformed heads; HttpTestServer serves the tests that need ordinary HTTP routes or TLS.
 * Expected texts rely on a UTF-8 process locale, so the test that changes the locale puts it back
 * before its checks.
 */
#include "net/HttpClient.h"
#include "support/HttpTestServer.h"
#include "support/TcpTestServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <clocale>
#include <gtest/gtest.h>
#include <thread>

namespace ovrano {

using namespace std::chrono_literals;

// GoogleTest finds this overload by argument-dependent lookup, which is why it stands outside the
// unnamed namespace below: in there it would not be found for HttpResult.
void PrintTo(const HttpResult& result, std::ostream* out) {
    // The outcome's numeric value is the index, so the names must stay in the order of the
    // HttpOutcome enumerators, and a new enumerator needs a name here. A 404 prints as
    // "OtherStatus(404)".
    constexpr const char* kNames[] = {"Ok", "Failed", "TimedOut", "OtherStatus"};
    *out << kNames[static_cast<int>(result.outcome)] << "(" << result.status << ")";
}

namespace {

// Expected values for whole-result comparisons. Tests below compare them equal to results that
// carry an error text or an error body, so equality does not cover those two fields; where they
// matter they are checked separately.
const HttpResult kOk{HttpOutcome::Ok, 200, {}, {}};
// The expected status is 0 even where a 200 head had already arrived before the body broke off.
const HttpResult kFailed{HttpOutcome::Failed, 0, {}, {}};
const HttpResult kTimedOut{HttpOutcome::TimedOut, 0, {}, {}};

// Success codes such as 204 and redirects such as 302 share one outcome with 404 or 500; the
// status number alone tells them apart.
HttpResult Status(int status) {
    return {HttpOutcome::OtherStatus, status, {}, {}};
}

// URLs of the test servers are ASCII.
std::wstring Wide(const std::string& ascii) {
    // Each byte becomes one wide character without decoding, so a multi-byte UTF-8 character would
    // come out as several wrong ones.
    return std::wstring(ascii.begin(), ascii.end());
}

// The length is counted in bytes from the body itself, so bodies with NULs or multi-byte
// characters are framed correctly. Response("200 OK", "ok") gives a head with "Content-Length: 2",
// a blank line and "ok".
std::string Response(std::string_view status, std::string_view body) {
    return "HTTP/1.0 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

// Reads one request and answers 200 with `body`.
TcpTestServer::Handler Answer(std::string body) {
    // The closure owns the text, so the handler stays valid after Answer has returned and can
    // serve more than one connection.
    return [body = std::move(body)](TcpTestServer::Connection& connection) {
        // The request is taken off the socket before answering: closing a connection with unread
        // input can reset it and lose the answer on its way.
        connection.ReadHttpRequest();
        connection.Send(Response("200 OK", body));
    };
}

// ---------------------------------------------------------------------------------------------------
// What goes on the wire.

struct RequestCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::wstring method;
    std::wstring body;
    // Content-Length line and body bytes, after the fixed head.
    std::string tail;
};

// Without this GoogleTest would describe a failing parameter by dumping the bytes of the struct.
// The other case types below have the same overload for the same reason.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestBytes : public testing::TestWithParam<RequestCase> {};

// Compares the request byte for byte, so a header that libcurl adds by itself, such as Accept,
// fails the test just as a missing one does.
TEST_P(RequestBytes, AreExactlyTheOnesExpected) {
    const RequestCase& c = GetParam();
    TcpTestServer server(Answer("ok"));
    HttpClient client("OvranoDemo");
    std::wstring reply;
    const std::string path = "/face/Check/checking?app_id=1&face_id1=a";
    const std::wstring url = Wide(server.Url(path));

    // POST and GET go through their own entry points and other methods through ExecuteRequest, so
    // one table covers all three ways in.
    const HttpResult result = c.method == L"POST"  ? client.HttpPost(url, c.body, reply)
                              : c.method == L"GET" ? client.HttpGet(url, c.body, reply)
                                                   : client.ExecuteRequest(c.method, url, c.body, reply);

    EXPECT_EQ(result, kOk);
    EXPECT_EQ(reply, L"ok");
    // The Content-Type line is expected even without a body. `tail` then either continues the head
    // with a Content-Length line or, as a bare "\r\n", ends it at once.
    const std::string expected = std::string(c.method.begin(), c.method.end()) + " " + path +
                                 " HTTP/1.0\r\n"
                                 "Host: 127.0.0.1:" +
                                 std::to_string(server.Port()) + "\r\nUser-Agent: OvranoDemo" +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + c.tail;
    // Has to be an ASSERT: if no request arrived, the index on the next line would be out of
    // range.
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0], expected);
}

// A client built without a name must leave the header out altogether, not send it empty. The
// request is printed on failure to show what was sent instead.
TEST(HttpClient, SendsNoUserAgentWhereItHasNone) {
    TcpTestServer server(Answer("ok"));
    HttpClient client;
    std::wstring reply;
    EXPECT_EQ(client.HttpGet(Wide(server.Url("/")), L"", reply), kOk);
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0].find("User-Agent"), std::string::npos) << server.Received()[0];
}

// An empty POST still announces a length of 0, while GET and DELETE without a body announce none.
// Percent escapes must arrive untouched: the 32 bytes of PostForm are 8 + 1 + 9 + 1 + 13, with
// "%2B%2F%3D" counted as nine. PostMultiByte has 2 bytes for "n=" and 3 for each of its two
// characters, which makes 8.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestBytes,
    testing::Values(RequestCase{"GetWithoutBody", L"GET", L"", "\r\n"},
                    RequestCase{"GetWithBody", L"GET", L"a=1", "Content-Length: 3\r\n\r\na=1"},
                    RequestCase{"PostForm", L"POST", L"app_id=1&app_key=k&img=%2B%2F%3D",
                                "Content-Length: 32\r\n\r\napp_id=1&app_key=k&img=%2B%2F%3D"},
                    RequestCase{"PostEmpty", L"POST", L"", "Content-Length: 0\r\n\r\n"},
                    // Two characters of three bytes each in the thread's set (UTF-8): counted in bytes.
                    RequestCase{"PutWithBody", L"PUT", L"a=1", "Content-Length: 3\r\n\r\na=1"},
                    RequestCase{"DeleteWithoutBody", L"DELETE", L"", "\r\n"},
                    RequestCase{"PostMultiByte", L"POST", L"n=\u5f20\u4e09",
                                "Content-Length: 8\r\n\r\nn=\xe5\xbc\xa0\xe4\xb8\x89"}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });
// The answer announces 5 bytes that never come, as is normal for HEAD. A client that waited for
// them would run into its stall limit and report a time-out instead of Ok.
TEST(HttpClient, HeadReadsNoBody) {
    TcpTestServer server([](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        connection.Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n");
        // Keeps the connection open, so the client cannot finish merely because the server closed.
        connection.Stall();
    });
    HttpClient client;
    client.SetStallLimit(5s);
    // Preset so that an empty reply afterwards proves the client cleared it, rather than never
    // having touched it. Later tests use the same device.
    std::wstring reply = L"stale";
    EXPECT_EQ(client.ExecuteRequest(L"HEAD", Wide(server.Url()), L"", reply), kOk);
    EXPECT_EQ(reply, L"");
    ASSERT_EQ(server.Received().size(), 1u);
    // "HEAD / HTTP/1.0" is 15 characters long; the rest of the head is covered by RequestBytes.
    EXPECT_EQ(server.Received()[0].substr(0, 15), "HEAD / HTTP/1.0");
}

// ---------------------------------------------------------------------------------------------------
// Statuses other than 200.

class NonOkStatus : public testing::TestWithParam<int> {};

// The second request goes through the same client, to show that abandoning an unread body leaves
// nothing behind that disturbs the next exchange. The connection count must end at 2, one for each
// call.
TEST_P(NonOkStatus, GivesTheStatusWithoutReadingTheBodyAndTheNextExchangeWorks) {
    const int status = GetParam();
    // Declared before the server, whose handler refers to it: locals are destroyed in reverse
    // order, so the counter outlives the handler.
    int connections = 0;
    // The first answer promises a long body and then stalls: reading it would end in a time-out.
    TcpTestServer server([&](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        if (connections++ == 0) {
            // Seven bytes of a promised 100000 are sent. The promised length must stay above
            // kMaxErrorBodyBytes, because a body within that limit is read for its error text and
            // the client would then wait on the stall.
            connection.Send("HTTP/1.0 " + std::to_string(status) +
                            " Whatever\r\nLocation: /elsewhere\r\nContent-Length: 100000\r\n\r\npartial");
            connection.Stall();
        } else {
            connection.Send(Response("200 OK", "second"));
        }
    });
    HttpClient client;
    client.SetStallLimit(5s);
    std::wstring reply = L"stale";

    const HttpResult result = client.HttpPost(Wide(server.Url("/a")), L"x=1", reply);
    EXPECT_EQ(result, Status(status));
    EXPECT_EQ(result.errorBody, "");
    EXPECT_EQ(reply, L"");
    EXPECT_EQ(client.HttpGet(Wide(server.Url("/b")), L"", reply), kOk);
    EXPECT_EQ(reply, L"second");
    // A redirect is not followed.
    EXPECT_EQ(server.ConnectionCount(), 2u);
}

// 201 and 204 are in the list because success codes other than 200 count as OtherStatus too and
// leave the reply empty.
INSTANTIATE_TEST_SUITE_P(Statuses, NonOkStatus, testing::Values(201, 204, 301, 302, 400, 404, 500, 503));

// A short body that comes with its length is the service's own word on the failure: it is kept apart
// from the reply, up to its first NUL; one longer than kMaxErrorBodyBytes is not read.
TEST(HttpClient, ShortBodyOfAnotherStatusIsKeptForItsErrorText) {
    // One byte over the limit, the shortest body that must be left unread.
    const std::string longBody(HttpClient::kMaxErrorBodyBytes + 1, 'x');
    // Each pair is the body sent and the error text expected. The explicit 9 in the second counts
    // the NUL in the middle (4 + 1 + 4); built from the literal alone, the string would end at
    // "oops".
    const std::pair<std::string, std::string> cases[] = {
        {R"({"error": "no face found"})", R"({"error": "no face found"})"},
        {std::string("oops\0more", 9), "oops"},
        {longBody, ""},
    };
    for (const auto& [body, kept] : cases) {
        // The init-capture gives the structured binding a name the lambda can hold. A reference is
        // enough, since the server is gone at the end of the iteration and the array outlives it.
        TcpTestServer server([&sent = body](TcpTestServer::Connection& connection) {
            connection.ReadHttpRequest();
            connection.Send(Response("401 Unauthorized", sent));
        });
        HttpClient client;
        std::wstring reply = L"stale";
        const HttpResult result = client.HttpGet(Wide(server.Url()), L"", reply);
        EXPECT_EQ(result, Status(401));
        EXPECT_EQ(result.errorBody, kept);
        EXPECT_EQ(reply, L"");
    }
}

// ---------------------------------------------------------------------------------------------------
// Failures before anything is sent.

class NotHttpUrl : public testing::TestWithParam<std::string> {};

// The URLs with a port point at a server that is listening, so a connection count of 0 shows that
// the client refused the URL itself and did not merely fail to reach anyone.
TEST_P(NotHttpUrl, GivesOneAndOpensNothing) {
    TcpTestServer server(Answer("ok"));
    const std::string port = std::to_string(server.Port());
    std::string url = GetParam();
    // The port is known only once the server runs, so the table carries the four-letter
    // placeholder. URLs without it, the empty one included, are used as they are.
    if (const size_t at = url.find("PORT"); at != std::string::npos) {
        url.replace(at, 4, port);
    }
    HttpClient client;
    std::wstring reply = L"stale";

    EXPECT_EQ(client.HttpGet(Wide(url), L"", reply), kFailed);
    EXPECT_EQ(reply, L"");
    EXPECT_EQ(client.HttpPost(Wide(url), L"a=1", reply), kFailed);
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Urls, NotHttpUrl,
                         testing::Values("ftp://127.0.0.1:PORT/face", "file:///etc/hostname",
                                         "gopher://127.0.0.1:PORT/", "127.0.0.1:PORT/face", "not a url", "",
                                         "http://", "http//127.0.0.1:PORT/"));

// The first method contains spaces and line ends, which would spill into further request lines if
// it were passed on as it is. The connection count of 0 shows that both methods are turned down
// before connecting.
TEST(HttpClient, MethodThatIsNotATokenGivesOneAndSendsNothing) {
    TcpTestServer server(Answer("ok"));
    HttpClient client;
    std::wstring reply = L"stale";
    EXPECT_EQ(client.ExecuteRequest(L"GET / HTTP/1.1\r\nX-Injected: 1\r\n", Wide(server.Url()), L"", reply),
              kFailed);
    EXPECT_EQ(client.ExecuteRequest(L"", Wide(server.Url()), L"", reply), kFailed);
    EXPECT_EQ(reply, L"");
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// A refused connection counts as Failed, whereas a connect that gets no answer counts as TimedOut;
// the tests with a held server cover that side.
TEST(HttpClient, RefusedConnectionGivesOne) {
    const RefusingPort port;
    HttpClient client;
    std::wstring reply = L"stale";
    const HttpResult result = client.HttpGet(Wide(port.Url()), L"", reply);
    EXPECT_EQ(result, kFailed);
    // libcurl's words, with the address.
    EXPECT_NE(result.error.find("127.0.0.1"), std::string::npos) << result.error;
    EXPECT_EQ(reply, L"");
}

TEST(HttpClient, UnresolvableHostGivesOne) {
    HttpClient client;
    std::wstring reply = L"stale";
    // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on any
    // machine, with or without a network.
    const HttpResult result = client.HttpGet(L"http://no-such-host.invalid/face", L"", reply);
    EXPECT_EQ(result, kFailed);
    EXPECT_NE(result.error.find("no-such-host.invalid"), std::string::npos) << result.error;
    EXPECT_EQ(reply, L"");
}

// ---------------------------------------------------------------------------------------------------
// Time-outs.

TEST(HttpClient, ConnectTimeOutGivesTwo) {
    // Held connections wait for Admit(), which is not called here. The client is given no limit
    // either, so its own default for connecting is what ends the exchange.
    TcpTestServer server(Answer("never"), TcpTestServer::Admission::Held);
    HttpClient client;
    std::wstring reply = L"stale";
    EXPECT_EQ(client.HttpGet(Wide(server.Url()), L"", reply), kTimedOut);
    EXPECT_EQ(reply, L"");
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(HttpClient, ConnectIsTriedAgainAfterATimeOut) {
    TcpTestServer server(Answer("late"), TcpTestServer::Admission::Held);
    // The first attempt (2 s) is over by then; a later one gets through.
    std::thread admit([&] {
        // Must be longer than the first attempt, or that attempt would succeed and no retry would
        // be tested, and short enough that the client is still trying when the server opens up.
        std::this_thread::sleep_for(3s);
        server.Admit();
    });
    HttpClient client;
    std::wstring reply;
    const HttpResult result = client.HttpGet(Wide(server.Url()), L"", reply);
    // Joined before any check, because destroying a std::thread that is still joinable ends the
    // process.
    admit.join();
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(reply, L"late");
}

struct StallCase {
    const char* name;
    // What the client has received when the silence begins; empty means the server takes the
    // request and never answers.
    std::string sentBeforeStall;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class Stall : public testing::TestWithParam<StallCase> {};

// The silence falls in a different phase in each case, and the result must be the same: a time-out
// with an empty reply, even when part of the body had arrived.
TEST_P(Stall, GivesTwo) {
    TcpTestServer server([](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        // GetParam() is static, so the handler can call it from the server's side without
        // capturing the test object.
        connection.Send(GetParam().sentBeforeStall);
        connection.Stall();
    });
    HttpClient client;
    client.SetStallLimit(1s);
    std::wstring reply = L"stale";
    const HttpResult result = client.HttpGet(Wide(server.Url()), L"", reply);
    EXPECT_EQ(result, kTimedOut);
    // The text names the limit set above, so the two values have to change together.
    EXPECT_EQ(result.error, "no byte moved for 1 s");
    EXPECT_EQ(reply, L"");
}

// A stop asked for while the server says nothing ends the exchange long before the stall limit; one
// asked for before the exchange ends it before it starts.
TEST(HttpClient, StopEndsTheExchange) {
    TcpTestServer server([](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        connection.Stall();
    });
    // The first pass stops a running exchange after about 200 ms; the second starts with the stop
    // already requested. Both must give the same result and the same error text.
    for (const bool before : {false, true}) {
        HttpClient client;
        // Far longer than the 200 ms of the stopper, so the stall limit cannot be what ends the
        // exchange; the error text "stopped" confirms it.
        client.SetStallLimit(60s);
        std::stop_source stop;
        client.SetStop(stop.get_token());
        if (before) {
            stop.request_stop();
        }
        // Declared after `stop`, so the jthread is joined before the stop source it refers to is
        // destroyed. In the pass that has already asked for a stop, its own request has no further
        // effect.
        std::jthread stopper([&stop] {
            std::this_thread::sleep_for(200ms);
            stop.request_stop();
        });
        std::wstring reply = L"stale";
        const HttpResult result = client.HttpGet(Wide(server.Url()), L"", reply);
        EXPECT_EQ(result, kFailed);
        EXPECT_EQ(result.error, "stopped");
        EXPECT_EQ(reply, L"");
    }
}

// The second case breaks off inside a header name and the third after 3 of 10 announced bytes, so
// neither a partial head nor a partial body may pass for a complete answer.
INSTANTIATE_TEST_SUITE_P(
    Stalls, Stall,
    testing::Values(StallCase{"BeforeTheStatus", ""}, StallCase{"InTheHead", "HTTP/1.0 200 OK\r\nContent-Le"},
                    StallCase{"InTheBody", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}),
    [](const testing::TestParamInfo<StallCase>& info) { return info.param.name; });

// The pauses of these peers are far from the limits they test, so a busy machine does not tip them.

// Sends `head`, then `piece` `count` times with `pause` before each, then `tail`; stops early when the
// client has gone.
TcpTestServer::Handler Drip(std::string head, std::string piece, int count, std::string tail) {
    // Captures by value, so the handler keeps its own copies after Drip has returned.
    return [=](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        if (!connection.Send(head)) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            // Half a second before each piece: 8 pieces take about 4 s, twice the stall limit of
            // the test below, and 120 pieces take about 60 s, far past the 2 s deadline.
            connection.ReadFor(500ms);
            if (!connection.Send(piece)) {
                return;
            }
        }
        connection.Send(tail);
    };
}

struct DripCase {
    const char* name;
    std::string head;
    std::string piece;
    int count;
    std::string tail;
    // Bounds the whole exchange. 120 s is out of reach for the drips that should finish; 2 s cuts
    // off the ones that should not.
    std::chrono::milliseconds deadline;
    HttpResult result;
    std::wstring reply;
};

void PrintTo(const DripCase& c, std::ostream* out) {
    *out << c.name;
}

class Dripped : public testing::TestWithParam<DripCase> {};

// The stall limit (2 s) counts from the last byte that moved, not from the start of the exchange;
// the deadline ends an exchange however steadily bytes move.
TEST_P(Dripped, RunsUntilTheDeadlineWhileBytesMove) {
    const DripCase& c = GetParam();
    TcpTestServer server(Drip(c.head, c.piece, c.count, c.tail));
    HttpClient client;
    // Four times the pause between pieces, so steady dripping never comes near it.
    client.SetStallLimit(2s);
    client.SetDeadline(c.deadline);
    std::wstring reply = L"stale";
    EXPECT_EQ(client.HttpGet(Wide(server.Url()), L"", reply), c.result);
    EXPECT_EQ(reply, c.reply);
}

// In the last two cases the stall limit and the deadline are both 2 s, but a byte arrives every
// half second, so the deadline is the one that strikes. What had arrived by then is dropped: the
// expected reply is empty. The first case delivers 8 times "ab", 16 characters.
INSTANTIATE_TEST_SUITE_P(Drips, Dripped,
                         testing::Values(DripCase{"BodyLongerThanTheStallLimit", "HTTP/1.0 200 OK\r\n\r\n",
                                                  "ab", 8, "", 120s, kOk, L"abababababababab"},
                                         DripCase{"HeaderLineLongerThanTheStallLimit",
                                                  "HTTP/1.0 200 OK\r\nX-Slow: ", "a", 8, "\r\n\r\nok", 120s,
                                                  kOk, L"ok"},
                                         // 2 bytes a second for 60 s.
                                         DripCase{"BodyPastTheDeadline", "HTTP/1.0 200 OK\r\n\r\n", "a", 120,
                                                  "", 2s, kTimedOut, L""},
                                         DripCase{"HeadPastTheDeadline", "HTTP/1.0 200 OK\r\nX-Slow: ", "a",
                                                  120, "\r\n\r\n", 2s, kTimedOut, L""}),
                         [](const testing::TestParamInfo<DripCase>& info) { return info.param.name; });

// The upload counts as movement only while it moves: a server that took the whole body and then says
// nothing for longer than the stall limit ends the exchange, however long the upload itself took.
TEST(HttpClient, StallAfterAnUploadIsCountedFromItsLastByte) {
    // ASCII, so each wide character is one byte on the wire; the size check at the end relies on
    // that.
    const std::wstring body(4 * 1024 * 1024, L'x');
    TcpTestServer server([](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        // Silence of 5 s against a stall limit of 1 s. The answer that follows would make the
        // result Ok if the client did not count the time after the upload.
        connection.ReadFor(5s);
        connection.Send(Response("200 OK", "late"));
    });
    HttpClient client;
    client.SetStallLimit(1s);
    std::wstring reply = L"stale";
    EXPECT_EQ(client.HttpPost(Wide(server.Url()), body, reply), kTimedOut);
    EXPECT_EQ(reply, L"");
    ASSERT_EQ(server.Received().size(), 1u);
    // Shows that the whole upload arrived, so the time-out fell after it and not during it. The
    // body is what is left after the offset of the blank line and its 4 bytes: with the blank line
    // at 150, a total of 4194458 leaves 4194304.
    EXPECT_EQ(server.Received()[0].size() - server.Received()[0].find("\r\n\r\n") - 4, body.size());
}

// ---------------------------------------------------------------------------------------------------
// Reply size.

struct SizeCase {
    const char* name;
    size_t size;
    // With a Content-Length; without one the body runs until the server closes.
    bool announced;
    HttpResult result;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplySize : public testing::TestWithParam<SizeCase> {};

TEST_P(ReplySize, IsCappedAndNothingOfALongerReplyIsKept) {
    const SizeCase& c = GetParam();
    // The body is streamed in pieces, never held whole.
    TcpTestServer server([&c](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        // Without the header the client cannot tell the size in advance and has to count the bytes
        // as they come.
        const std::string length = c.announced ? "Content-Length: " + std::to_string(c.size) + "\r\n" : "";
        if (!connection.Send("HTTP/1.0 200 OK\r\n" + length + "\r\n")) {
            return;
        }
        const std::string piece(64 * 1024, '7');
        // The substr call clips the last piece. With a cap of 1 MiB, as the error text has it, one
        // byte over means 16 full pieces of 65536 bytes and then a piece of one byte.
        for (size_t sent = 0; sent < c.size; sent += piece.size()) {
            // A failed send is expected in the oversized cases, where the client may hang up long
            // before everything is sent, so it ends the handler quietly.
            if (!connection.Send(std::string_view(piece).substr(0, c.size - sent))) {
                return;
            }
        }
    });
    HttpClient client;
    std::wstring reply = L"stale";
    const HttpResult result = client.HttpGet(Wide(server.Url()), L"", reply);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(result.error, c.result == kOk ? "" : "reply above 1 MiB");
    EXPECT_EQ(reply.size(), c.result == kOk ? c.size : 0u);
    // Holds for an empty reply too, so the check needs no case distinction; in a full one it finds
    // any character that was not sent.
    EXPECT_EQ(reply.find_first_not_of(L'7'), std::wstring::npos);
}

constexpr size_t kCap = HttpClient::kMaxReplyBytes;

// The cap is inclusive: exactly kCap bytes pass and one more fails, with or without an announced
// length. The large cases exceed it by so much that keeping the whole body would be a clear waste
// of memory.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReplySize,
    testing::Values(SizeCase{"AtTheCap", kCap, true, kOk}, SizeCase{"AtTheCapUnannounced", kCap, false, kOk},
                    SizeCase{"OneByteOver", kCap + 1, true, kFailed},
                    SizeCase{"OneByteOverUnannounced", kCap + 1, false, kFailed},
                    SizeCase{"HundredMegabytes", 100'000'000, true, kFailed},
                    SizeCase{"HundredMegabytesUnannounced", 100'000'000, false, kFailed}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// A NUL ends the text but not the count: bytes after it still count against the cap.
TEST(HttpClient, BytesAfterANulCountAgainstTheCap) {
    // The body is kCap + 2 bytes long, although its text up to the first NUL is just "ok" and
    // would fit easily.
    TcpTestServer server(Answer("ok" + std::string(kCap, '\0')));
    HttpClient client;
    std::wstring reply = L"stale";
    EXPECT_EQ(client.HttpGet(Wide(server.Url()), L"", reply), kFailed);
    EXPECT_EQ(reply, L"");
}

// ---------------------------------------------------------------------------------------------------
// Broken responses.

struct BrokenCase {
    const char* name;
    std::string sentBeforeClose;
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class BrokenResponse : public testing::TestWithParam<BrokenCase> {};

// The handler returns right after sending, which closes the connection; in the stall tests it
// stays open. That is why these cases end as Failed and not as TimedOut.
TEST_P(BrokenResponse, GivesOneWithAnEmptyReply) {
    TcpTestServer server([](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        connection.Send(GetParam().sentBeforeClose);
    });
    HttpClient client;
    std::wstring reply = L"stale";
    EXPECT_EQ(client.HttpGet(Wide(server.Url()), L"", reply), kFailed);
    EXPECT_EQ(reply, L"");
}

// DroppedInTheBody delivers 10 of 100 announced bytes, so the close comes too early; without a
// length the same close would be the normal end of the body. StatusOutOfRange has a complete head
// and body, and fails for its number alone.
INSTANTIATE_TEST_SUITE_P(
    Responses, BrokenResponse,
    testing::Values(BrokenCase{"NothingAtAll", ""},
                    BrokenCase{"DroppedInTheBody",
                               "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"},
                    BrokenCase{"DroppedInTheHead", "HTTP/1.0 200 OK\r\nContent-Length: 1"},
                    BrokenCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n"},
                    BrokenCase{"StatusOutOfRange", "HTTP/1.0 002 Odd\r\nContent-Length: 0\r\n\r\n"},
                    // A version with more digits than any: the status libcurl reads from it is none.
                    BrokenCase{"VersionRunsIntoStatus", "HTTP/21010.  OK\r\nContent-Length: 0\r\n\r\n"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------
// Replies.

struct ReplyCase {
    const char* name;
    // Raw bytes as sent, possibly with NULs or malformed UTF-8; `reply` is the wide text the
    // caller should get.
    std::string body;
    std::wstring reply;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class Reply : public testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, IsTheBodyDecodedUpToItsFirstNul) {
    TcpTestServer server(Answer(GetParam().body));
    HttpClient client;
    std::wstring reply = L"stale";
    EXPECT_EQ(client.HttpGet(Wide(server.Url()), L"", reply), kOk);
    EXPECT_EQ(reply, GetParam().reply);
}

// Bodies with a NUL are built with an explicit length, since a literal would end there. The 20000
// letters exceed the 16384 bytes that libcurl by default passes to a write callback at once, so
// the cut must also work when the NUL comes in a later piece. In InvalidUtf8 the stray byte and
// the unfinished sequence each become one replacement character.
INSTANTIATE_TEST_SUITE_P(Bodies, Reply,
                         testing::Values(ReplyCase{"Empty", "", L""},
                                         ReplyCase{"Json", R"({"face_id":"f-1","similarity":87.46})",
                                                   LR"({"face_id":"f-1","similarity":87.46})"},
                                         ReplyCase{"Chinese", "{\"msg\":\"\xe7\x9b\xb8\xe4\xbc\xbc\"}",
                                                   L"{\"msg\":\"\u76f8\u4f3c\"}"},
                                         ReplyCase{"NulEndsTheText", std::string("abc\0def", 7), L"abc"},
                                         ReplyCase{"NulFirst", std::string("\0abc", 4), L""},
                                         ReplyCase{"NulAfterManyBytes",
                                                   std::string(20000, 'a') + std::string("\0b", 2),
                                                   std::wstring(20000, L'a')},
                                         // Malformed UTF-8 is replaced, not fatal.
                                         ReplyCase{"InvalidUtf8", "ok\xff\xc3", L"ok\uFFFD\uFFFD"}),
                         [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(HttpClient, BodyWithoutLengthIsReadUntilTheConnectionCloses) {
    TcpTestServer server([](TcpTestServer::Connection& connection) {
        connection.ReadHttpRequest();
        // With no Content-Length the close is the regular end of the body, so the result is Ok.
        connection.Send("HTTP/1.0 200 OK\r\n\r\nuntil the end");
    });
    HttpClient client;
    std::wstring reply;
    EXPECT_EQ(client.HttpGet(Wide(server.Url()), L"", reply), kOk);
    EXPECT_EQ(reply, L"until the end");
}

TEST(HttpClient, LargestBodyArrivesWhole) {
    std::string body(HttpClient::kMaxReplyBytes, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        // The step of 7 runs through all 26 letters, and i / 1000 shifts the pattern every 1000
        // bytes, so a lost or swapped block shows up: index 0 gives 'A', index 1000 gives 'H'
        // where the unshifted pattern would give 'G'. Letters only, so no NUL cuts the text and
        // each byte is one wide character.
        body[i] = static_cast<char>('A' + (i * 7 + i / 1000) % 26);
    }
    HttpTestServer server;
    server.Server().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    server.Start();
    HttpClient client;
    std::wstring reply;
    ASSERT_EQ(client.HttpGet(Wide(server.Url("/big")), L"", reply), kOk);
    // Must stop the test on a mismatch: std::equal below takes no end for the reply and would read
    // past a shorter one.
    ASSERT_EQ(reply.size(), body.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), reply.begin()));
}

// The reply passes through the process's character set: what it lacks arrives as "?".
TEST(HttpClient, ReplyCharacterOutsideTheProcessCharacterSetBecomesQuestionMark) {
    TcpTestServer server(Answer("caf\xc3\xa9 \xe4\xb8\xad"));
    HttpClient client;
    std::wstring reply;
    // The locale belongs to the whole process, so it is changed just around the request and put
    // back before the checks; other tests expect UTF-8.
    std::setlocale(LC_ALL, "C");
    const HttpResult result = client.HttpGet(Wide(server.Url()), L"", reply);
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(result, kOk);
    // One "?" per character, not per byte: the accented letter has two bytes in the body and the
    // Chinese character three.
    EXPECT_EQ(reply, L"caf? ?");
}

// The process's set is UTF-8 here, so valid text comes back unchanged, up to its first NUL. The
// stray byte 0x80 turns into the three bytes EF BF BD, which are U+FFFD in UTF-8.
TEST(HttpClient, Utf8ToAnsi) {
    EXPECT_EQ(HttpClient::Utf8ToAnsi(""), "");
    EXPECT_EQ(HttpClient::Utf8ToAnsi("plain ascii"), "plain ascii");
    EXPECT_EQ(HttpClient::Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(HttpClient::Utf8ToAnsi("\xe4\xb8\xad"), "\xe4\xb8\xad");
    EXPECT_EQ(HttpClient::Utf8ToAnsi("a\x80"), "a\xef\xbf\xbd");
}

TEST(HttpClient, TwoExchangesOnOneClientBothWork) {
    // Filled by the handlers of both routes. The client waits for each answer before it sends the
    // next request, so the order is fixed and the test reads the list after both are done.
    std::vector<std::string> bodies;
    HttpTestServer server;
    server.Server().Post("/check", [&](const httplib::Request& request, httplib::Response& response) {
        bodies.push_back(request.body);
        response.set_content(R"({"face_id":"1"})", "application/json");
    });
    server.Server().Get("/match", [&](const httplib::Request& request, httplib::Response& response) {
        bodies.push_back(request.get_param_value("face_id1"));
        response.set_content(R"({"similarity":50})", "application/json");
    });
    server.Start();
    HttpClient client;
    std::wstring first;
    std::wstring second;
    EXPECT_EQ(client.HttpPost(Wide(server.Url("/check")), L"img=abc", first), kOk);
    EXPECT_EQ(client.HttpGet(Wide(server.Url("/match?face_id1=1&face_id2=2")), L"", second), kOk);
    EXPECT_EQ(first, LR"({"face_id":"1"})");
    EXPECT_EQ(second, LR"({"similarity":50})");
    EXPECT_EQ(bodies, (std::vector<std::string>{"img=abc", "1"}));
}

// ---------------------------------------------------------------------------------------------------
// HTTPS against certificates of a test CA.

class Https : public testing::Test {
protected:
    // Runs once for the suite, so the tests share one set of keys and certificates. The directory
    // comes first because both authorities are given its path. The "elsewhere" certificate has the
    // same issuer as "loopback" and differs in the names it covers, so a test can make the name
    // check fail on its own.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        s_trusted = std::make_unique<TestCertificateAuthority>(s_dir->Path(), "trusted");
        s_other = std::make_unique<TestCertificateAuthority>(s_dir->Path(), "other");
        s_loopback = s_trusted->IssueServerCertificate("loopback", "IP:127.0.0.1,DNS:localhost");
        s_elsewhere = s_trusted->IssueServerCertificate("elsewhere", "DNS:service.example,IP:192.0.2.1");
    }
    // Releases the authorities before the directory they were given, the reverse of the setup.
    static void TearDownTestSuite() {
        s_other.reset();
        s_trusted.reset();
        s_dir.reset();
    }

    // One exchange with a TLS server that presents `certificate`, trusting `trusted` (empty: the
    // system's store).
    static HttpResult Exchange(const ServerCertificate& certificate, const std::filesystem::path& trusted,
                               std::wstring& reply, int exchanges = 1) {
        HttpTestServer server(certificate.certFile, certificate.keyFile);
        server.Server().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secure", "text/plain");
        });
        server.Start();
        // Created outside the loop, so that later exchanges can reuse what the first one set up.
        HttpClient client;
        if (!trusted.empty()) {
            client.SetTrustedCertificates(trusted.string());
        }
        // Starts as Ok so that the loop is entered, and the loop ends at the first other result.
        // With two exchanges the returned value is Ok only if both were.
        HttpResult result = kOk;
        for (int i = 0; i < exchanges && result == kOk; ++i) {
            // Set anew each time, so that a second exchange cannot pass on the text left by the
            // first.
            reply = L"stale";
            result = client.HttpGet(Wide(server.Url()), L"", reply);
        }
        return result;
    }

    // Static because GoogleTest creates a new fixture object for each test and the suite's setup
    // has no object to work on.
    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::unique_ptr<TestCertificateAuthority> s_trusted;
    static inline std::unique_ptr<TestCertificateAuthority> s_other;
    static inline ServerCertificate s_loopback;
    static inline ServerCertificate s_elsewhere;
};

TEST_F(Https, TrustedChainAndMatchingNamePass) {
    std::wstring reply;
    // Twice on one client: the second exchange reuses the session.
    EXPECT_EQ(Exchange(s_loopback, s_trusted->CertificateFile(), reply, 2), kOk);
    EXPECT_EQ(reply, L"secure");
}

TEST_F(Https, CertificateOfAnUntrustedCaGivesOne) {
    std::wstring reply;
    EXPECT_EQ(Exchange(s_loopback, s_other->CertificateFile(), reply), kFailed);
    EXPECT_EQ(reply, L"");
    // The test authority is not in the system's store either, so falling back to that store must
    // fail as well.
    EXPECT_EQ(Exchange(s_loopback, {}, reply), kFailed);
    EXPECT_EQ(reply, L"");
}

// The chain is trusted here, so the mismatch between the certificate's names and the server's
// address is what must end the exchange.
TEST_F(Https, CertificateForAnotherHostGivesOne) {
    std::wstring reply;
    EXPECT_EQ(Exchange(s_elsewhere, s_trusted->CertificateFile(), reply), kFailed);
    EXPECT_EQ(reply, L"");
}

} // namespace

} // namespace ovrano

// The HTTP layer alone: routing, the errors it answers itself, the limits on a body, the long handlers
// on their worker threads, and what it reports of each exchange.
#include "faced/http/HttpServer.h"
#include "faced/http/RequestHead.h"
#include "platform/JsonPtr.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cjson/cJSON.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

HttpResponse Text(int status, std::string body) {
    HttpResponse res;
    res.status = status;
    res.contentType = "text/plain";
    res.body = std::move(body);
    return res;
}

HttpServerOptions EchoOptions() {
    HttpServerOptions options;
    // The flag after the handler says whether it runs long: false has it answered at once, true
    // hands it to a worker thread, as the /slow routes further down do.
    options.routes = {
        {"POST", "/echo", [](HttpRequest req) { return Text(200, req.body); }, false},
        {"GET", "/query", [](HttpRequest req) { return Text(200, std::string(req.Query())); }, false},
        {"GET", "/throws", [](HttpRequest) -> HttpResponse { throw std::runtime_error("boom"); }, false},
    };
    // The "error: " prefix tells the server's own replies from what a handler returned, so a test
    // can see which of the two answered.
    options.errorReply = [](int status, const std::string& message) {
        return Text(status, "error: " + message);
    };
    return options;
}

HttpRequest Request(std::string method, std::string path, std::string body = {}) {
    HttpRequest req;
    req.method = std::move(method);
    // The path is copied into the target before it is moved from below; in the other order the
    // target would be taken from a moved-from string.
    req.target = path;
    req.path = std::move(path);
    req.version = "HTTP/1.1";
    req.body = std::move(body);
    return req;
}

struct AnswerCase {
    const char* name;
    const char* method;
    const char* path;
    int status;
    // The start of the expected body, not the whole of it: error messages are compared by their
    // prefix alone, and "" matches any body.
    const char* body;
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ComeFromTheRouteOrTheErrorReply) {
    const AnswerCase& c = GetParam();
    // Answer is called directly, with no socket and no thread, so these cases cover routing and
    // error replies apart from the transport.
    const HttpResponse res = Answer(EchoOptions(), Request(c.method, c.path, "hello"));
    EXPECT_EQ(res.status, c.status);
    // Searching backwards from position 0 can only match at the start, which makes this a
    // starts-with test.
    EXPECT_EQ(res.body.rfind(c.body, 0), 0u) << res.body;
}

INSTANTIATE_TEST_SUITE_P(HttpServer, Answers,
                         testing::Values(AnswerCase{"Route", "POST", "/echo", 200, "hello"},
                                         AnswerCase{"UnknownPath", "GET", "/nothing", 404, "error: "},
                                         AnswerCase{"WrongMethod", "GET", "/echo", 405, "error: "},
                                         AnswerCase{"HeadOfAGetRoute", "HEAD", "/query", 200, ""},
                                         AnswerCase{"HeadOfAPostOnlyPath", "HEAD", "/echo", 405, "error: "},
                                         AnswerCase{"HandlerThrows", "GET", "/throws", 500, "error: "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpServer, FindRouteMatchesMethodAndPathExactly) {
    const HttpServerOptions options = EchoOptions();
    // An ASSERT, because the next line dereferences the pointer: a missing route must end the test
    // here.
    ASSERT_NE(FindRoute(options.routes, "POST", "/echo"), nullptr);
    EXPECT_EQ(FindRoute(options.routes, "POST", "/echo")->path, "/echo");
    // The path is compared whole, so a trailing slash makes another path, and the method is
    // compared with its case.
    EXPECT_EQ(FindRoute(options.routes, "POST", "/echo/"), nullptr);
    EXPECT_EQ(FindRoute(options.routes, "post", "/echo"), nullptr);
    ASSERT_NE(FindRoute(options.routes, "HEAD", "/query"), nullptr);
    // No route is registered for HEAD; the GET route of the same path is what the lookup returns.
    EXPECT_EQ(FindRoute(options.routes, "HEAD", "/query")->method, "GET");
}

TEST(HttpServer, AWrongMethodNamesTheMethodsOfItsPath) {
    HttpServerOptions options = EchoOptions();
    options.routes.push_back({"PUT", "/query", [](HttpRequest) { return Text(200, ""); }, false});
    // HEAD is listed because the path has a GET route, while /echo, with POST alone, does not get
    // it.
    EXPECT_EQ(AllowedMethods(options.routes, "/query"), "GET, HEAD, PUT");
    EXPECT_EQ(AllowedMethods(options.routes, "/echo"), "POST");
    EXPECT_EQ(AllowedMethods(options.routes, "/nothing"), "");
    const HttpResponse wrong = Answer(options, Request("DELETE", "/query"));
    EXPECT_EQ(wrong.status, 405);
    EXPECT_EQ(wrong.headers, (std::vector<std::pair<std::string, std::string>>{{"Allow", "GET, HEAD, PUT"}}));
    // A path with no route at all is a 404, which carries no Allow header; only a 405 does.
    EXPECT_TRUE(Answer(options, Request("DELETE", "/nothing")).headers.empty());
}

TEST(HttpRequest, HeaderIgnoresCaseAndQueryIsUndecoded) {
    HttpRequest req = Request("GET", "/query");
    // Request() makes the target equal to the path, so a query has to be put in by hand. "%41"
    // would decode to "A"; the test expects it back as it was written.
    req.target = "/query?a=%41&b";
    req.headers = {{"Content-Type", "text/plain"}};
    EXPECT_EQ(req.Header("content-type"), "text/plain");
    EXPECT_EQ(req.Header("Accept"), "");
    EXPECT_EQ(req.Query(), "a=%41&b");
}

// A server on 127.0.0.1 serving on a thread of its own.
class RunningServer {
public:
    // Port 0 lets the kernel choose a free port, so tests can run side by side. Binding comes
    // before the thread starts, so m_port is settled by the time a test asks for it.
    explicit RunningServer(HttpServerOptions options) : m_server(std::move(options)) {
        const auto port = m_server.Bind("127.0.0.1", 0);
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be
        // used in a constructor. After a failed bind the port stays 0.
        EXPECT_TRUE(port) << (port ? "" : port.Error());
        m_port = port ? *port : 0;
        m_thread = std::thread([this] { m_server.Serve(); });
    }
    // Serve runs until Stop is called, so the join would hang if it came first, and destroying a
    // thread that is still joinable ends the process. Whatever the handlers capture by reference
    // must be declared before the RunningServer, so that it is still alive here.
    ~RunningServer() {
        m_server.Stop();
        m_thread.join();
    }
    int Port() const { return m_port; }
    HttpServer& Server() { return m_server; }

private:
    HttpServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST(HttpServer, ServesRoutesAndRefusesABodyOverItsLimit) {
    HttpServerOptions options = EchoOptions();
    // The limit is inclusive: 1000 bytes are echoed, and 1001 get a 413.
    options.limits.maxBodyBytes = 1000;
    RunningServer server(std::move(options));
    httplib::Client client("127.0.0.1", server.Port());
    const auto small = client.Post("/echo", std::string(1000, 'a'), "text/plain");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    EXPECT_EQ(small->body.size(), 1000u);
    const auto large = client.Post("/echo", std::string(1001, 'a'), "text/plain");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    const auto query = client.Get("/query?x=%20y");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->body, "x=%20y");
}

TEST(HttpServer, LongHandlersWaitOnWorkersWhileQuickOnesAreAnswered) {
    // These are declared before the server and so destroyed after it, because the handler on the
    // worker threads uses them by reference.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> waiting{0};
    HttpServerOptions options = EchoOptions();
    options.routes.push_back({"GET", "/slow",
                              [&](HttpRequest) {
                                  ++waiting;
                                  std::unique_lock lock(mutex);
                                  // The wait gives up the mutex while it sleeps, so the second
                                  // handler can get in and wait beside the first.
                                  released.wait(lock, [&] { return release; });
                                  return Text(200, "slow");
                              },
                              true});
    // As many workers as slow clients: once both handlers wait, no worker is free, and the quick
    // request can only be answered elsewhere.
    options.limits.workerThreads = 2;
    RunningServer server(std::move(options));
    std::vector<std::thread> slowClients;
    std::atomic<int> slowAnswered{0};
    for (int i = 0; i < 2; ++i) {
        slowClients.emplace_back([&] {
            httplib::Client client("127.0.0.1", server.Port());
            // The slow answers are held back until the quick one has come, so the client must be
            // willing to wait that long.
            client.set_read_timeout(10s);
            if (const auto res = client.Get("/slow"); res && res->status == 200) {
                ++slowAnswered;
            }
        });
    }
    // The quick request must not go out before both workers are really taken, or it would prove
    // nothing.
    while (waiting < 2) {
        std::this_thread::sleep_for(5ms);
    }
    httplib::Client client("127.0.0.1", server.Port());
    const auto quick = client.Post("/echo", "quick", "text/plain");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->body, "quick");
    {
        // The flag is changed under the mutex, so a handler that has just found it false cannot go
        // to sleep after the notification and miss it.
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // After the joins no client can still be counting, so the total below is final.
    for (std::thread& t : slowClients) {
        t.join();
    }
    EXPECT_EQ(slowAnswered, 2);
}

TEST(HttpServer, OneClientsBoundedRequestsRunInTurnAndAllAreAnsweredAtStop) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    // The highest number of handlers seen inside at once. It is what shows that the requests took
    // turns, since the final count of `running` is back to 0 either way.
    std::atomic<int> mostRunning{0};
    HttpServerOptions options = EchoOptions();
    options.routes.push_back({"GET", "/bounded",
                              [&](HttpRequest) {
                                  ++started;
                                  mostRunning = std::max(mostRunning.load(), ++running);
                                  std::unique_lock lock(mutex);
                                  released.wait(lock, [&] { return release; });
                                  --running;
                                  return Text(200, "done");
                              },
                              true, 0, 1});
    // More workers than requests, so a request that waits does so because of the route's bound and
    // not for want of a thread.
    options.limits.workerThreads = 4;
    RunningServer server(std::move(options));
    std::vector<std::thread> clients;
    // Sized before the threads start and not resized after, so each thread can write its own
    // element through a reference without a lock.
    std::vector<int> statuses(3);
    for (int& status : statuses) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", server.Port());
            client.set_read_timeout(10s);
            const auto res = client.Get("/bounded");
            // No answer at all is stored as 0, which counts as neither 200 nor 503 and makes the
            // sum below fall short of 3.
            status = res ? res->status : 0;
        });
    }
    while (started < 1) {
        std::this_thread::sleep_for(5ms);
    }
    // Time for the other two requests to arrive, and to start if they wrongly could, before the
    // count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(started, 1) << "the others wait while free workers are idle";
    // Stopping with requests still waiting: each is answered, run or refused, none left suspended.
    std::thread stopper([&] { server.Server().Stop(); });
    // Gives Stop time to begin while the first handler is still held, so that the stop finds
    // requests waiting.
    std::this_thread::sleep_for(50ms);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    for (std::thread& client : clients) {
        client.join();
    }
    stopper.join();
    EXPECT_EQ(mostRunning, 1);
    // How many run and how many are refused depends on timing, so only the sum is fixed: 200, 503,
    // 503 passes, while 200, 200, 0 does not.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200) +
                  std::count(statuses.begin(), statuses.end(), 503),
              3);
    // The request whose handler had already started must be finished with its own answer, not
    // refused.
    EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200), 1);
}

TEST(HttpServer, ReportsEachExchangeWithItsRoute) {
    std::mutex mutex;
    std::vector<std::string> seen;
    HttpServerOptions options = EchoOptions();
    // The handler's note reaches the observer, from either kind of handler, and is never sent.
    for (const bool runsLong : {false, true}) {
        // The same handler is registered twice, once to be answered at once and once to run on a
        // worker, so that both ways are checked for the note.
        options.routes.push_back({"GET", runsLong ? "/noted-long" : "/noted",
                                  [](HttpRequest) {
                                      HttpResponse reply = Text(200, "ok");
                                      reply.note = "app=x";
                                      return reply;
                                  },
                                  runsLong});
    }
    // Exchanges may be reported from different threads, hence the lock. The fields are joined into
    // a string of the test's own, which stays valid after the call.
    options.onExchange = [&](const HttpExchange& exchange) {
        const std::lock_guard lock(mutex);
        seen.push_back(std::string(exchange.method) + " " + std::string(exchange.path) + " [" +
                       std::string(exchange.route) + "] " + std::to_string(exchange.status) + " " +
                       std::string(exchange.note));
    };
    {
        // The inner scope destroys the server before `seen` is read. Its destructor stops it and
        // joins the serving thread, so the list is compared only when serving is over.
        RunningServer server(std::move(options));
        httplib::Client client("127.0.0.1", server.Port());
        client.Post("/echo", "x", "text/plain");
        // The query must not show up in the report: the expected line has "/nothing" alone,
        // without the key.
        client.Get("/nothing?key=secret");
        for (const char* path : {"/noted", "/noted-long"}) {
            const auto noted = client.Get(path);
            ASSERT_TRUE(noted);
            EXPECT_EQ(noted->body, "ok");
            // An absent header reads as an empty string, so this holds only if the note was not
            // sent as a header.
            EXPECT_EQ(noted->get_header_value("note"), "");
        }
    }
    const std::lock_guard lock(mutex);
    std::sort(seen.begin(), seen.end()); // they may end in any order
    // A request that matched no route has empty brackets, and one without a note ends in the space
    // that comes before it.
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /noted [/noted] 200 app=x",
                                              "GET /noted-long [/noted-long] 200 app=x",
                                              "GET /nothing [] 404 ", "POST /echo [/echo] 200 "}));
}

// A raw connection to the server on 127.0.0.1, for what an HTTP client library would not send.
class RawConnection {
public:
    explicit RawConnection(int port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is only remembered here; Send then returns false, and the test fails at
        // that point if it checks the result.
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(m_fd); }
    // The object owns its descriptor, and a copy would close it a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the whole test program. A send that takes only part of the bytes counts as a failure
    // too.
    bool Send(std::string_view bytes) {
        return m_connected &&
               send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Ends the sending direction only: the server sees the end of input, while Read can still
    // receive.
    void HalfClose() { shutdown(m_fd, SHUT_WR); }
    // What arrives until the server closes or `wait` passes with nothing new.
    std::string Read(std::chrono::milliseconds wait = 5000ms) {
        std::string text;
        char buffer[4096];
        pollfd ready{m_fd, POLLIN, 0};
        // The wait starts anew with each piece that arrives, so it bounds the silence and not the
        // whole read. A time-out and a close return the same text; a test that must tell them
        // apart has to measure the time.
        while (poll(&ready, 1, static_cast<int>(wait.count())) == 1) {
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            // 0 means the server closed in order, and a negative value an error such as a reset.
            // Either way, what came before is returned.
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    int m_fd;
    bool m_connected = false;
};

// "HTTP/1.1 " is 9 characters long, so the code starts at offset 9, and atoi stops at the space
// after it. The size check makes sure three digits can be there. Anything else, an empty reply
// included, gives 0.
int StatusOf(const std::string& reply) {
    return reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

// The head of a reply without its body, and the body's length as Content-Length says it.
struct HeadAndLength {
    std::string head;
    std::size_t bodyBytes = 0;
};

HeadAndLength SplitReply(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) {
        // Without a blank line the head never ended, so all of the text counts as head.
        return {reply, 0};
    }
    // The length is counted from the bytes that really came; the 4 is the blank line's "\r\n\r\n".
    // The test sets it against the Content-Length header itself.
    return {reply.substr(0, end), reply.size() - end - 4};
}

// HEAD is answered on the same roads as GET (at once, and from a worker), with the same status and
// headers, Content-Length included, and no body; on the connection, a request after it is served.
TEST(HttpServer, HeadGetsTheHeadersOfGetWithoutTheBody) {
    HttpServerOptions options = EchoOptions();
    options.routes.push_back({"GET", "/slow", [](HttpRequest) { return Text(200, "slow body"); }, true});
    RunningServer server(std::move(options));
    for (const char* path : {"/query", "/slow"}) {
        RawConnection get(server.Port());
        // "Connection: close" makes Read end when the server closes, not after its full wait. The
        // "?abc" gives /query, which echoes its query, a body of 3 bytes to measure.
        get.Send("GET " + std::string(path) + "?abc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const HeadAndLength full = SplitReply(get.Read());
        RawConnection head(server.Port());
        head.Send("HEAD " + std::string(path) + "?abc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const HeadAndLength bare = SplitReply(head.Read());
        EXPECT_EQ(StatusOf(bare.head), 200) << path << "\n" << bare.head;
        EXPECT_EQ(bare.bodyBytes, 0u) << path;
        EXPECT_GT(full.bodyBytes, 0u) << path;
        // The number comes from the GET reply: 3 for "abc" and 9 for "slow body". HEAD must
        // announce that length although it sends nothing.
        const std::string length = "Content-Length: " + std::to_string(full.bodyBytes);
        EXPECT_NE(bare.head.find(length), std::string::npos) << path << "\n" << bare.head;
        EXPECT_NE(bare.head.find("Content-Type: text/plain"), std::string::npos) << path << "\n" << bare.head;
    }
    RawConnection kept(server.Port());
    // Both requests go out in one write, and the first does not ask for a close, so the second
    // must be read from the same connection.
    kept.Send("HEAD /query HTTP/1.1\r\nHost: x\r\n\r\nGET /query?second HTTP/1.1\r\nHost: x\r\n"
              "Connection: close\r\n\r\n");
    const std::string both = kept.Read();
    // The second status line has to follow the first reply's blank line directly; a stray byte
    // between them would be taken for the start of the next reply.
    EXPECT_NE(both.find("\r\n\r\nHTTP/1.1 200"), std::string::npos) << both;
    EXPECT_EQ(both.substr(both.size() - 6), "second") << both;
}

TEST(HttpServer, AWrongMethodOnTheWireGets405WithAllow) {
    RunningServer server(EchoOptions());
    RawConnection client(server.Port());
    client.Send("DELETE /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string reply = client.Read();
    EXPECT_EQ(StatusOf(reply), 405) << reply;
    // The name, the value and the line end are matched together, so "POST" must be the whole list.
    EXPECT_NE(reply.find("Allow: POST\r\n"), std::string::npos) << reply;
}

// At the total limit a new client is answered at once: in the place of the slowest body under way or
// of the connection that waited longest for its head, when they have been at it for a while; else 503
// with Retry-After.
TEST(HttpServer, AtTheConnectionLimitSlowBodiesMakeRoomAndOthersGetA503) {
    HttpServerOptions options = EchoOptions();
    options.limits.maxConnections = 40;
    options.limits.connectionsPerAddress = 100;
    RunningServer server(std::move(options));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.Port()));
        // The blank line that would end the head is left out, so each connection holds its place
        // while the server waits for the rest.
        ASSERT_TRUE(idle.back()->Send("GET /query HTTP/1.1\r\nHost: x\r\n"));
    }
    // Long enough for all 40 to be taken in, yet too short for any of them to count as having
    // waited a while.
    std::this_thread::sleep_for(200ms);
    RawConnection refused(server.Port());
    // Nothing was sent on this connection: the refusal comes on connecting, without waiting for a
    // request.
    const std::string refusal = refused.Read(2000ms);
    EXPECT_EQ(StatusOf(refusal), 503) << refusal;
    EXPECT_NE(refusal.find("Retry-After: "), std::string::npos) << refusal;
    // Once they have waited a while, the longest waiting gives its place.
    std::this_thread::sleep_for(1200ms);
    {
        RawConnection honest(server.Port());
        ASSERT_TRUE(honest.Send("GET /query?n HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(StatusOf(honest.Read(2000ms)), 200);
    }

    // Closes the 40 connections, so that the second half starts with its places free.
    idle.clear();
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.Port()));
        // The head is complete this time, but only 2 of the 1000 announced bytes follow, so these
        // are slow bodies and not slow heads.
        ASSERT_TRUE(slow.back()->Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nab"));
    }
    std::this_thread::sleep_for(1200ms);
    // The first of these needs a slow body to make way. Each one closes before the next connects,
    // so the later ones may also use the place it leaves.
    for (int i = 0; i < 5; ++i) {
        RawConnection honest(server.Port());
        ASSERT_TRUE(honest.Send("GET /query?n HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        const std::string reply = honest.Read(2000ms);
        EXPECT_EQ(StatusOf(reply), 200) << reply;
    }
}

// A request whose whole body came is no slow body, however long its handler takes.
TEST(HttpServer, ARequestWaitingForItsHandlerKeepsItsPlaceAtTheLimit) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    HttpServerOptions options = EchoOptions();
    options.routes.push_back({"POST", "/slow",
                              [&](HttpRequest req) {
                                  std::unique_lock lock(mutex);
                                  released.wait(lock, [&] { return release; });
                                  return Text(200, req.body);
                              },
                              true});
    // Two places, both filled below: one by a complete request held in its handler, the other by a
    // head that is not finished.
    options.limits.maxConnections = 2;
    RunningServer server(std::move(options));
    RawConnection waiting(server.Port());
    ASSERT_TRUE(waiting.Send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"));
    RawConnection idle(server.Port());
    // The one connection that may be put out. It is opened second, so the server must choose it
    // for what it still owes and not for its age.
    ASSERT_TRUE(idle.Send("GET /query HTTP/1.1\r\n"));
    std::this_thread::sleep_for(1200ms);
    {
        RawConnection honest(server.Port());
        ASSERT_TRUE(honest.Send("GET /query?n HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        // A 200 here means that one of the two gave up its place; the answer read at the end shows
        // that it was not the waiting request.
        EXPECT_EQ(StatusOf(honest.Read(2000ms)), 200);
    }
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    const std::string reply = waiting.Read(2000ms);
    EXPECT_EQ(StatusOf(reply), 200) << reply;
}

// A client may half-close its socket once the request is sent and still read the answer of a long
// handler, while other connections are open.
TEST(HttpServer, AHalfClosedClientGetsTheAnswerOfALongHandler) {
    HttpServerOptions options = EchoOptions();
    options.routes.push_back({"POST", "/slow",
                              [](HttpRequest req) {
                                  // Keeps the answer back long enough for the half-close to reach
                                  // the server first.
                                  std::this_thread::sleep_for(100ms);
                                  return Text(200, "slow " + req.body);
                              },
                              true});
    RunningServer server(std::move(options));
    std::vector<std::unique_ptr<RawConnection>> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(std::make_unique<RawConnection>(server.Port()));
        // Heads left unfinished, so these connections stay open and are watched by the server
        // while the slow answers are due.
        others.back()->Send("GET /query HTTP/1.1\r\n");
    }
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&] {
            RawConnection client(server.Port());
            client.Send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
            client.HalfClose();
            const std::string reply = client.Read();
            // The comparison adds 1 or 0. It is counted rather than asserted in the thread, and
            // the total is checked once all have been joined.
            answered += StatusOf(reply) == 200 && reply.find("slow hello") != std::string::npos;
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(answered, 6);
}

struct FramingCase {
    const char* name;
    const char* request;
    int status;
};

class Framing : public testing::TestWithParam<FramingCase> {};

// A request whose length is ambiguous is refused and its connection closed, so that nothing after it
// is read as a request of its own.
TEST_P(Framing, AmbiguousRequestsAreRefusedAndTheirConnectionClosed) {
    RunningServer server(EchoOptions());
    RawConnection client(server.Port());
    ASSERT_TRUE(client.Send(GetParam().request));
    const std::string reply = client.Read();
    EXPECT_EQ(StatusOf(reply), GetParam().status) << reply;
    // The search starts at 1 to pass over the reply's own status line; any other hit would be an
    // answer to the request hidden behind the first.
    EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << reply;
}

// In LengthAndChunked both readings end the body at the same place, since "0\r\n\r\n" is also 5
// bytes, so a server that just picked one would go on to answer the GET. In DifferingLengths, 5
// ends after "hello" while 40 runs on into the GET. Two equal lengths are not ambiguous and are
// served. An encoded NUL is refused in the path but passed on in the query.
INSTANTIATE_TEST_SUITE_P(
    HttpServer, Framing,
    testing::Values(FramingCase{"LengthAndChunked",
                                "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: "
                                "chunked\r\n\r\n0\r\n\r\nGET /query?smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
                                400},
                    FramingCase{"DifferingLengths",
                                "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: "
                                "40\r\n\r\nhelloGET /query?smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
                                400},
                    FramingCase{"SameLengthTwice",
                                "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: "
                                "5\r\nContent-Length: 5\r\n\r\nhello",
                                200},
                    FramingCase{"NulInTheTarget",
                                "GET /query%00x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 400},
                    FramingCase{"NulInTheQueryIsData",
                                "GET /query?a=%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200}),
    [](const auto& info) { return std::string(info.param.name); });

HttpServerOptions JsonErrorOptions() {
    HttpServerOptions options = EchoOptions();
    options.errorReply = [](int status, const std::string& message) {
        // The message goes into the JSON unescaped, so it must not contain a quote or a backslash;
        // the tests below parse the result.
        HttpResponse reply = Text(status, "{\"error\":\"" + message + "\"}");
        reply.contentType = "application/json";
        return reply;
    };
    return options;
}

// The body of the one answer on a closed connection, when its head announces its length exactly.
std::string BodyOf(const std::string& reply) {
    const std::size_t headEnd = reply.find("\r\n\r\n");
    const std::size_t length = reply.find("\r\nContent-Length: ");
    // The length must be found before the blank line, so that text in the body is not mistaken for
    // a header.
    if (headEnd == std::string::npos || length == std::string::npos || length > headEnd) {
        return {};
    }
    const std::string body = reply.substr(headEnd + 4);
    // "\r\nContent-Length: " is 18 characters, and the number is read up to the line end. If a
    // second answer followed, the rest would be longer than announced and the result empty.
    return std::stoul(reply.substr(length + 18)) == body.size() ? body : std::string();
}

struct RefusedHeadCase {
    const char* name;
    // A std::string and not a pointer, because some heads are put together at run time and one
    // contains a NUL, at which a C string would end.
    std::string request;
    int status;
};

// GoogleTest finds this by its name when it prints a parameter. Printing the name alone keeps
// requests of 40000 bytes and more out of the output.
void PrintTo(const RefusedHeadCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedHeads : public testing::TestWithParam<RefusedHeadCase> {};

// Heads that libmicrohttpd would answer with an HTML page of its own (or, for the first and the last,
// not at all) get the service's error reply, once, and their connection closes: a request sent after
// them is never answered.
TEST_P(RefusedHeads, GetTheServersOwnErrorReplyAndTheConnectionCloses) {
    RunningServer server(JsonErrorOptions());
    RawConnection client(server.Port());
    // The extra GET goes out in the same write, so it is already there to be read if the
    // connection is wrongly kept.
    ASSERT_TRUE(client.Send(GetParam().request + "GET /query?smuggled HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string reply = client.Read();
    EXPECT_EQ(StatusOf(reply), GetParam().status) << reply.substr(0, 300);
    // BodyOf gives an empty string when the length does not match, and that does not parse, so the
    // assertion below covers the framing of the reply as well as its JSON.
    const JsonPtr body(cJSON_Parse(BodyOf(reply).c_str()));
    ASSERT_TRUE(body) << reply.substr(0, 300);
    EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItemCaseSensitive(body.get(), "error"))) << reply;
    EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << reply;
}

// Neither constant ends its head: a case adds its own header and then the blank line.
const std::string kGetHead = "GET /query HTTP/1.1\r\nHost: x\r\n";
const std::string kPostHead = "POST /echo HTTP/1.1\r\nHost: x\r\n";

// NulInAHeader passes an explicit length, since a string built from the literal alone would stop
// at the NUL. Too long a target gets 414, while headers that are too long or too many get 431. A
// length too large for any number is a 413, and one that is no number a 400.
INSTANTIATE_TEST_SUITE_P(
    HttpServer, RefusedHeads,
    testing::Values(
        RefusedHeadCase{"NotHttp", "HELLO\r\n\r\n", 400},
        RefusedHeadCase{"NoVersion", "GET /query\r\n\r\n", 400},
        RefusedHeadCase{"LowerCaseVersion", "GET /query http/1.1\r\nHost: x\r\n\r\n", 400},
        RefusedHeadCase{"VersionTwo", "GET /query HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        RefusedHeadCase{"VersionZeroNine", "GET /query HTTP/0.9\r\nHost: x\r\n\r\n", 505},
        RefusedHeadCase{"HeaderWithoutColon", kGetHead + "Broken\r\n\r\n", 400},
        RefusedHeadCase{"BareCrInAHeader", kGetHead + "X-A: b\rX-B: c\r\n\r\n", 400},
        RefusedHeadCase{"NulInAHeader", kGetHead + std::string("X-A: b\0c\r\n\r\n", 13), 400},
        RefusedHeadCase{"FoldedFirstHeader", "GET /query HTTP/1.1\r\n folded\r\nHost: x\r\n\r\n", 400},
        RefusedHeadCase{"LengthNotANumber", kPostHead + "Content-Length: abc\r\n\r\n", 400},
        RefusedHeadCase{"LengthBeyondAnyNumber",
                        kPostHead + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
        RefusedHeadCase{"LongTarget",
                        "GET /query?" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        RefusedHeadCase{"LongHeader", kGetHead + "X: " + std::string(40000, 'a') + "\r\n\r\n", 431},
        RefusedHeadCase{"ManyHeaders",
                        [] {
                            std::string head = kGetHead;
                            for (int i = 0; i < 8000; ++i) {
                                // Each line is 6 bytes, so 8000 of them add 48000: many short
                                // headers, where LongHeader has a single long one.
                                head += "X: a\r\n";
                            }
                            return head + "\r\n";
                        }(),
                        431},
        RefusedHeadCase{"UnknownTransferCoding", kPostHead + "Transfer-Encoding: gzip\r\n\r\nabc", 501}),
    [](const auto& info) { return std::string(info.param.name); });

// The head check's limits stay below the library's: the largest head it passes, with the most lines
// and a body after it, is served.
TEST(HttpServer, TheLargestHeadPassedIsServed) {
    RunningServer server(JsonErrorOptions());
    // The default limits, which the server is taken to use as well; the sizes below follow them if
    // they change.
    const RequestHeadLimits limits;
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked body" : "body of a given length");
        // "/echo?" is 6 characters, so with maxTargetBytes - 10 letters after it the target is 4
        // bytes below its limit.
        std::string head = "POST /echo?" + std::string(limits.maxTargetBytes - 10, 'q') +
                           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                           (chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 20000\r\n");
        // Host, Connection, the length, these and Z: the most lines passed.
        for (std::size_t line = 4; line < limits.maxHeaderLines; ++line) {
            head += "X: y\r\n";
        }
        head += "Z: ";
        // The last header fills what is left of the head; the 4 is for the "\r\n\r\n" that ends
        // it. "Z: " is added in a statement of its own so that head.size() already includes it.
        head += std::string(limits.maxHeadBytes - head.size() - 4, 'z') + "\r\n\r\n";
        ASSERT_EQ(head.size(), limits.maxHeadBytes);
        RawConnection client(server.Port());
        const std::string body(20000, 'b');
        // 4e20 is 20000 in hexadecimal, the size of the single chunk; the chunk of size 0 ends the
        // body.
        ASSERT_TRUE(client.Send(head + (chunked ? "4e20\r\n" + body + "\r\n0\r\n\r\n" : body)));
        const std::string reply = client.Read();
        EXPECT_EQ(StatusOf(reply), 200) << reply.substr(0, 300);
        // Compared inside EXPECT_TRUE, so that a failure does not print two bodies of 20000 bytes.
        EXPECT_TRUE(BodyOf(reply) == body) << "the body echoed whole";
    }
}

// Silence before the first head ends the connection at the idle time-out, not only at the head
// deadline; a head sent in time is still served.
TEST(HttpServer, ASilentNewConnectionIsClosedAtTheIdleTimeOut) {
    HttpServerOptions options = EchoOptions();
    // The two limits are set far apart, so the time of the close shows which one was at work.
    options.limits.idleTimeout = 1s;
    options.limits.headDeadline = 30s;
    RunningServer server(std::move(options));
    RawConnection silent(server.Port());
    RawConnection late(server.Port());
    // Half the idle time-out: the late connection has been silent for a while but is still within
    // its time.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(late.Send("GET /query?late HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(StatusOf(late.Read()), 200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.Read(10s), "");
    // 5 seconds lies below both the head deadline of 30 and Read's own wait of 10, so neither can
    // pass for the idle time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "closed by the idle time-out";
}

TEST(HttpServer, SecondServerCannotTakeTheSamePort) {
    RunningServer first(EchoOptions());
    HttpServer second(EchoOptions());
    // The first server holds the port for the whole test, and the failure must come from Bind
    // itself, since the second is not served.
    EXPECT_FALSE(second.Bind("127.0.0.1", first.Port()));
}

TEST(HttpServer, StopBeforeServeMakesServeReturn) {
    HttpServer server(EchoOptions());
    ASSERT_TRUE(server.Bind("127.0.0.1", 0));
    // The stop must be remembered: Serve has not been entered yet and would otherwise run with
    // nobody left to end it.
    server.Stop();
    std::thread serving([&server] { server.Serve(); });
    // This join is the check: it returns only if Serve does.
    serving.join();
}

} // namespace

} // namespace ovrano::faced

// The HTTP layer alone: routing, the errors it answers itself, the limits on a body, the long handlers
// on their worker threads, and what it reports of each exchange.
#include "faced/http/HttpServer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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
    options.routes = {
        {"POST", "/echo", [](HttpRequest req) { return Text(200, req.body); }, false},
        {"GET", "/query", [](HttpRequest req) { return Text(200, std::string(req.Query())); }, false},
        {"GET", "/throws", [](HttpRequest) -> HttpResponse { throw std::runtime_error("boom"); }, false},
    };
    options.errorReply = [](int status, const std::string& message) {
        return Text(status, "error: " + message);
    };
    return options;
}

HttpRequest Request(std::string method, std::string path, std::string body = {}) {
    HttpRequest req;
    req.method = std::move(method);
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
    const char* body;
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ComeFromTheRouteOrTheErrorReply) {
    const AnswerCase& c = GetParam();
    const HttpResponse res = Answer(EchoOptions(), Request(c.method, c.path, "hello"));
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body.rfind(c.body, 0), 0u) << res.body;
}

INSTANTIATE_TEST_SUITE_P(HttpServer, Answers,
                         testing::Values(AnswerCase{"Route", "POST", "/echo", 200, "hello"},
                                         AnswerCase{"UnknownPath", "GET", "/nothing", 404, "error: "},
                                         AnswerCase{"WrongMethod", "GET", "/echo", 404, "error: "},
                                         AnswerCase{"HandlerThrows", "GET", "/throws", 500, "error: "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpServer, FindRouteMatchesMethodAndPathExactly) {
    const HttpServerOptions options = EchoOptions();
    ASSERT_NE(FindRoute(options.routes, "POST", "/echo"), nullptr);
    EXPECT_EQ(FindRoute(options.routes, "POST", "/echo")->path, "/echo");
    EXPECT_EQ(FindRoute(options.routes, "POST", "/echo/"), nullptr);
    EXPECT_EQ(FindRoute(options.routes, "post", "/echo"), nullptr);
}

TEST(HttpRequest, HeaderIgnoresCaseAndQueryIsUndecoded) {
    HttpRequest req = Request("GET", "/query");
    req.target = "/query?a=%41&b";
    req.headers = {{"Content-Type", "text/plain"}};
    EXPECT_EQ(req.Header("content-type"), "text/plain");
    EXPECT_EQ(req.Header("Accept"), "");
    EXPECT_EQ(req.Query(), "a=%41&b");
}

// A server on 127.0.0.1 serving on a thread of its own.
class RunningServer {
public:
    explicit RunningServer(HttpServerOptions options) : m_server(std::move(options)) {
        const auto port = m_server.Bind("127.0.0.1", 0);
        EXPECT_TRUE(port) << (port ? "" : port.Error());
        m_port = port ? *port : 0;
        m_thread = std::thread([this] { m_server.Serve(); });
    }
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
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> waiting{0};
    HttpServerOptions options = EchoOptions();
    options.routes.push_back({"GET", "/slow",
                              [&](HttpRequest) {
                                  ++waiting;
                                  std::unique_lock lock(mutex);
                                  released.wait(lock, [&] { return release; });
                                  return Text(200, "slow");
                              },
                              true});
    options.limits.workerThreads = 2;
    RunningServer server(std::move(options));
    std::vector<std::thread> slowClients;
    std::atomic<int> slowAnswered{0};
    for (int i = 0; i < 2; ++i) {
        slowClients.emplace_back([&] {
            httplib::Client client("127.0.0.1", server.Port());
            client.set_read_timeout(10s);
            if (const auto res = client.Get("/slow"); res && res->status == 200) {
                ++slowAnswered;
            }
        });
    }
    while (waiting < 2) {
        std::this_thread::sleep_for(5ms);
    }
    httplib::Client client("127.0.0.1", server.Port());
    const auto quick = client.Post("/echo", "quick", "text/plain");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->body, "quick");
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    for (std::thread& t : slowClients) {
        t.join();
    }
    EXPECT_EQ(slowAnswered, 2);
}

TEST(HttpServer, ReportsEachExchangeWithItsRoute) {
    std::mutex mutex;
    std::vector<std::string> seen;
    HttpServerOptions options = EchoOptions();
    options.onExchange = [&](const HttpExchange& exchange) {
        const std::lock_guard lock(mutex);
        seen.push_back(std::string(exchange.method) + " " + std::string(exchange.path) + " [" +
                       std::string(exchange.route) + "] " + std::to_string(exchange.status));
    };
    {
        RunningServer server(std::move(options));
        httplib::Client client("127.0.0.1", server.Port());
        client.Post("/echo", "x", "text/plain");
        client.Get("/nothing?key=secret");
    }
    const std::lock_guard lock(mutex);
    std::sort(seen.begin(), seen.end()); // the two may end in either order
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /nothing [] 404", "POST /echo [/echo] 200"}));
}

TEST(HttpServer, SecondServerCannotTakeTheSamePort) {
    RunningServer first(EchoOptions());
    HttpServer second(EchoOptions());
    EXPECT_FALSE(second.Bind("127.0.0.1", first.Port()));
}

TEST(HttpServer, StopBeforeServeMakesServeReturn) {
    HttpServer server(EchoOptions());
    ASSERT_TRUE(server.Bind("127.0.0.1", 0));
    server.Stop();
    std::thread serving([&server] { server.Serve(); });
    serving.join();
}

} // namespace

} // namespace ovrano::faced

// The face service's HTTP layer: an event-driven server over libmicrohttpd that reads requests under
// limits of size, time and number, and hands each complete request to the handler of its route.
//
// A few threads move the bytes of every connection (epoll), so that slow, idle and half-sent requests
// cost memory but no thread; handlers that may take long run on separate worker threads while their
// connection waits. What a client may hold:
//   - a request head must be complete within headDeadline of the connection's start (or of the end of
//     its previous request), however slowly its bytes arrive;
//   - a connection that moves nothing for idleTimeout is closed;
//   - a body must be complete within bodyDeadline of its head (408), and not exceed maxBodyBytes (413);
//     all bodies being read together hold at most maxBufferedBodyBytes (503 beyond);
//   - one address holds at most connectionsPerAddress connections, the ones beyond are closed at once;
//     a trusted proxy may hold any number, and each client behind it at most connectionsPerAddress
//     requests at once (503 beyond);
//   - all together hold at most maxConnections: a connection beyond takes the place of the slowest
//     body under way when one has sent little for a second or more, else of the connection that has
//     waited longest (a second or more) for a request head; without either it is answered 503 with
//     Retry-After and closed at once.
// Each connection's first request head is checked before the library parses it (see RequestHead.h), so
// that heads it cannot parse get errorReply rather than the library's own HTML page; later requests on a
// kept connection, and chunked framing, are parsed by the library alone.
// Handlers and the exchange observer run on the server's threads, several at once.
#pragma once

#include "faced/http/ClientAddress.h"
#include "platform/Expected.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrano::faced {

struct HttpRequest {
    std::string method;
    // The path, percent-decoded, without the query.
    std::string path;
    // The request target as sent: path and query, undecoded.
    std::string target;
    // "HTTP/1.0" or "HTTP/1.1".
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The client's address as text ("127.0.0.1", "::1"): behind a trusted proxy, the one it saw.
    std::string remoteAddress;

    // The value of the first header of this name, ASCII case ignored; empty when there is none.
    std::string_view Header(std::string_view name) const;
    // The query of the target, undecoded; empty when there is none.
    std::string_view Query() const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    // Further headers, such as Retry-After.
    std::vector<std::pair<std::string, std::string>> headers;
    // What the handler tells the exchange observer of the request (whose it was, say); never sent.
    std::string note;
};

// A request handler takes the request by value, so that it can free a large body early.
using HttpHandler = std::function<HttpResponse(HttpRequest)>;

struct HttpRoute {
    std::string method;
    std::string path;
    HttpHandler handler;
    // True for handlers that may take long or wait for a shared resource: they run on the worker
    // threads, which write the answer themselves and close the connection after it (so that a client
    // that half-closed its socket gets it too). The others run at once on the thread that read the
    // request, and must be quick.
    bool runsLong = false;
    // The set of worker threads a long handler runs on (see HttpServerLimits::laneThreads): a handler
    // never waits behind those of another lane, so that quick work is not queued behind slow work.
    std::size_t lane = 0;
    // For long handlers: at most this many requests of this route from one client address (an IPv6
    // address counts as its /64) run at once; the others wait, suspended and without a thread, in the
    // order they came. 0: no bound.
    std::size_t perClient = 0;
};

// What is known of an exchange when it ends, for the log and for figures.
struct HttpExchange {
    std::string_view method;
    std::string_view path;
    // The path of the route that served it; empty when none did.
    std::string_view route;
    std::string_view remoteAddress;
    // The status answered; 0 when the connection ended without an answer.
    int status = 0;
    // From the complete request head to the end of the exchange.
    std::chrono::microseconds duration{0};
    // The note of the reply sent; empty when there was none.
    std::string_view note;
};

struct HttpServerLimits {
    // Largest request body: a JPEG of about 23 MB once Base64 and form encoding have grown it.
    std::size_t maxBodyBytes = 32u << 20;
    // Request bodies held at once while they arrive, all clients together (503 beyond).
    std::size_t maxBufferedBodyBytes = 256u << 20;
    // A client that sends or reads nothing for this long is dropped...
    std::chrono::seconds idleTimeout{10};
    // ...one whose request head is not complete this long after it connected (or after its previous
    // answer) too, however slowly it sends...
    std::chrono::seconds headDeadline{10};
    // ...and one that takes longer than this for the whole body is refused (408).
    std::chrono::seconds bodyDeadline{60};
    // Connections held at once from one address, and in all (lowered at start to what the process may
    // open); the ones beyond are closed at once.
    unsigned connectionsPerAddress = 32;
    unsigned maxConnections = 4000;
    // Threads that move bytes; threads that run the long handlers of lane 0, and of each further lane
    // (lane 1, 2, ...); a route of a lane not given here runs on lane 0.
    std::size_t ioThreads = 2;
    std::size_t workerThreads = 8;
    std::vector<std::size_t> laneThreads;
    // Peers whose X-Forwarded-For names the client (see ClientAddress); from anyone else it is ignored.
    std::vector<AddressRange> trustedProxies;
    // Proxies in a row in front of the service, each adding its hop: the client is the hop the farthest
    // of them added.
    unsigned proxyHops = 1;
};

struct HttpServerOptions {
    std::vector<HttpRoute> routes;
    // Makes the reply for an error the server finds itself (malformed head 400, no route 404, a method
    // the path is not served with 405 (the server adds Allow), deadline 408, size 413, target 414, head 431,
    // handler exception 500, transfer coding 501, memory 503, HTTP version 505); message is a short English
    // text.
    std::function<HttpResponse(int status, const std::string& message)> errorReply;
    // Called once for every request that got as far as a complete head; may be empty.
    std::function<void(const HttpExchange&)> onExchange;
    HttpServerLimits limits;
};

// The route for a method and decoded path; nullptr when there is none. HEAD takes the GET route of
// the path: the server sends its headers and no body.
const HttpRoute* FindRoute(const std::vector<HttpRoute>& routes, std::string_view method,
                           std::string_view path);

// The methods served on a path, for an Allow header ("GET, HEAD, POST"); empty when no route has it.
std::string AllowedMethods(const std::vector<HttpRoute>& routes, std::string_view path);

// Answers a complete request as the server would, without a socket: the route's handler (on the
// calling thread), errorReply 405 with Allow for a method the path is not served with, errorReply 404
// when no route has the path, errorReply 500 when the handler throws. The reply to HEAD keeps its body
// here; the server leaves it out on the wire.
HttpResponse Answer(const HttpServerOptions& options, HttpRequest request);

class HttpServer {
public:
    explicit HttpServer(HttpServerOptions options);
    // Stops serving; the thread in Serve() must have returned before the server goes.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Creates the listening socket (SO_REUSEADDR, never SO_REUSEPORT, so that a second server cannot
    // take the same port); port 0 takes any free port. Returns the port bound, or why it failed.
    Expected<int> Bind(const std::string& host, int port);
    // Serves on the bound socket until Stop(). Requests already handed to a handler are answered
    // before it returns. False when serving could not start (no socket bound, the library refused).
    // serving, when given, is called on this thread once requests are answered, before any stop.
    bool Serve(const std::function<void()>& serving = {});
    // Makes Serve() return, also when it has not begun yet; safe from any thread, also from a handler.
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ovrano::faced

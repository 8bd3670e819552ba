#include "faced/http/HttpServer.h"

#include "faced/http/ConnectionGate.h"
#include "faced/http/ConnectionTable.h"
#include "faced/http/HttpWire.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <microhttpd.h>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unordered_map>

namespace ovrano::faced {

namespace {

using Clock = Connection::Clock;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

// Connections accepted beyond our limit, so that the ones we answer 503 are taken instead of left in the
// backlog.
constexpr unsigned kRefusalRoom = 128;

// Why the request's framing cannot be trusted (two ways of giving its length, or two lengths), so that
// the connection must close before anything after the head is read as a request; empty when sound.
std::string AmbiguousFraming(const HttpRequest& request) {
    std::optional<std::string_view> length;
    bool chunked = false;
    for (const auto& [name, value] : request.headers) {
        if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
            chunked = true;
        } else if (EqualsIgnoringCase(name, "Content-Length")) {
            if (length && *length != value) {
                return "differing Content-Length headers";
            }
            length = value;
        }
    }
    return length && chunked ? "both Content-Length and Transfer-Encoding" : "";
}

// A transfer coding other than chunked alone: the library could not tell where its body ends.
bool UnknownTransferCoding(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) {
        std::string_view coding = value;
        while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
            coding.remove_prefix(1);
        }
        while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
            coding.remove_suffix(1);
        }
        if (EqualsIgnoringCase(name, "Transfer-Encoding") && !EqualsIgnoringCase(coding, "chunked")) {
            return true;
        }
    }
    return false;
}

// A NUL byte in the path, which the library's decoding would cut the path at.
bool PathHoldsNul(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    return path.find("%00") != std::string_view::npos || path.find('\0') != std::string_view::npos;
}

HttpResponse RunHandler(const HttpServerOptions& options, const HttpRoute& route, HttpRequest request) {
    try {
        return route.handler(std::move(request));
    } catch (...) {
        return options.errorReply(500, "internal error");
    }
}

// 405 with Allow when the path is served with other methods, else 404.
HttpResponse NoRouteReply(const HttpServerOptions& options, std::string_view path) {
    const std::string allowed = AllowedMethods(options.routes, path);
    if (allowed.empty()) {
        return options.errorReply(404, "no such endpoint");
    }
    HttpResponse reply = options.errorReply(405, "method not allowed; this path takes " + allowed);
    reply.headers.emplace_back("Allow", allowed);
    return reply;
}

} // namespace

std::string_view HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoringCase(key, name)) {
            return value;
        }
    }
    return {};
}

std::string_view HttpRequest::Query() const {
    const std::string_view all = target;
    const std::size_t question = all.find('?');
    return question == std::string_view::npos ? std::string_view() : all.substr(question + 1);
}

const HttpRoute* FindRoute(const std::vector<HttpRoute>& routes, std::string_view method,
                           std::string_view path) {
    const std::string_view served = method == "HEAD" ? std::string_view("GET") : method;
    for (const HttpRoute& route : routes) {
        if (route.method == served && route.path == path) {
            return &route;
        }
    }
    return nullptr;
}

std::string AllowedMethods(const std::vector<HttpRoute>& routes, std::string_view path) {
    std::set<std::string> methods;
    for (const HttpRoute& route : routes) {
        if (route.path == path) {
            methods.insert(route.method);
            if (route.method == "GET") {
                methods.insert("HEAD");
            }
        }
    }
    std::string allowed;
    for (const std::string& method : methods) {
        allowed += (allowed.empty() ? "" : ", ") + method;
    }
    return allowed;
}

HttpResponse Answer(const HttpServerOptions& options, HttpRequest request) {
    const HttpRoute* route = FindRoute(options.routes, request.method, request.path);
    if (route == nullptr) {
        return NoRouteReply(options, request.path);
    }
    return RunHandler(options, *route, std::move(request));
}

// The adapter over libmicrohttpd that joins the gate (which accepts), the connection table (which
// owns every connection's state and limits them) and the workers (which run the long handlers). The
// library points to a begun connection's state (socket context), owns each request's (request context)
// and calls in on its I/O threads; a long
// request is suspended while a worker runs its handler and writes its answer. Serve() owns the gate, the
// library's daemon and the workers for as long as it runs; m_stateMutex guards the stop and the count of
// requests in the workers' hands.
class HttpServer::Impl {
public:
    explicit Impl(HttpServerOptions options) : m_options(std::move(options)), m_table(m_options) {}

    Expected<int> Bind(const std::string& host, int port);
    bool Serve(const std::function<void()>& serving);
    void Stop() {
        {
            const std::lock_guard lock(m_stateMutex);
            m_stopRequested = true;
        }
        m_stateChanged.notify_all();
    }

private:
    // One per request whose head is complete (libmicrohttpd's request context).
    struct Request {
        explicit Request(Impl& owner) : impl(owner) {}
        ~Request() { impl.m_bufferedBytes -= reservedBytes; }
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

        Impl& impl;
        Connection* connection = nullptr;
        Clock::time_point headAt;
        HttpRequest request;
        std::string method;
        std::string path;
        std::string remote;
        // Counted in the table's requests of its client, remote.
        bool proxied = false;
        const HttpRoute* route = nullptr;
        std::size_t reservedBytes = 0;
        bool dispatched = false;
        std::optional<HttpResponse> reply;
        // The worker wrote the reply to the socket itself; the connection only has to close.
        bool written = false;
        int status = 0;
        std::string note;
    };

    static MHD_Result OnAccess(void* cls, MHD_Connection* connection, const char* url, const char* method,
                               const char* version, const char* data, std::size_t* size, void** context);
    static void OnCompleted(void* cls, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode reason);
    static void OnConnection(void* cls, MHD_Connection* connection, void** context,
                             MHD_ConnectionNotificationCode code);
    static void* OnUri(void* cls, const char* uri, MHD_Connection* connection);

    MHD_Result Begin(MHD_Connection* connection, const char* url, const char* method, const char* version,
                     void** context);
    MHD_Result Receive(Request& request, const char* data, std::size_t* size);
    MHD_Result Complete(MHD_Connection* connection, Request& request);
    MHD_Result Queue(MHD_Connection* connection, Request& request, const HttpResponse& reply);
    MHD_Result Refuse(Request& request, int status, const std::string& message);
    // The most connections the library may hold, and the most of them not cut, from the limits and
    // from the descriptors the process may open.
    std::pair<unsigned, unsigned> ConnectionLimits() const;
    // Hands a suspended request to its lane's workers (503 when they are finishing); clientKey names
    // the client's count of running requests of a bounded route, empty for the others.
    void Launch(MHD_Connection* connection, Request& request, std::string clientKey);
    // One of the client's requests ended: the next one waiting runs, else the count goes down.
    void LaunchNext(const std::string& clientKey);
    // Waits for Stop(), then lets every request handed to a worker be answered.
    void AwaitStop();

    const HttpServerOptions m_options;
    // Every connection, from the gate's accept to the library's close.
    ConnectionTable m_table;
    UniqueFd m_listenSocket;

    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_stopRequested = false;
    // Requests handed to the workers and not yet ended.
    int m_inService = 0;

    std::atomic<std::size_t> m_bufferedBytes{0};
    // Lane 0 first; every lane's threads live while Serve() runs.
    std::vector<std::unique_ptr<WorkerPool>> m_workers;

    // Requests of bounded routes per route and client address: those running, and those suspended
    // until one of them ends.
    struct ClientRequests {
        std::size_t running = 0;
        std::deque<std::pair<MHD_Connection*, Request*>> waiting;
    };
    std::mutex m_clientsMutex;
    std::unordered_map<std::string, ClientRequests> m_clients;
};

Expected<int> HttpServer::Impl::Bind(const std::string& host, int port) {
    if (m_listenSocket) {
        return Failure{"already bound"};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const std::string where = port == 0 ? host : host + ":" + service;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return Failure{"cannot listen on " + where + ": unknown address"};
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        UniqueFd fd(socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           address->ai_protocol));
        if (!fd) {
            continue;
        }
        const int yes = 1;
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (address->ai_family == AF_INET6) {
            setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        }
        sockaddr_storage bound{};
        socklen_t boundLength = sizeof bound;
        if (bind(fd.Get(), address->ai_addr, address->ai_addrlen) != 0 || listen(fd.Get(), SOMAXCONN) != 0 ||
            getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
            continue;
        }
        m_listenSocket = std::move(fd);
        return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    return Failure{"cannot listen on " + where};
}

std::pair<unsigned, unsigned> HttpServer::Impl::ConnectionLimits() const {
    const HttpServerLimits& limits = m_options.limits;
    // Every connection takes a descriptor; keep some for the files and pipes of the process.
    rlimit files{};
    unsigned libraryLimit = limits.maxConnections + kRefusalRoom;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        libraryLimit = static_cast<unsigned>(
            std::clamp<rlim_t>(files.rlim_cur > 64 ? files.rlim_cur - 64 : 1, 1, libraryLimit));
    }
    const unsigned connectionLimit =
        std::min(limits.maxConnections, libraryLimit > 2 * kRefusalRoom ? libraryLimit - kRefusalRoom
                                                                        : std::max(1u, libraryLimit / 2));
    return {libraryLimit, connectionLimit};
}

bool HttpServer::Impl::Serve(const std::function<void()>& serving) {
    {
        const std::lock_guard lock(m_stateMutex);
        if (m_stopRequested) {
            return true;
        }
        if (!m_listenSocket) {
            return false;
        }
    }
    const HttpServerLimits& limits = m_options.limits;
    const auto [libraryLimit, connectionLimit] = ConnectionLimits();
    m_table.SetLimit(connectionLimit);
    m_workers.push_back(std::make_unique<WorkerPool>(std::max<std::size_t>(limits.workerThreads, 1)));
    for (const std::size_t threads : limits.laneThreads) {
        m_workers.push_back(std::make_unique<WorkerPool>(std::max<std::size_t>(threads, 1)));
    }
    // The gate, not the library, accepts: it checks each first head before the library parses it.
    const unsigned flags =
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::OnAccess, this, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(std::max<std::size_t>(limits.ioThreads, 1)), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.idleTimeout.count()), MHD_OPTION_CONNECTION_LIMIT, libraryLimit,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::OnConnection, this, MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnUri, this, MHD_OPTION_END);
    ConnectionGate gate(m_options, m_table, [daemon](int fd, const sockaddr* address, socklen_t length) {
        return MHD_add_connection(daemon, fd, address, length) == MHD_YES;
    });
    if (daemon == nullptr || !gate.Start(m_listenSocket.Get(), libraryLimit)) {
        if (daemon != nullptr) {
            MHD_stop_daemon(daemon);
        }
        m_workers.clear();
        return false;
    }
    m_table.StartWatch();
    if (serving) {
        serving();
    }
    AwaitStop();
    gate.Stop();
    MHD_stop_daemon(daemon);
    // Handed over as the library stopped, never begun by it (which closed them).
    m_table.ReleaseAllHandedOver();
    m_table.StopWatch();
    m_workers.clear();
    m_listenSocket.Reset();
    return true;
}

void HttpServer::Impl::AwaitStop() {
    {
        std::unique_lock lock(m_stateMutex);
        m_stateChanged.wait(lock, [this] { return m_stopRequested; });
    }
    // New connections are still taken while the requests under way finish: a detection that arrives
    // now is refused with 503 once the workers are finishing.
    // Every request handed to a worker is answered: the library must not stop with a connection
    // suspended, and a detection that has run should reach its client.
    for (const auto& lane : m_workers) {
        lane->Finish();
    }
    std::unique_lock lock(m_stateMutex);
    m_stateChanged.wait_for(lock, std::chrono::seconds(5), [this] { return m_inService == 0; });
}

void HttpServer::Impl::OnConnection(void* cls, MHD_Connection* connection, void** context,
                                    MHD_ConnectionNotificationCode code) {
    Impl& self = *static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        // The gate admitted the connection and made its state.
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info != nullptr) {
            *context = self.m_table.TakeHandedOver(info->connect_fd);
        }
        return;
    }
    auto* state = static_cast<Connection*>(*context);
    *context = nullptr;
    if (state != nullptr) {
        self.m_table.Release(*state);
    }
}

void* HttpServer::Impl::OnUri(void*, const char* uri, MHD_Connection* connection) {
    if (const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
        if (auto* state = static_cast<Connection*>(info->socket_context)) {
            state->target = uri;
        }
    }
    return nullptr;
}

MHD_Result HttpServer::Impl::OnAccess(void* cls, MHD_Connection* connection, const char* url,
                                      const char* method, const char* version, const char* data,
                                      std::size_t* size, void** context) {
    Impl& self = *static_cast<Impl*>(cls);
    if (*context == nullptr) {
        return self.Begin(connection, url, method, version, context);
    }
    Request& request = *static_cast<Request*>(*context);
    if (*size != 0) {
        return self.Receive(request, data, size);
    }
    return self.Complete(connection, request);
}

MHD_Result HttpServer::Impl::Begin(MHD_Connection* connection, const char* url, const char* method,
                                   const char* version, void** context) {
    auto request = std::make_unique<Request>(*this);
    request->headAt = Clock::now();
    HttpRequest& http = request->request;
    http.method = method;
    http.path = url;
    http.version = version;
    if (const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
        request->connection = static_cast<Connection*>(info->socket_context);
    }
    if (request->connection != nullptr) {
        http.target = std::move(request->connection->target);
        http.remoteAddress = request->connection->remote;
        m_table.BeginRequest(*request->connection);
    }
    if (http.target.empty()) {
        http.target = url;
    }
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* headers, MHD_ValueKind, const char* key, const char* value) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(headers)->emplace_back(
                key, value != nullptr ? value : "");
            return MHD_YES;
        },
        &http.headers);
    if (request->connection != nullptr && request->connection->trustedPeer) {
        std::vector<std::string_view> forwarded;
        for (const auto& [name, value] : http.headers) {
            if (EqualsIgnoringCase(name, "X-Forwarded-For")) {
                forwarded.push_back(value);
            }
        }
        http.remoteAddress = ClientAddress(m_options.limits.trustedProxies, http.remoteAddress, forwarded,
                                           m_options.limits.proxyHops);
    }
    // Kept apart from the request, which a handler takes away.
    request->method = http.method;
    request->path = http.path;
    request->remote = http.remoteAddress;
    Request& state = *request;
    *context = request.release();

    if (const std::string ambiguous = AmbiguousFraming(http); !ambiguous.empty()) {
        return Refuse(state, 400, "request framing refused: " + ambiguous);
    }
    if (UnknownTransferCoding(http)) {
        return Refuse(state, 501, "transfer coding not supported: only chunked");
    }
    if (PathHoldsNul(http.target)) {
        return Queue(connection, state, m_options.errorReply(400, "the path holds a NUL byte"));
    }
    if (state.connection != nullptr && state.connection->trustedPeer) {
        state.proxied = true;
        if (m_table.AddProxiedRequest(state.remote)) {
            return Queue(connection, state,
                         RetryLaterReply(m_options, "too many requests at once from one address"));
        }
    }
    const std::string_view declared = http.Header("Content-Length");
    if (!declared.empty() &&
        std::strtoull(std::string(declared).c_str(), nullptr, 10) > m_options.limits.maxBodyBytes) {
        return Queue(connection, state,
                     m_options.errorReply(413, "request body over " +
                                                   std::to_string(m_options.limits.maxBodyBytes) + " bytes"));
    }
    return MHD_YES;
}

MHD_Result HttpServer::Impl::Receive(Request& request, const char* data, std::size_t* size) {
    const HttpServerLimits& limits = m_options.limits;
    std::string& body = request.request.body;
    if (Clock::now() - request.headAt > limits.bodyDeadline) {
        return Refuse(request, 408, "request body took too long");
    }
    if (body.size() + *size > limits.maxBodyBytes) {
        return Refuse(request, 413, "request body over " + std::to_string(limits.maxBodyBytes) + " bytes");
    }
    if (m_bufferedBytes.fetch_add(*size) + *size > limits.maxBufferedBodyBytes) {
        m_bufferedBytes -= *size;
        return Refuse(request, 503, "too many uploads at once; try again later");
    }
    request.reservedBytes += *size;
    body.append(data, *size);
    if (request.connection != nullptr) {
        m_table.BodyArrived(*request.connection, request.headAt, body.size());
    }
    *size = 0;
    return MHD_YES;
}

MHD_Result HttpServer::Impl::Complete(MHD_Connection* connection, Request& request) {
    if (request.connection != nullptr) {
        m_table.BodyComplete(*request.connection);
    }
    if (request.reply) {
        if (request.written) {
            request.status = request.reply->status;
            return MHD_NO;
        }
        return Queue(connection, request, *request.reply);
    }
    if (request.dispatched) {
        return MHD_YES;
    }
    request.route = FindRoute(m_options.routes, request.method, request.path);
    if (request.route == nullptr) {
        return Queue(connection, request, NoRouteReply(m_options, request.path));
    }
    if (!request.route->runsLong) {
        return Queue(connection, request, RunHandler(m_options, *request.route, std::move(request.request)));
    }
    request.dispatched = true;
    {
        const std::lock_guard lock(m_stateMutex);
        ++m_inService;
    }
    MHD_suspend_connection(connection);
    if (request.route->perClient == 0) {
        Launch(connection, request, {});
        return MHD_YES;
    }
    std::string key = request.route->path + " " + AddressGroup(request.remote);
    {
        const std::lock_guard lock(m_clientsMutex);
        ClientRequests& client = m_clients[key];
        if (client.running >= request.route->perClient) {
            client.waiting.emplace_back(connection, &request);
            return MHD_YES;
        }
        ++client.running;
    }
    Launch(connection, request, std::move(key));
    return MHD_YES;
}

void HttpServer::Impl::Launch(MHD_Connection* connection, Request& request, std::string clientKey) {
    WorkerPool& lane = *m_workers[request.route->lane < m_workers.size() ? request.route->lane : 0];
    const bool posted = lane.Post([this, connection, &request, clientKey] {
        request.reply = RunHandler(m_options, *request.route, std::move(request.request));
        // The answer is written here, and the connection closed after it: once resumed, this
        // libmicrohttpd reads a client's half-close before it writes, and would drop the answer. The
        // connection is suspended, so the library does not touch its socket meanwhile.
        if (request.connection != nullptr && request.connection->fd >= 0) {
            WriteAll(request.connection->fd, CloseReply(*request.reply, request.method != "HEAD"),
                     m_options.limits.idleTimeout);
            request.written = true;
            // Counted as answered now: the client may close before the library looks at it again.
            request.status = request.reply->status;
            request.note = request.reply->note;
        }
        // Once resumed, the request may end at any moment: the client's next one goes first.
        if (!clientKey.empty()) {
            LaunchNext(clientKey);
        }
        MHD_resume_connection(connection);
    });
    if (!posted) {
        request.reply = m_options.errorReply(503, "the service is stopping");
        if (!clientKey.empty()) {
            LaunchNext(clientKey);
        }
        MHD_resume_connection(connection);
    }
}

void HttpServer::Impl::LaunchNext(const std::string& clientKey) {
    std::pair<MHD_Connection*, Request*> next{};
    {
        const std::lock_guard lock(m_clientsMutex);
        const auto found = m_clients.find(clientKey);
        if (found == m_clients.end()) {
            return;
        }
        ClientRequests& client = found->second;
        if (client.waiting.empty()) {
            if (--client.running == 0) {
                m_clients.erase(found);
            }
            return;
        }
        next = client.waiting.front();
        client.waiting.pop_front();
    }
    Launch(next.first, *next.second, clientKey);
}

MHD_Result HttpServer::Impl::Queue(MHD_Connection* connection, Request& request, const HttpResponse& reply) {
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    if (!reply.contentType.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    }
    for (const auto& [name, value] : reply.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    if (queued == MHD_YES) {
        request.status = reply.status;
        request.note = reply.note;
    }
    return queued;
}

// The library takes a reply only before the body or after all of it; a body refused halfway gets its
// reply written straight to the socket, which then closes.
MHD_Result HttpServer::Impl::Refuse(Request& request, int status, const std::string& message) {
    const std::string text = CloseReply(m_options.errorReply(status, message));
    if (request.connection != nullptr && request.connection->fd >= 0) {
        // Nothing else was written on this connection since its last reply.
        SendAtOnce(request.connection->fd, text);
    }
    request.status = status;
    return MHD_NO;
}

void HttpServer::Impl::OnCompleted(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    Impl& self = *static_cast<Impl*>(cls);
    std::unique_ptr<Request> request(static_cast<Request*>(*context));
    *context = nullptr;
    if (!request) {
        return;
    }
    const auto now = Clock::now();
    if (self.m_options.onExchange) {
        HttpExchange exchange;
        exchange.method = request->method;
        exchange.path = request->path;
        exchange.route =
            request->route != nullptr ? std::string_view(request->route->path) : std::string_view();
        exchange.remoteAddress = request->remote;
        exchange.status = request->status;
        exchange.duration = std::chrono::duration_cast<std::chrono::microseconds>(now - request->headAt);
        exchange.note = request->note;
        self.m_options.onExchange(exchange);
    }
    self.m_table.EndRequest(request->connection, request->proxied, request->remote, now);
    if (request->dispatched) {
        {
            const std::lock_guard lock(self.m_stateMutex);
            --self.m_inService;
        }
        self.m_stateChanged.notify_all();
    }
}

HttpServer::HttpServer(HttpServerOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

HttpServer::~HttpServer() {
    Stop();
}

Expected<int> HttpServer::Bind(const std::string& host, int port) {
    return m_impl->Bind(host, port);
}

bool HttpServer::Serve(const std::function<void()>& serving) {
    return m_impl->Serve(serving);
}

void HttpServer::Stop() {
    m_impl->Stop();
}

} // namespace ovrano::faced

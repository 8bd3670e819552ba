#include "faced/http/HttpServer.h"

#include "faced/http/RequestHead.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <microhttpd.h>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace ovrano::faced {

namespace {

using Clock = std::chrono::steady_clock;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6, text, sizeof text);
        }
    }
    return text;
}

// The whole answer as bytes, for the replies written straight to a socket; the connection closes after.
std::string CloseReply(const HttpResponse& reply) {
    const char* reason = MHD_get_reason_phrase_for(static_cast<unsigned>(reply.status));
    std::string text =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\nConnection: close\r\n";
    if (!reply.contentType.empty()) {
        text += "Content-Type: " + reply.contentType + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        text += name + ": " + value + "\r\n";
    }
    return text + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
}

// Writes all of text to the non-blocking socket, waiting at most `wait` for room each time.
void WriteAll(int fd, std::string_view text, std::chrono::seconds wait) {
    while (!text.empty()) {
        const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        pollfd room{fd, POLLOUT, 0};
        if ((sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            poll(&room, 1, static_cast<int>(wait.count() * 1000)) != 1) {
            return;
        }
    }
}

// A body that has come this slowly for this long may lose its place to a new connection.
constexpr auto kReclaimAfter = std::chrono::seconds(1);
constexpr std::size_t kReclaimBelowBytesPerSecond = 64 * 1024;
// Connections accepted beyond our limit, so that the ones we answer 503 are taken instead of left in the
// backlog.
constexpr unsigned kRefusalRoom = 128;
// A connection refused before the library has it reads and drops what its client still sends for this
// long after the answer, so that closing it with unread bytes does not reset the answer away.
constexpr auto kDrainFor = std::chrono::seconds(1);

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

RequestHeadLimits HeadLimits(const HttpServerLimits& limits) {
    RequestHeadLimits head;
    head.maxBodyBytes = limits.maxBodyBytes;
    return head;
}

HttpResponse RunHandler(const HttpServerOptions& options, const HttpRoute& route, HttpRequest request) {
    try {
        return route.handler(std::move(request));
    } catch (...) {
        return options.errorReply(500, "internal error");
    }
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
    for (const HttpRoute& route : routes) {
        if (route.method == method && route.path == path) {
            return &route;
        }
    }
    return nullptr;
}

HttpResponse Answer(const HttpServerOptions& options, HttpRequest request) {
    const HttpRoute* route = FindRoute(options.routes, request.method, request.path);
    if (route == nullptr) {
        return options.errorReply(404, "no such endpoint");
    }
    return RunHandler(options, *route, std::move(request));
}

class HttpServer::Impl {
public:
    explicit Impl(HttpServerOptions options)
        : m_options(std::move(options)), m_headLimits(HeadLimits(m_options.limits)) {}

    Expected<int> Bind(const std::string& host, int port);
    bool Serve();
    void Stop() {
        {
            const std::lock_guard lock(m_stateMutex);
            m_stopRequested = true;
        }
        m_stateChanged.notify_all();
    }

private:
    // One per TCP connection (libmicrohttpd's socket context). The watch thread reads the fields under
    // m_connectionsMutex; target and remote are used on the connection's own thread only.
    struct Connection {
        int fd = -1;
        std::string remote;
        std::string target;
        Clock::time_point waitingSince;
        bool trustedPeer = false;
        bool inRequest = false;
        bool cut = false;
        // The body under way: since when, and how much of it has come.
        bool inBody = false;
        Clock::time_point bodySince;
        std::size_t bodyBytes = 0;
    };

    // A connection whose first request head is awaited before the library gets it (the gate's own).
    struct Pending {
        std::unique_ptr<Connection> connection;
        sockaddr_storage address{};
        socklen_t addressLength = 0;
        // Bytes seen at the last look: a head that comes a byte at a time is not read again for each.
        std::size_t seen = 0;
        // When bytes last came, for the idle time-out.
        Clock::time_point lastActive;
        // Answered or cut: what the client still sends is read and dropped until then.
        std::optional<Clock::time_point> drainUntil;
    };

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
        // Counted in m_proxiedRequests under remote.
        bool proxied = false;
        const HttpRoute* route = nullptr;
        std::size_t reservedBytes = 0;
        bool dispatched = false;
        std::optional<HttpResponse> reply;
        // The worker wrote the reply to the socket itself; the connection only has to close.
        bool written = false;
        int status = 0;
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
    void Watch();
    // Takes new connections, checks each one's first request head and hands the sound ones to the
    // library; answers the others itself (see RequestHead.h).
    void Gate(MHD_Daemon* daemon, unsigned libraryLimit);
    // Accepts what waits in the backlog, while fewer than libraryLimit connections are open; false when
    // it stopped for that limit or for want of descriptors.
    bool AcceptWaiting(int poller, unsigned libraryLimit);
    void Look(MHD_Daemon* daemon, int poller, int fd, std::uint32_t events, std::vector<char>& buffer);
    void Drain(int fd, Pending& pending);
    // Closes a connection the gate still holds.
    void Drop(int fd);
    // Under m_connectionsMutex: forgets a connection that closes.
    void ReleaseLocked(Connection& connection);
    // Under m_connectionsMutex: writes reply (when not empty) and ends the connection.
    void CutLocked(Connection& connection, const std::string& reply);
    // Under m_connectionsMutex: cuts the slowest body under way, if one is slow enough, else the
    // connection that has waited longest for a request head, if it waited long enough.
    bool ReclaimSlowestLocked(Clock::time_point now);
    void Admit(Connection& connection);

    const HttpServerOptions m_options;
    const RequestHeadLimits m_headLimits;
    UniqueFd m_listenSocket;

    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_stopRequested = false;
    // Requests handed to the workers and not yet ended.
    int m_inService = 0;
    bool m_stopped = false;

    std::mutex m_connectionsMutex;
    std::unordered_set<Connection*> m_connections;
    // Connections not cut; the limit they may reach.
    unsigned m_live = 0;
    unsigned m_connectionLimit = 1;
    // Connections by peer address (trusted proxies not counted); requests under way by the address of
    // a client behind a trusted proxy.
    std::unordered_map<std::string, unsigned> m_perAddress;
    std::unordered_map<std::string, unsigned> m_proxiedRequests;

    // The gate's connections (its thread only), and those handed to the library that it has not yet
    // begun (under m_connectionsMutex), by descriptor.
    std::unordered_map<int, Pending> m_pending;
    std::unordered_map<int, std::unique_ptr<Connection>> m_handedOver;
    UniqueFd m_gateWake;
    std::atomic<bool> m_gateStop{false};

    std::atomic<std::size_t> m_bufferedBytes{0};
    std::unique_ptr<WorkerPool> m_workers;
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

bool HttpServer::Impl::Serve() {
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
    // Every connection takes a descriptor; keep some for the files and pipes of the process.
    rlimit files{};
    unsigned libraryLimit = limits.maxConnections + kRefusalRoom;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        libraryLimit = static_cast<unsigned>(
            std::clamp<rlim_t>(files.rlim_cur > 64 ? files.rlim_cur - 64 : 1, 1, libraryLimit));
    }
    m_connectionLimit =
        std::min(limits.maxConnections, libraryLimit > 2 * kRefusalRoom ? libraryLimit - kRefusalRoom
                                                                        : std::max(1u, libraryLimit / 2));
    m_workers = std::make_unique<WorkerPool>(std::max<std::size_t>(limits.workerThreads, 1));
    // The gate, not the library, accepts: it checks each first head before the library parses it.
    const unsigned flags =
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::OnAccess, this, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(std::max<std::size_t>(limits.ioThreads, 1)), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.idleTimeout.count()), MHD_OPTION_CONNECTION_LIMIT, libraryLimit,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::OnConnection, this, MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnUri, this, MHD_OPTION_END);
    m_gateWake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (daemon == nullptr || !m_gateWake) {
        if (daemon != nullptr) {
            MHD_stop_daemon(daemon);
        }
        m_workers.reset();
        return false;
    }
    std::thread watch([this] { Watch(); });
    std::thread gate([this, daemon, libraryLimit] { Gate(daemon, libraryLimit); });

    {
        std::unique_lock lock(m_stateMutex);
        m_stateChanged.wait(lock, [this] { return m_stopRequested; });
    }
    // New connections are still taken while the requests under way finish: a detection that arrives
    // now is refused with 503 once the workers are finishing.
    // Every request handed to a worker is answered: the library must not stop with a connection
    // suspended, and a detection that has run should reach its client.
    m_workers->Finish();
    {
        std::unique_lock lock(m_stateMutex);
        m_stateChanged.wait_for(lock, std::chrono::seconds(5), [this] { return m_inService == 0; });
    }
    m_gateStop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(m_gateWake.Get(), &one, sizeof one);
    gate.join();
    MHD_stop_daemon(daemon);
    {
        // Handed over as the library stopped, never begun by it (which closed them).
        const std::lock_guard lock(m_connectionsMutex);
        for (auto& [fd, connection] : m_handedOver) {
            ReleaseLocked(*connection);
        }
        m_handedOver.clear();
    }
    {
        const std::lock_guard lock(m_stateMutex);
        m_stopped = true;
    }
    m_stateChanged.notify_all();
    watch.join();
    m_workers.reset();
    m_listenSocket.Reset();
    return true;
}

void HttpServer::Impl::Watch() {
    const auto deadline = m_options.limits.headDeadline;
    for (;;) {
        {
            std::unique_lock lock(m_stateMutex);
            if (m_stateChanged.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stopped; })) {
                return;
            }
        }
        const auto now = Clock::now();
        const std::lock_guard connections(m_connectionsMutex);
        for (Connection* connection : m_connections) {
            // The library closes the connection once its socket reports the end.
            if (!connection->inRequest && !connection->cut && now - connection->waitingSince > deadline) {
                CutLocked(*connection, {});
            }
        }
    }
}

void HttpServer::Impl::CutLocked(Connection& connection, const std::string& reply) {
    if (connection.cut) {
        return;
    }
    if (!reply.empty() && connection.fd >= 0) {
        // A fresh or mid-body connection has nothing else queued: the reply fits its send buffer.
        [[maybe_unused]] const ssize_t sent =
            send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // The library closes the connection once its socket reports the end.
    shutdown(connection.fd, SHUT_RDWR);
    connection.cut = true;
    --m_live;
}

bool HttpServer::Impl::ReclaimSlowestLocked(Clock::time_point now) {
    Connection* slowest = nullptr;
    double slowestRate = 0;
    // Without a slow body: the connection that has waited longest for a request head.
    Connection* longestWaiting = nullptr;
    for (Connection* connection : m_connections) {
        if (connection->cut) {
            continue;
        }
        if (!connection->inRequest) {
            if (now - connection->waitingSince >= kReclaimAfter &&
                (longestWaiting == nullptr || connection->waitingSince < longestWaiting->waitingSince)) {
                longestWaiting = connection;
            }
            continue;
        }
        if (!connection->inBody || now - connection->bodySince < kReclaimAfter) {
            continue;
        }
        const double seconds = std::chrono::duration<double>(now - connection->bodySince).count();
        const double rate = static_cast<double>(connection->bodyBytes) / seconds;
        if (rate < static_cast<double>(kReclaimBelowBytesPerSecond) &&
            (slowest == nullptr || rate < slowestRate)) {
            slowest = connection;
            slowestRate = rate;
        }
    }
    if (slowest != nullptr) {
        HttpResponse reply = m_options.errorReply(503, "request body too slow while the service is full");
        reply.headers.emplace_back("Retry-After", "1");
        CutLocked(*slowest, CloseReply(reply));
        return true;
    }
    if (longestWaiting != nullptr) {
        CutLocked(*longestWaiting, {});
        return true;
    }
    return false;
}

void HttpServer::Impl::Admit(Connection& connection) {
    const std::lock_guard lock(m_connectionsMutex);
    m_connections.insert(&connection);
    ++m_live;
    if (!connection.trustedPeer &&
        ++m_perAddress[connection.remote] > m_options.limits.connectionsPerAddress) {
        CutLocked(connection, {});
        return;
    }
    if (m_live > m_connectionLimit && !ReclaimSlowestLocked(Clock::now())) {
        HttpResponse reply = m_options.errorReply(503, "too many connections; try again later");
        reply.headers.emplace_back("Retry-After", "1");
        CutLocked(connection, CloseReply(reply));
    }
}

void HttpServer::Impl::Gate(MHD_Daemon* daemon, unsigned libraryLimit) {
    const UniqueFd poller(epoll_create1(EPOLL_CLOEXEC));
    const auto watch = [&poller](int fd, std::uint32_t events, int operation) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        epoll_ctl(poller.Get(), operation, fd, &event);
    };
    watch(m_gateWake.Get(), EPOLLIN, EPOLL_CTL_ADD);
    watch(m_listenSocket.Get(), EPOLLIN, EPOLL_CTL_ADD);
    bool accepting = true;
    std::vector<char> buffer(m_headLimits.maxHeadBytes + 1);
    std::array<epoll_event, 64> events{};
    auto nextSweep = Clock::now();
    while (!m_gateStop) {
        const int ready = epoll_wait(poller.Get(), events.data(), static_cast<int>(events.size()), 100);
        for (int i = 0; i < ready && !m_gateStop; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == m_listenSocket.Get()) {
                accepting = AcceptWaiting(poller.Get(), libraryLimit);
                if (!accepting) {
                    watch(fd, 0, EPOLL_CTL_MOD);
                }
            } else if (fd != m_gateWake.Get()) {
                Look(daemon, poller.Get(), fd, events[static_cast<std::size_t>(i)].events, buffer);
            }
        }
        const auto now = Clock::now();
        if (now < nextSweep) {
            continue;
        }
        nextSweep = now + std::chrono::milliseconds(100);
        if (!accepting) {
            // Tried again after a pause, so that a full service does not spin on its backlog.
            accepting = true;
            watch(m_listenSocket.Get(), EPOLLIN, EPOLL_CTL_MOD);
        }
        std::vector<int> overdue;
        for (const auto& [fd, pending] : m_pending) {
            if ((pending.drainUntil && now >= *pending.drainUntil) ||
                now - pending.lastActive > m_options.limits.idleTimeout) {
                overdue.push_back(fd);
            }
        }
        for (const int fd : overdue) {
            Drop(fd);
        }
    }
    while (!m_pending.empty()) {
        Drop(m_pending.begin()->first);
    }
}

bool HttpServer::Impl::AcceptWaiting(int poller, unsigned libraryLimit) {
    for (;;) {
        {
            const std::lock_guard lock(m_connectionsMutex);
            if (m_connections.size() >= libraryLimit) {
                return false;
            }
        }
        Pending pending;
        pending.addressLength = sizeof pending.address;
        const int fd = accept4(m_listenSocket.Get(), reinterpret_cast<sockaddr*>(&pending.address),
                               &pending.addressLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
        }
        pending.connection = std::make_unique<Connection>();
        Connection& connection = *pending.connection;
        connection.fd = fd;
        connection.remote = AddressText(reinterpret_cast<const sockaddr*>(&pending.address));
        connection.waitingSince = Clock::now();
        connection.trustedPeer = IsTrusted(m_options.limits.trustedProxies, connection.remote);
        pending.lastActive = connection.waitingSince;
        Admit(connection);
        Pending& held = m_pending.emplace(fd, std::move(pending)).first->second;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        event.data.fd = fd;
        epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
        bool cut = false;
        {
            const std::lock_guard lock(m_connectionsMutex);
            cut = connection.cut;
        }
        if (cut) {
            Drain(fd, held);
        }
    }
}

void HttpServer::Impl::Look(MHD_Daemon* daemon, int poller, int fd, std::uint32_t events,
                            std::vector<char>& buffer) {
    const auto found = m_pending.find(fd);
    if (found == m_pending.end()) {
        return;
    }
    Pending& pending = found->second;
    bool cut = false;
    {
        const std::lock_guard lock(m_connectionsMutex);
        cut = pending.connection->cut;
    }
    if (cut || pending.drainUntil) {
        Drain(fd, pending);
        return;
    }
    int waiting = 0;
    if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0 && ioctl(fd, FIONREAD, &waiting) == 0 &&
        static_cast<std::size_t>(waiting) == pending.seen) {
        return;
    }
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (got <= 0) {
        Drop(fd);
        return;
    }
    if (pending.seen != static_cast<std::size_t>(got)) {
        pending.seen = static_cast<std::size_t>(got);
        pending.lastActive = Clock::now();
    }
    const RequestHeadVerdict verdict =
        CheckRequestHead(std::string_view(buffer.data(), pending.seen), m_headLimits);
    switch (verdict.kind) {
    case RequestHeadVerdict::Kind::Incomplete:
        // The client ended its side before its head was whole: nothing to answer.
        if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
            Drop(fd);
        }
        return;
    case RequestHeadVerdict::Kind::Refused: {
        const std::string reply = CloseReply(m_options.errorReply(verdict.status, verdict.message));
        // A fresh connection has nothing else queued: the reply fits its send buffer.
        [[maybe_unused]] const ssize_t sent =
            send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown(fd, SHUT_WR);
        {
            const std::lock_guard lock(m_connectionsMutex);
            if (!pending.connection->cut) {
                pending.connection->cut = true;
                --m_live;
            }
        }
        Drain(fd, pending);
        return;
    }
    case RequestHeadVerdict::Kind::Sound:
        break;
    }
    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
    const sockaddr_storage address = pending.address;
    const socklen_t addressLength = pending.addressLength;
    {
        const std::lock_guard lock(m_connectionsMutex);
        m_handedOver[fd] = std::move(pending.connection);
    }
    m_pending.erase(found);
    if (MHD_add_connection(daemon, fd, reinterpret_cast<const sockaddr*>(&address), addressLength) !=
        MHD_YES) {
        // The library closed the descriptor.
        const std::lock_guard lock(m_connectionsMutex);
        if (const auto left = m_handedOver.find(fd); left != m_handedOver.end()) {
            ReleaseLocked(*left->second);
            m_handedOver.erase(left);
        }
    }
}

void HttpServer::Impl::Drain(int fd, Pending& pending) {
    if (!pending.drainUntil) {
        pending.drainUntil = Clock::now() + kDrainFor;
    }
    std::array<char, 4096> dropped{};
    for (;;) {
        const ssize_t got = recv(fd, dropped.data(), dropped.size(), MSG_DONTWAIT);
        if (got > 0) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        Drop(fd);
        return;
    }
}

void HttpServer::Impl::Drop(int fd) {
    const auto found = m_pending.find(fd);
    if (found == m_pending.end()) {
        return;
    }
    {
        const std::lock_guard lock(m_connectionsMutex);
        ReleaseLocked(*found->second.connection);
    }
    close(fd);
    m_pending.erase(found);
}

void HttpServer::Impl::OnConnection(void* cls, MHD_Connection* connection, void** context,
                                    MHD_ConnectionNotificationCode code) {
    Impl& self = *static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        // The gate admitted the connection and made its state.
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const std::lock_guard lock(self.m_connectionsMutex);
        const auto found =
            info != nullptr ? self.m_handedOver.find(info->connect_fd) : self.m_handedOver.end();
        if (found != self.m_handedOver.end()) {
            *context = found->second.release();
            self.m_handedOver.erase(found);
        }
        return;
    }
    std::unique_ptr<Connection> state(static_cast<Connection*>(*context));
    *context = nullptr;
    if (state) {
        const std::lock_guard lock(self.m_connectionsMutex);
        self.ReleaseLocked(*state);
    }
}

void HttpServer::Impl::ReleaseLocked(Connection& connection) {
    m_connections.erase(&connection);
    if (!connection.cut) {
        --m_live;
    }
    if (!connection.trustedPeer) {
        const auto count = m_perAddress.find(connection.remote);
        if (count != m_perAddress.end() && --count->second == 0) {
            m_perAddress.erase(count);
        }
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
        const std::lock_guard lock(m_connectionsMutex);
        request->connection->inRequest = true;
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
        http.remoteAddress = ClientAddress(m_options.limits.trustedProxies, http.remoteAddress, forwarded);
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
        bool over = false;
        {
            const std::lock_guard lock(m_connectionsMutex);
            state.proxied = true;
            over = ++m_proxiedRequests[state.remote] > m_options.limits.connectionsPerAddress;
        }
        if (over) {
            HttpResponse reply = m_options.errorReply(503, "too many requests at once from one address");
            reply.headers.emplace_back("Retry-After", "1");
            return Queue(connection, state, reply);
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
        const std::lock_guard lock(m_connectionsMutex);
        if (!request.connection->inBody) {
            request.connection->inBody = true;
            request.connection->bodySince = request.headAt;
        }
        request.connection->bodyBytes = body.size();
    }
    *size = 0;
    return MHD_YES;
}

MHD_Result HttpServer::Impl::Complete(MHD_Connection* connection, Request& request) {
    // A whole body is no slow one: a request waiting for its handler keeps its place.
    if (request.connection != nullptr) {
        const std::lock_guard lock(m_connectionsMutex);
        request.connection->inBody = false;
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
        return Queue(connection, request, m_options.errorReply(404, "no such endpoint"));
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
    const bool posted = m_workers->Post([this, connection, &request] {
        request.reply = RunHandler(m_options, *request.route, std::move(request.request));
        // The answer is written here, and the connection closed after it: once resumed, this
        // libmicrohttpd reads a client's half-close before it writes, and would drop the answer. The
        // connection is suspended, so the library does not touch its socket meanwhile.
        if (request.connection != nullptr && request.connection->fd >= 0) {
            WriteAll(request.connection->fd, CloseReply(*request.reply), m_options.limits.idleTimeout);
            request.written = true;
            // Counted as answered now: the client may close before the library looks at it again.
            request.status = request.reply->status;
        }
        MHD_resume_connection(connection);
    });
    if (!posted) {
        request.reply = m_options.errorReply(503, "the service is stopping");
        MHD_resume_connection(connection);
    }
    return MHD_YES;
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
    }
    return queued;
}

// The library takes a reply only before the body or after all of it; a body refused halfway gets its
// reply written straight to the socket, which then closes.
MHD_Result HttpServer::Impl::Refuse(Request& request, int status, const std::string& message) {
    const std::string text = CloseReply(m_options.errorReply(status, message));
    if (request.connection != nullptr && request.connection->fd >= 0) {
        // Nothing else was written on this connection since its last reply: the text fits the socket's
        // empty send buffer.
        [[maybe_unused]] const ssize_t sent =
            send(request.connection->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
        self.m_options.onExchange(exchange);
    }
    {
        const std::lock_guard lock(self.m_connectionsMutex);
        if (request->connection != nullptr) {
            request->connection->inRequest = false;
            request->connection->inBody = false;
            request->connection->bodyBytes = 0;
            request->connection->waitingSince = now;
        }
        if (request->proxied) {
            const auto count = self.m_proxiedRequests.find(request->remote);
            if (count != self.m_proxiedRequests.end() && --count->second == 0) {
                self.m_proxiedRequests.erase(count);
            }
        }
    }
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

bool HttpServer::Serve() {
    return m_impl->Serve();
}

void HttpServer::Stop() {
    m_impl->Stop();
}

} // namespace ovrano::faced

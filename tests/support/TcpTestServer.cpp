/*
 * Plays a raw TCP server on a thread of its own, and offers a port that refuses connections.
 * Serve() waits for m_admit, then accepts one connection at a time, gives it a slot in m_received
 * and runs the handler on it; the handler's reads go through ReadSome(), which records the bytes
 * under m_mutex. The eventfds m_admit and m_stop are written and polled but not read, so once
 * signalled they stay readable and later waits see them too. The destructor relies on this: it
 * signals m_stop, joins the thread and only then closes the descriptors.
 */
#include "support/TcpTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovrano {

namespace {

// Waits until `socket` is readable or the stop event fires; false on stop or time-out.
bool WaitReadable(int socket, int stop, int timeoutMs) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Stop wins when both are ready. Any event on the socket counts, not just POLLIN, so that
        // a hang-up or an error is found by the recv or accept that follows.
        return ready > 0 && (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
    }
}

// The Content-Length named in an HTTP head; 0 when there is none or it is not a number.
size_t ContentLength(std::string_view head) {
    constexpr std::string_view name = "content-length:";
    size_t start = 0;
    while (start < head.size()) {
        // The last line of the head comes without its CRLF; min() then turns npos into the end of
        // the head, and the step of 2 below ends the loop.
        const size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        start = end + 2;
        // The length check also keeps std::equal from reading past a short line. Only the received
        // side is lowered, so `name` has to stay in lower case.
        if (line.size() <= name.size() ||
            !std::equal(name.begin(), name.end(), line.begin(), [](char expected, char actual) {
                return expected == std::tolower(static_cast<unsigned char>(actual));
            })) {
            continue;
        }
        std::string_view value = line.substr(name.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        // from_chars stops at the first character that is not a digit and leaves the 0 in place
        // when there is no number or it overflows.
        size_t length = 0;
        std::from_chars(value.data(), value.data() + value.size(), length);
        return length;
    }
    return 0;
}

// A TCP socket bound to 127.0.0.1 on a port of the system's choice; -1 on failure.
int BindLoopback(uint16_t& port) {
    // The socket is bound but not set listening: RefusingPort needs it that way, and TcpTestServer
    // calls listen() itself. `port` is written only on success.
    const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bound < 0 || bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (bound >= 0) {
            close(bound);
        }
        return -1;
    }
    port = ntohs(address.sin_port);
    return bound;
}

uint16_t LocalPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    return getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port)
                                                                                    : 0;
}

// The local port of a client socket is the peer port of its accepted end, so comparing this with
// LocalPort() recognises a connection made by this process. 0 stands for failure in both.
uint16_t PeerPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    return getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port)
                                                                                    : 0;
}

std::string LoopbackUrl(uint16_t port, std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// How many connections may wait while the handler is busy with an earlier one.
constexpr int kBacklog = 16;

} // namespace

RefusingPort::RefusingPort() {
    // Not in the initialiser list: m_port's own initialiser would run after it and undo the port.
    m_socket = BindLoopback(m_port);
    if (m_socket < 0) {
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    }
}

RefusingPort::~RefusingPort() {
    close(m_socket);
}

std::string RefusingPort::Url(std::string_view path) const {
    return LoopbackUrl(m_port, path);
}

TcpTestServer::TcpTestServer(Handler handler, Admission admission) : m_handler(std::move(handler)) {
    m_listener = BindLoopback(m_port);
    m_stop = eventfd(0, EFD_CLOEXEC);
    m_admit = eventfd(0, EFD_CLOEXEC);
    bool ready = m_listener >= 0 && m_stop >= 0 && m_admit >= 0 &&
                 listen(m_listener, admission == Admission::Held ? 0 : kBacklog) == 0;
    if (ready && admission == Admission::Held) {
        // With a backlog of 0 the queue holds one connection; this one fills it.
        m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        // This succeeds without an accept: the kernel completes the handshake and leaves the
        // connection in the queue.
        ready =
            m_filler >= 0 && connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    } else if (ready) {
        // Open from the start: admitted already.
        const uint64_t one = 1;
        ready = write(m_admit, &one, sizeof(one)) == sizeof(one);
    }
    if (!ready) {
        // A constructor that throws runs no destructor, so the descriptors are closed here; those
        // that were not opened are still -1.
        for (const int descriptor : {m_listener, m_stop, m_admit, m_filler}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    // Started last, because Serve() reads the descriptors without a lock.
    m_thread = std::thread([this] { Serve(); });
}

TcpTestServer::~TcpTestServer() {
    const uint64_t one = 1;
    static_cast<void>(write(m_stop, &one, sizeof(one)));
    // The thread must have ended before the descriptors are closed, or it could still be polling
    // them.
    m_thread.join();
    for (const int descriptor : {m_listener, m_stop, m_admit, m_filler}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

void TcpTestServer::Admit() {
    const uint64_t one = 1;
    static_cast<void>(write(m_admit, &one, sizeof(one)));
}

std::string TcpTestServer::Url(std::string_view path) const {
    return LoopbackUrl(m_port, path);
}

std::vector<std::string> TcpTestServer::Received() const {
    const std::lock_guard lock(m_mutex);
    return m_received;
}

size_t TcpTestServer::ConnectionCount() const {
    const std::lock_guard lock(m_mutex);
    return m_received.size();
}

void TcpTestServer::Record(size_t index, std::string_view bytes) {
    const std::lock_guard lock(m_mutex);
    m_received[index].append(bytes);
}

void TcpTestServer::Serve() {
    // A held server that goes before Admit() leaves here.
    if (!WaitReadable(m_admit, m_stop, -1)) {
        return;
    }
    const uint16_t fillerPort = m_filler >= 0 ? LocalPort(m_filler) : 0;
    // A second listen() on the same socket only changes its backlog, here from 0 to 16 for a held
    // server, which makes room for the attempts clients are still repeating.
    listen(m_listener, kBacklog);
    while (WaitReadable(m_listener, m_stop, -1)) {
        const int socket = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        // The filler is dropped before it gets a slot, so Received() and ConnectionCount() show
        // only the test's connections.
        if (fillerPort != 0 && PeerPort(socket) == fillerPort) {
            close(socket);
            continue;
        }
        size_t index = 0;
        {
            // The slot exists before the handler runs, so a connection that sends nothing still
            // counts, with an empty string. The lock ends with this block because Record() takes
            // the same mutex during the handler.
            const std::lock_guard lock(m_mutex);
            index = m_received.size();
            m_received.emplace_back();
        }
        Connection connection(*this, socket, index);
        m_handler(connection);
        shutdown(socket, SHUT_RDWR);
        close(socket);
    }
}

TcpTestServer::Connection::Connection(TcpTestServer& server, int socket, size_t index)
    : m_server(server), m_socket(socket), m_index(index) {}

bool TcpTestServer::Connection::ReadSome(std::string& into, int timeoutMs) {
    if (!WaitReadable(m_socket, m_server.m_stop, timeoutMs)) {
        return false;
    }
    char buffer[16384];
    const ssize_t count = recv(m_socket, buffer, sizeof(buffer), 0);
    // 0 means that the peer closed, a negative count an error; both end the read.
    if (count <= 0) {
        return false;
    }
    const std::string_view bytes(buffer, static_cast<size_t>(count));
    m_server.Record(m_index, bytes);
    into.append(bytes);
    return true;
}

std::string TcpTestServer::Connection::ReadHttpRequest() {
    std::string request;
    size_t headEnd = std::string::npos;
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadSome(request, -1)) {
            return request;
        }
    }
    // With the blank line found at 60 and a Content-Length of 5, the total is 60 + 4 + 5 = 69.
    // Body bytes that came along with the head count already, and bytes beyond the total that
    // arrived in the same read stay in the result.
    const size_t total = headEnd + 4 + ContentLength(std::string_view(request).substr(0, headEnd));
    while (request.size() < total && ReadSome(request, -1)) {
    }
    return request;
}

// The quiet time starts afresh after each read: with 50 ms, a peer that sends every 30 ms keeps
// this going.
std::string TcpTestServer::Connection::ReadFor(std::chrono::milliseconds quiet) {
    std::string bytes;
    while (ReadSome(bytes, static_cast<int>(quiet.count()))) {
    }
    return bytes;
}

bool TcpTestServer::Connection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t sent = send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

void TcpTestServer::Connection::Stall() {
    std::string ignored;
    while (ReadSome(ignored, -1)) {
    }
}

} // namespace ovrano

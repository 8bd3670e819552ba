/*
 * Accepts connections on one epoll thread and holds each until its first request head can be
 * judged. Run sends listening-socket events to AcceptWaiting and the others to Look, which waits
 * for more bytes, passes the connection on, refuses it or drops it. m_pending holds what the gate
 * still owns, while the shared table keeps the counts and can cut a connection from another
 * thread. A cut or refused connection goes through Drain before Drop closes it. A sweep about
 * every 100 ms removes overdue connections and resumes accepting after a pause.
 */
#include "faced/http/ConnectionGate.h"

#include "faced/http/HttpWire.h"

#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ovrano::faced {

namespace {

// A connection refused before the library has it reads and drops what its client still sends for this
// long after the answer, so that closing it with unread bytes does not reset the answer away.
constexpr auto kDrainFor = std::chrono::seconds(1);
// 64 kB read and dropped per wake-up of a draining connection.
constexpr int kDrainChunksPerWake = 16;

constexpr std::uint32_t kPeerEnded = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

// Only the body limit comes from the options; the other head limits keep their defaults.
RequestHeadLimits HeadLimits(const HttpServerLimits& limits) {
    RequestHeadLimits head;
    head.maxBodyBytes = limits.maxBodyBytes;
    return head;
}

// Reads errno, so it must be called directly after the failed call, before anything else can
// change it.
bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

// The buffer holds one byte more than the longest head, so a peek can show that a head is too
// long. Its size comes from m_headLimits, which must therefore stay declared before m_buffer.
ConnectionGate::ConnectionGate(const HttpServerOptions& options, ConnectionTable& table, HandOver handOver)
    : m_options(options), m_headLimits(HeadLimits(options.limits)), m_table(table),
      m_handOver(std::move(handOver)), m_buffer(m_headLimits.maxHeadBytes + 1) {}

ConnectionGate::~ConnectionGate() {
    Stop();
}

bool ConnectionGate::Start(int listenSocket, unsigned libraryLimit) {
    m_listenSocket = listenSocket;
    m_poller.Reset(epoll_create1(EPOLL_CLOEXEC));
    m_wake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_poller || !m_wake) {
        return false;
    }
    WatchFd(m_wake.Get(), EPOLLIN, EPOLL_CTL_ADD);
    WatchFd(m_listenSocket, EPOLLIN, EPOLL_CTL_ADD);
    // Started last, because Run uses the poller and the wake-up descriptor from its first step.
    m_thread = std::thread([this, libraryLimit] { Run(libraryLimit); });
    return true;
}

void ConnectionGate::Stop() {
    // Makes a second call, such as the destructor's after an explicit Stop, do nothing.
    if (!m_thread.joinable()) {
        return;
    }
    // Set before the write, so that the woken thread finds it true. The wake-up counter is never
    // read back, so it stays ready until the loop ends.
    m_stop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(m_wake.Get(), &one, sizeof one);
    m_thread.join();
}

void ConnectionGate::WatchFd(int fd, std::uint32_t events, int operation) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(m_poller.Get(), operation, fd, &event);
}

void ConnectionGate::Run(unsigned libraryLimit) {
    bool accepting = true;
    std::array<epoll_event, 64> events{};
    auto nextSweep = Clock::now();
    while (!m_stop) {
        const int ready = epoll_wait(m_poller.Get(), events.data(), static_cast<int>(events.size()), 100);
        for (int i = 0; i < ready && !m_stop; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == m_listenSocket) {
                accepting = AcceptWaiting(libraryLimit);
                if (!accepting) {
                    // An empty event mask silences the listening socket. It is level-triggered, so
                    // with connections still waiting epoll_wait would otherwise return at once,
                    // again and again.
                    WatchFd(fd, 0, EPOLL_CTL_MOD);
                }
            } else if (fd != m_wake.Get()) {
                Look(fd, events[static_cast<std::size_t>(i)].events);
            }
        }
        const auto now = Clock::now();
        // Busy sockets can wake the loop far more often than every 100 ms; the sweep over all
        // pending connections keeps its own pace.
        if (now < nextSweep) {
            continue;
        }
        nextSweep = now + std::chrono::milliseconds(100);
        if (!accepting) {
            // Tried again after a pause, so that a full service does not spin on its backlog.
            accepting = true;
            WatchFd(m_listenSocket, EPOLLIN, EPOLL_CTL_MOD);
        }
        DropOverdue(now);
    }
    while (!m_pending.empty()) {
        Drop(m_pending.begin()->first);
    }
}

void ConnectionGate::DropOverdue(Clock::time_point now) {
    // Collected first, because Drop erases from m_pending and would invalidate the iterator of the
    // loop.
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

bool ConnectionGate::AcceptWaiting(unsigned libraryLimit) {
    for (;;) {
        // Size also counts connections that are cut but not yet closed, since they still hold a
        // descriptor.
        if (m_table.Size() >= libraryLimit) {
            return false;
        }
        Pending pending;
        pending.addressLength = sizeof pending.address;
        const int fd = accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&pending.address),
                               &pending.addressLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // True means the backlog is empty for now or a client gave up early. Other errors,
            // such as running out of descriptors, return false, and Run pauses accepting until its
            // next sweep.
            return WouldBlock() || errno == ECONNABORTED;
        }
        auto fresh = std::make_unique<Connection>();
        fresh->fd = fd;
        fresh->remote = AddressText(reinterpret_cast<const sockaddr*>(&pending.address));
        fresh->waitingSince = Clock::now();
        fresh->trustedPeer = IsTrusted(m_options.limits.trustedProxies, fresh->remote);
        pending.lastActive = fresh->waitingSince;
        Connection& connection = m_table.Admit(std::move(fresh));
        pending.connection = &connection;
        Pending& held = m_pending.emplace(fd, std::move(pending)).first->second;
        // Edge-triggered, because peeked bytes stay in the socket and would wake a level-triggered
        // watch without end. It is added before the cut check, since Drain modifies an existing
        // watch.
        WatchFd(fd, EPOLLIN | EPOLLRDHUP | EPOLLET, EPOLL_CTL_ADD);
        if (m_table.IsCut(connection)) {
            Drain(fd, held);
        }
    }
}

void ConnectionGate::Look(int fd, std::uint32_t events) {
    // An earlier event of the same batch may already have dropped the connection or passed it on.
    const auto found = m_pending.find(fd);
    if (found == m_pending.end()) {
        return;
    }
    Pending& pending = found->second;
    if (m_table.IsCut(*pending.connection) || pending.drainUntil) {
        Drain(fd, pending);
        return;
    }
    int waiting = 0;
    // Nothing new since the last peek, so the head is not parsed again. When the peer has ended,
    // the peek below still runs to find out what is left.
    if ((events & kPeerEnded) == 0 && ioctl(fd, FIONREAD, &waiting) == 0 &&
        static_cast<std::size_t>(waiting) == pending.seen) {
        return;
    }
    // A peek starts at the first byte each time, so got is the total so far: 300 bytes followed by
    // 200 more give 500, not 200.
    const ssize_t got = recv(fd, m_buffer.data(), m_buffer.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && WouldBlock()) {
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
        CheckRequestHead(std::string_view(m_buffer.data(), pending.seen), m_headLimits);
    switch (verdict.kind) {
    case RequestHeadVerdict::Kind::Incomplete:
        // The client ended its side before its head was whole: nothing to answer.
        if ((events & kPeerEnded) != 0) {
            Drop(fd);
        }
        return;
    case RequestHeadVerdict::Kind::Refused:
        Refuse(fd, pending, verdict);
        return;
    case RequestHeadVerdict::Kind::Sound:
        PassOn(fd);
        return;
    }
}

void ConnectionGate::Refuse(int fd, Pending& pending, const RequestHeadVerdict& verdict) {
    // The answer must go out before SHUT_WR ends the sending side. MarkCut then gives up the live
    // place while the socket is still being drained. Drain may drop the connection, so pending
    // must not be used after it.
    SendAtOnce(fd, CloseReply(m_options.errorReply(verdict.status, verdict.message)));
    shutdown(fd, SHUT_WR);
    m_table.MarkCut(*pending.connection);
    Drain(fd, pending);
}

void ConnectionGate::PassOn(int fd) {
    const auto found = m_pending.find(fd);
    // Taken off the poller first, so that the gate and the library never both react to the same
    // socket.
    epoll_ctl(m_poller.Get(), EPOLL_CTL_DEL, fd, nullptr);
    const sockaddr_storage address = found->second.address;
    const socklen_t addressLength = found->second.addressLength;
    // Entered in the table before the call, so that the record can already be found by descriptor
    // while the library takes the socket. The address was copied because the erase destroys the
    // entry.
    m_table.HandOver(*found->second.connection);
    m_pending.erase(found);
    if (!m_handOver(fd, reinterpret_cast<const sockaddr*>(&address), addressLength)) {
        m_table.ReleaseHandedOver(fd);
    }
}

void ConnectionGate::Drain(int fd, Pending& pending) {
    // Set once: a client that keeps sending cannot push its deadline back.
    if (!pending.drainUntil) {
        pending.drainUntil = Clock::now() + kDrainFor;
        // Watched level-triggered from now on, so that what is left after one share wakes the gate again.
        WatchFd(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
    }
    // A bounded share per wake-up: a client that sends as fast as it is read must not hold the gate's
    // thread, which accepts and checks everyone's connections.
    std::array<char, 4096> dropped{};
    for (int chunk = 0; chunk < kDrainChunksPerWake; ++chunk) {
        const ssize_t got = recv(fd, dropped.data(), dropped.size(), MSG_DONTWAIT);
        if (got > 0) {
            continue;
        }
        if (got < 0 && WouldBlock()) {
            return;
        }
        // The client has ended its side or the socket failed. The entry is gone after this, so
        // callers must not touch pending once Drain returns.
        Drop(fd);
        return;
    }
}

void ConnectionGate::Drop(int fd) {
    const auto found = m_pending.find(fd);
    if (found == m_pending.end()) {
        return;
    }
    // Released before the close: once closed, the number can be given to another socket, and a cut
    // from another thread would shut down the wrong one while the record still named it.
    m_table.Release(*found->second.connection);
    close(fd);
    m_pending.erase(found);
}

} // namespace ovrano::faced

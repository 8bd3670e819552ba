// The gate in front of libmicrohttpd: one thread that accepts every new connection, counts it into the
// connection table (which may cut it at once), peeks at its first request head (MSG_PEEK, so that the
// bytes stay for the library) and judges it with CheckRequestHead. A sound head's connection is handed
// to the library; a refused one is answered through errorReply and closed, after reading and dropping
// for a moment what its client still sends, so that the close does not reset the answer away.
//
// Ownership: the gate owns its thread, its wake-up descriptor and the sockets of the connections it
// holds until it hands them over; their state is the table's. The listening socket, the table and the
// options stay the caller's and must outlive the gate.
// Threading: Start and Stop are called from one thread; everything else runs on the gate's own thread.
// Failure: Start returns false when the gate cannot run; a connection that fails is closed and counted
// out, without a report.
#pragma once

#include "faced/http/ConnectionTable.h"
#include "faced/http/HttpServer.h"
#include "faced/http/RequestHead.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ovrano::faced {

class ConnectionGate {
public:
    // Gives a connection with a sound first head to the library; false when the library refused it
    // (and closed the descriptor).
    using HandOver = std::function<bool(int fd, const sockaddr* address, socklen_t length)>;

    ConnectionGate(const HttpServerOptions& options, ConnectionTable& table, HandOver handOver);
    // Stops the gate.
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Starts the gate's thread on the non-blocking listening socket; it accepts while the table counts
    // fewer than libraryLimit connections. False when it could not start.
    bool Start(int listenSocket, unsigned libraryLimit);
    // Stops taking connections, closes the ones the gate still holds and joins its thread.
    void Stop();

private:
    using Clock = Connection::Clock;

    // A connection whose first request head is awaited.
    struct Pending {
        // The table's, until the gate releases it or hands it over.
        Connection* connection = nullptr;
        sockaddr_storage address{};
        socklen_t addressLength = 0;
        // Bytes seen at the last look: a head that comes a byte at a time is not read again for each.
        std::size_t seen = 0;
        // When bytes last came, for the idle time-out.
        Clock::time_point lastActive;
        // Answered or cut: what the client still sends is read and dropped until then.
        std::optional<Clock::time_point> drainUntil;
    };

    void Run(unsigned libraryLimit);
    // Accepts what waits in the backlog, while fewer than libraryLimit connections are open; false when
    // it stopped for that limit or for want of descriptors.
    bool AcceptWaiting(unsigned libraryLimit);
    void Look(int fd, std::uint32_t events);
    // Answers a refused head and starts draining its connection.
    void Refuse(int fd, Pending& pending, const RequestHeadVerdict& verdict);
    void PassOn(int fd);
    void Drain(int fd, Pending& pending);
    // Closes a connection the gate still holds.
    void Drop(int fd);
    // Drops the connections idle too long, or drained long enough.
    void DropOverdue(Clock::time_point now);
    void WatchFd(int fd, std::uint32_t events, int operation);

    const HttpServerOptions& m_options;
    const RequestHeadLimits m_headLimits;
    ConnectionTable& m_table;
    const HandOver m_handOver;
    int m_listenSocket = -1;
    UniqueFd m_poller;
    UniqueFd m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // The gate's thread only.
    std::unordered_map<int, Pending> m_pending;
    std::vector<char> m_buffer;
};

} // namespace ovrano::faced

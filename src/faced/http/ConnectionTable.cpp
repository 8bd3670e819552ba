/*
 * Keeps the record of every open connection and decides which ones lose their place when limits
 * are reached. Admit enters a connection, HandOver and TakeHandedOver pass its record along by
 * descriptor, and Release deletes it. m_live counts the records not yet cut, so a cut connection
 * frees its place before its owner closes it. One mutex guards records and counts, and the methods
 * ending in Locked expect it to be held. A watcher thread cuts connections that wait too long for
 * a head; a second mutex guards only its stop flag.
 */
#include "faced/http/ConnectionTable.h"

#include "faced/http/HttpWire.h"

#include <sys/socket.h>

namespace ovrano::faced {

namespace {

// A body that has come this slowly for this long may lose its place to a new connection.
constexpr auto kReclaimAfter = std::chrono::seconds(1);
// 65536 bytes per second, averaged since the request's head.
constexpr std::size_t kReclaimBelowBytesPerSecond = 64 * 1024;

} // namespace

ConnectionTable::ConnectionTable(const HttpServerOptions& options) : m_options(options) {}

ConnectionTable::~ConnectionTable() {
    StopWatch();
}

void ConnectionTable::SetLimit(unsigned connectionLimit) {
    const std::lock_guard lock(m_mutex);
    m_connectionLimit = connectionLimit;
}

std::size_t ConnectionTable::Size() {
    const std::lock_guard lock(m_mutex);
    return m_connections.size();
}

Connection& ConnectionTable::Admit(std::unique_ptr<Connection> owned) {
    const std::lock_guard lock(m_mutex);
    // The record lives on the heap, so this reference and the pointer used as key stay valid when
    // the owning pointer moves into the map.
    Connection& connection = *owned;
    m_connections.emplace(&connection, std::move(owned));
    ++m_live;
    // With a limit of 10 the eleventh connection of an address is cut without a reply. Trusted
    // proxies are left out, as many clients share their address; AddProxiedRequest counts those
    // clients instead.
    if (!connection.trustedPeer &&
        ++m_perAddress[connection.remote] > m_options.limits.connectionsPerAddress) {
        CutLocked(connection, {});
        return connection;
    }
    // Over the limit, an older connection is cut if one qualifies, and the new one stays. The new
    // one cannot be picked itself while its wait is under a second. Either way one cut brings
    // m_live down again.
    if (m_live > m_connectionLimit && !ReclaimSlowestLocked(Clock::now())) {
        CutLocked(connection,
                  CloseReply(RetryLaterReply(m_options, "too many connections; try again later")));
    }
    return connection;
}

void ConnectionTable::Release(Connection& connection) {
    const std::lock_guard lock(m_mutex);
    ReleaseLocked(connection);
}

bool ConnectionTable::IsCut(Connection& connection) {
    const std::lock_guard lock(m_mutex);
    return connection.cut;
}

void ConnectionTable::MarkCut(Connection& connection) {
    const std::lock_guard lock(m_mutex);
    // The flag makes each connection leave m_live once, whether it is marked, cut or released
    // first.
    if (!connection.cut) {
        connection.cut = true;
        --m_live;
    }
}

void ConnectionTable::HandOver(Connection& connection) {
    const std::lock_guard lock(m_mutex);
    m_handedOver[connection.fd] = &connection;
}

// Gives the record out once: a second call for the same descriptor returns null. The record itself
// stays in m_connections until it is released.
Connection* ConnectionTable::TakeHandedOver(int fd) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_handedOver.find(fd);
    if (found == m_handedOver.end()) {
        return nullptr;
    }
    Connection* connection = found->second;
    m_handedOver.erase(found);
    return connection;
}

void ConnectionTable::ReleaseHandedOver(int fd) {
    const std::lock_guard lock(m_mutex);
    // Does nothing when the record was already taken, so it is not released twice.
    if (const auto left = m_handedOver.find(fd); left != m_handedOver.end()) {
        Connection& connection = *left->second;
        m_handedOver.erase(left);
        ReleaseLocked(connection);
    }
}

void ConnectionTable::ReleaseAllHandedOver() {
    const std::lock_guard lock(m_mutex);
    // ReleaseLocked does not touch m_handedOver, so the loop stays valid. The pointers left
    // dangling are cleared under the same lock.
    for (auto& [fd, connection] : m_handedOver) {
        ReleaseLocked(*connection);
    }
    m_handedOver.clear();
}

void ConnectionTable::BeginRequest(Connection& connection) {
    const std::lock_guard lock(m_mutex);
    connection.inRequest = true;
}

void ConnectionTable::BodyArrived(Connection& connection, Clock::time_point headAt, std::size_t bytes) {
    const std::lock_guard lock(m_mutex);
    // The clock starts at the head, not at the first body bytes, so a client that delays its body
    // lowers its own rate. The byte count is replaced on each call, so callers pass the running
    // total.
    if (!connection.inBody) {
        connection.inBody = true;
        connection.bodySince = headAt;
    }
    connection.bodyBytes = bytes;
}

void ConnectionTable::BodyComplete(Connection& connection) {
    const std::lock_guard lock(m_mutex);
    // inRequest stays true, so a request being answered is picked neither by the reclaim nor by
    // the watcher.
    connection.inBody = false;
}

void ConnectionTable::EndRequest(Connection* connection, bool proxied, const std::string& client,
                                 Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    // Restarts the wait for the next head, so a kept-alive connection gets the full deadline after
    // each request. A null connection skips this and still lets the client's count fall.
    if (connection != nullptr) {
        connection->inRequest = false;
        connection->inBody = false;
        connection->bodyBytes = 0;
        connection->waitingSince = now;
    }
    if (proxied) {
        const auto count = m_proxiedRequests.find(client);
        if (count != m_proxiedRequests.end() && --count->second == 0) {
            m_proxiedRequests.erase(count);
        }
    }
}

bool ConnectionTable::AddProxiedRequest(const std::string& client) {
    const std::lock_guard lock(m_mutex);
    // The count goes up even when the answer is true, so a refused request also needs EndRequest
    // with proxied set to take it back.
    return ++m_proxiedRequests[client] > m_options.limits.connectionsPerAddress;
}

void ConnectionTable::StartWatch() {
    {
        const std::lock_guard lock(m_watchMutex);
        m_watchStop = false;
    }
    m_watcher = std::thread([this] { Watch(); });
}

void ConnectionTable::StopWatch() {
    {
        const std::lock_guard lock(m_watchMutex);
        // Set under the mutex, so the watcher cannot check the flag, miss the notification and
        // then sleep. The lock is released before the join, since the watcher needs it to wake.
        m_watchStop = true;
    }
    m_watchChanged.notify_all();
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
}

void ConnectionTable::ReleaseLocked(Connection& connection) {
    if (!connection.cut) {
        --m_live;
    }
    if (!connection.trustedPeer) {
        const auto count = m_perAddress.find(connection.remote);
        // An address without connections loses its entry, so the map does not grow with every
        // address ever seen.
        if (count != m_perAddress.end() && --count->second == 0) {
            m_perAddress.erase(count);
        }
    }
    // Last: this deletes it.
    m_connections.erase(&connection);
}

void ConnectionTable::CutLocked(Connection& connection, const std::string& reply) {
    if (connection.cut) {
        return;
    }
    // The reply goes first, as nothing can be sent after the shutdown. The record stays in the
    // map, which lets callers cut while they iterate over it.
    if (!reply.empty() && connection.fd >= 0) {
        SendAtOnce(connection.fd, reply);
    }
    // The owner closes the connection once its socket reports the end.
    shutdown(connection.fd, SHUT_RDWR);
    connection.cut = true;
    --m_live;
}

bool ConnectionTable::ReclaimSlowestLocked(Clock::time_point now) {
    Connection* slowest = nullptr;
    double slowestRate = 0;
    // Without a slow body: the connection that has waited longest for a request head.
    Connection* longestWaiting = nullptr;
    for (const auto& [connection, owned] : m_connections) {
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
        // At least one second has passed here, so the division is by 1 or more. 100000 bytes in 4
        // seconds are 25000 per second and qualify; 300000 bytes are 75000 and do not.
        const double seconds = std::chrono::duration<double>(now - connection->bodySince).count();
        const double rate = static_cast<double>(connection->bodyBytes) / seconds;
        if (rate < static_cast<double>(kReclaimBelowBytesPerSecond) &&
            (slowest == nullptr || rate < slowestRate)) {
            slowest = connection;
            slowestRate = rate;
        }
    }
    // A slow body is cut before a connection that is only waiting, and it gets a reply because its
    // client has a request open.
    if (slowest != nullptr) {
        CutLocked(*slowest,
                  CloseReply(RetryLaterReply(m_options, "request body too slow while the service is full")));
        return true;
    }
    if (longestWaiting != nullptr) {
        CutLocked(*longestWaiting, {});
        return true;
    }
    return false;
}

void ConnectionTable::Watch() {
    const auto deadline = m_options.limits.headDeadline;
    for (;;) {
        {
            std::unique_lock lock(m_watchMutex);
            // Returns true only for a stop; a time-out gives false and leads to one pass. The
            // block ends before m_mutex is taken, so the watcher never holds both locks.
            if (m_watchChanged.wait_for(lock, std::chrono::milliseconds(200),
                                        [this] { return m_watchStop; })) {
                return;
            }
        }
        const auto now = Clock::now();
        const std::lock_guard lock(m_mutex);
        for (const auto& [connection, owned] : m_connections) {
            // Measured from waitingSince, whatever has arrived meanwhile, so a head sent byte by
            // byte does not extend its time. The 200 ms pause means a cut can come slightly after
            // the deadline.
            if (!connection->inRequest && !connection->cut && now - connection->waitingSince > deadline) {
                CutLocked(*connection, {});
            }
        }
    }
}

} // namespace ovrano::faced

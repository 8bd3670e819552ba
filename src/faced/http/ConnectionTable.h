// The server's open connections and the limits on them: how many one address may hold, how many all
// may hold, which connection gives up its place when the service is full, and how long a connection may
// wait for a request head (the watcher thread). Also the count of requests under way from each client
// behind a trusted proxy.
//
// Ownership: the table owns every Connection from Admit to Release, which deletes it; the others hold
// it by pointer: the gate while its first head is awaited, the library's socket context from the
// library's start of it (TakeHandedOver) to its close. Its socket is the gate's until the gate hands it
// to the library, then the library's.
// Threading: every member may be called from any thread (the gate, the watcher, the library's I/O
// threads, the workers); one mutex inside guards the fields of Connection marked as shared and the
// table's own counts.
// Failure: none to report: a connection over a limit is cut (a reply written first where one is due,
// then its socket shut down, so that its owner sees the end and closes it).
#pragma once

#include "faced/http/HttpServer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace ovrano::faced {

struct Connection {
    using Clock = std::chrono::steady_clock;

    // Set when accepted, then only read.
    int fd = -1;
    std::string remote;
    bool trustedPeer = false;
    // The library's thread of this connection only: the target as sent, kept for the request.
    std::string target;
    // Shared: under the table's mutex.
    Clock::time_point waitingSince;
    bool inRequest = false;
    bool cut = false;
    // The body under way: since when, and how much of it has come.
    bool inBody = false;
    Clock::time_point bodySince;
    std::size_t bodyBytes = 0;
};

class ConnectionTable {
public:
    using Clock = Connection::Clock;

    // options gives the limits and the error replies; it must outlive the table.
    explicit ConnectionTable(const HttpServerOptions& options);
    // Stops the watcher.
    ~ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // How many connections, not cut, may be open at once; set before serving.
    void SetLimit(unsigned connectionLimit);
    // Connections counted in, cut or not.
    std::size_t Size();

    // Takes a new connection in, and cuts it when its address holds too many, or when all places are
    // taken and no connection can be made to give up its own (503 with Retry-After). The connection
    // lives until Release.
    Connection& Admit(std::unique_ptr<Connection> connection);
    // Counts out a connection that closes, and deletes it.
    void Release(Connection& connection);
    bool IsCut(Connection& connection);
    // Counts out of the live ones a connection whose owner refused and closes it itself.
    void MarkCut(Connection& connection);

    // The gate passes a connection on, and the library begins it, by descriptor.
    void HandOver(Connection& connection);
    // nullptr when no connection of this descriptor waits.
    Connection* TakeHandedOver(int fd);
    // Releases connections passed on that the library will never begin.
    void ReleaseHandedOver(int fd);
    void ReleaseAllHandedOver();

    // A request head is complete: the connection no longer waits for one.
    void BeginRequest(Connection& connection);
    // The body so far, of a request whose head came at headAt.
    void BodyArrived(Connection& connection, Clock::time_point headAt, std::size_t bytes);
    // A whole body is no slow one: a request waiting for its handler keeps its place.
    void BodyComplete(Connection& connection);
    // The request has ended at now (connection may be nullptr); a proxied one is counted out of its
    // client's requests.
    void EndRequest(Connection* connection, bool proxied, const std::string& client, Clock::time_point now);
    // Counts in a request of a client behind a trusted proxy; true when that client is over its limit.
    bool AddProxiedRequest(const std::string& client);

    // Starts the watcher thread, which cuts connections that have waited longer than the head deadline
    // for a request head.
    void StartWatch();
    void StopWatch();

private:
    void ReleaseLocked(Connection& connection);
    // Writes reply (when not empty) and ends the connection.
    void CutLocked(Connection& connection, const std::string& reply);
    // Cuts the slowest body under way, if one is slow enough, else the connection that has waited
    // longest for a request head, if it waited long enough.
    bool ReclaimSlowestLocked(Clock::time_point now);
    void Watch();

    const HttpServerOptions& m_options;

    std::mutex m_mutex;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> m_connections;
    // Connections not cut; the limit they may reach.
    unsigned m_live = 0;
    unsigned m_connectionLimit = 1;
    // Connections by peer address (trusted proxies not counted); requests under way by the address of
    // a client behind a trusted proxy.
    std::unordered_map<std::string, unsigned> m_perAddress;
    std::unordered_map<std::string, unsigned> m_proxiedRequests;
    // Passed on by the gate and not yet begun by the library, by descriptor.
    std::unordered_map<int, Connection*> m_handedOver;

    std::mutex m_watchMutex;
    std::condition_variable m_watchChanged;
    bool m_watchStop = false;
    std::thread m_watcher;
};

} // namespace ovrano::faced

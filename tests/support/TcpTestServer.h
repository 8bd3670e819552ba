// A raw TCP peer on 127.0.0.1 (ephemeral port) for tests that need byte-exact control over what a
// client sees: it accepts connections one after another on its own thread, runs the scripted handler
// on each and closes it when the handler returns, and records every byte each connection received.
//
// Every wait of a handler ends when the server object goes, so a handler that stalls never blocks a
// test's teardown. The constructor throws std::runtime_error when it cannot listen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ovrano {

// A port on 127.0.0.1 that is bound but not listening, for as long as the object lives: connection
// attempts to it are refused. The constructor throws std::runtime_error when no port can be bound.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path = "/") const;

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

class TcpTestServer {
public:
    // One accepted connection, as the handler sees it. Reads return what they read (and record it);
    // they stop early, with what they have, when the peer closes or the server is going.
    class Connection {
    public:
        // One HTTP request: the head through its blank line, then as many body bytes as its
        // Content-Length names.
        std::string ReadHttpRequest();
        // Whatever arrives until nothing has come for `quiet`.
        std::string ReadFor(std::chrono::milliseconds quiet);
        // False when the bytes could not all be sent.
        bool Send(std::string_view bytes);
        // Says nothing until the peer closes or the server is going, recording whatever still arrives.
        void Stall();

    private:
        friend class TcpTestServer;
        Connection(TcpTestServer& server, int socket, size_t index);
        // Waits for bytes; false when the peer closed, the server is going or `timeout` passed.
        bool ReadSome(std::string& into, int timeoutMs);

        TcpTestServer& m_server;
        int m_socket;
        size_t m_index;
    };
    using Handler = std::function<void(Connection&)>;

    // Held: connection attempts get no answer at all (the accept queue is kept full, so the SYNs are
    // dropped) until Admit(); a client sees a connect time-out meanwhile.
    enum class Admission { Open, Held };

    explicit TcpTestServer(Handler handler, Admission admission = Admission::Open);
    ~TcpTestServer();
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path = "/") const;
    // The bytes each connection received so far, in the order the connections were accepted.
    std::vector<std::string> Received() const;
    size_t ConnectionCount() const;
    // Lets held connection attempts through; later attempts are served as usual.
    void Admit();

private:
    void Serve();
    void Record(size_t index, std::string_view bytes);

    Handler m_handler;
    int m_listener = -1;
    int m_stop = -1;
    int m_admit = -1;
    // The connection that keeps the accept queue full while held.
    int m_filler = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

} // namespace ovrano

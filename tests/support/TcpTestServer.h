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

    explicit TcpTestServer(Handler handler);
    ~TcpTestServer();
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path = "/") const;
    // The bytes each connection received so far, in the order the connections were accepted.
    std::vector<std::string> Received() const;
    size_t ConnectionCount() const;

private:
    void Serve();
    void Record(size_t index, std::string_view bytes);

    Handler m_handler;
    int m_listener = -1;
    int m_stop = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

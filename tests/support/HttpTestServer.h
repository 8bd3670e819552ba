// A cpp-httplib server on 127.0.0.1 (ephemeral port), plain or TLS, listening on its own thread for
// as long as the object lives. Register handlers on Server() before Start().
//
// Start() throws std::runtime_error when the server cannot listen (for TLS: when the certificate or
// key cannot be loaded).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace ovrano {

class HttpTestServer {
public:
    // Plain HTTP.
    HttpTestServer();
    // HTTPS with the PEM certificate chain `certFile` and the PEM private key `keyFile`.
    HttpTestServer(const std::filesystem::path& certFile, const std::filesystem::path& keyFile);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    httplib::Server& Server() { return *m_server; }
    void Start();

    uint16_t Port() const { return m_port; }
    // "<scheme>://<host>:<port>" followed by `path`.
    std::string Url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_secure;
    uint16_t m_port = 0;
    std::atomic<bool> m_finished = false;
    std::thread m_thread;
};

} // namespace ovrano

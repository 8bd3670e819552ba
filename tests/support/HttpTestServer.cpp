/*
 * Runs an httplib server on a thread of its own and reports its address. Start binds the port
 * first, then starts the loop and returns only once it is running, so requests may be sent
 * straight away. The atomic m_finished tells the starting thread that the loop ended before it was
 * seen running.
 */
#include "support/HttpTestServer.h"

#include <chrono>
#include <stdexcept>

namespace ovrano {

HttpTestServer::HttpTestServer() : m_server(std::make_unique<httplib::Server>()), m_secure(false) {}

HttpTestServer::HttpTestServer(const std::filesystem::path& certFile, const std::filesystem::path& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), m_secure(true) {}

HttpTestServer::~HttpTestServer() {
    // The thread is joinable only after a Start that succeeded; otherwise there is nothing to
    // stop.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void HttpTestServer::Start() {
    if (!m_server->is_valid()) {
        throw std::runtime_error("the test server's certificate or key cannot be loaded");
    }
    // Binding on the calling thread makes the port known, and a failure throwable, before the
    // thread exists.
    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_port = static_cast<uint16_t>(port);
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_finished = true;
    });
    // stop() does nothing until the loop runs, and the destructor relies on it.
    while (!m_server->is_running() && !m_finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_finished) {
        m_thread.join();
        throw std::runtime_error("the test server stopped as it started");
    }
}

std::string HttpTestServer::Url(std::string_view path, std::string_view host) const {
    return std::string(m_secure ? "https://" : "http://") + std::string(host) + ":" + std::to_string(m_port) +
           std::string(path);
}

} // namespace ovrano

// Any bytes as a server's whole response to the HTTP client, sent by a peer on 127.0.0.1 that closes
// the connection after them: status line, header, body framing and the reply's text conversion.
#include "FuzzSupport.h"
#include "net/HttpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers each connection's request head with the current response and closes it.
class Peer {
public:
    Peer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname then
        // overwrites the address with the real one. Once listen succeeds, clients can connect even
        // before the thread reaches accept4.
        FUZZ_CHECK(m_listener >= 0 &&
                   ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                   ::listen(m_listener, 16) == 0 &&
                   ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_port = ntohs(address.sin_port);
        // Started last, when the listener is ready for Serve to use.
        m_thread = std::thread([this] { Serve(); });
    }
    ~Peer() {
        // Ends the accept under way.
        ::shutdown(m_listener, SHUT_RDWR);
        // Joined before the close, so the thread can't accept on a descriptor number that has been
        // reused.
        m_thread.join();
        ::close(m_listener);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::wstring Url() const {
        return L"http://127.0.0.1:" + std::to_wstring(m_port) + L"/face/Match/match_compare";
    }

    void SetResponse(std::string response) {
        std::lock_guard lock(m_mutex);
        m_response = std::move(response);
    }

private:
    // Serves one connection at a time until accept4 fails for good, as it does once the destructor
    // shuts the listener down.
    void Serve() {
        for (;;) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            std::string request;
            char buffer[4096];
            // Searches all bytes so far, since the blank line may be split between two reads.
            // Closing with request bytes unread could reset the connection and lose the response.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string response;
            {
                // Copied under the lock, so that a slow send never holds up SetResponse.
                std::lock_guard lock(m_mutex);
                response = m_response;
            }
            std::string_view rest = response;
            while (!rest.empty()) {
                // May take only part of the bytes. MSG_NOSIGNAL turns a client's early close into
                // an error instead of a SIGPIPE that would end the process.
                const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (sent <= 0) {
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(sent));
            }
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    // Guards m_response, which the fuzzing thread writes and the serving thread reads.
    std::mutex m_mutex;
    std::string m_response;
    std::thread m_thread;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("no_proxy", "*", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Shared by all inputs; built before the client, so destroyed after it.
    static Peer peer;
    static ovrano::HttpClient client;
    peer.SetResponse(std::string(reinterpret_cast<const char*>(data), size));
    // Non-empty beforehand, so the first check below shows that a failed exchange clears it.
    std::wstring reply = L"stale";
    const ovrano::HttpResult result = client.HttpGet(peer.Url(), L"", reply);
    using ovrano::HttpOutcome;
    FUZZ_CHECK(result.outcome == HttpOutcome::Ok || reply.empty());
    // Status 204, for example, must not count as Ok.
    FUZZ_CHECK((result.outcome == HttpOutcome::Ok) == (result.status == 200));
    FUZZ_CHECK(result.outcome != HttpOutcome::OtherStatus || (result.status >= 100 && result.status <= 999));
    return 0;
}

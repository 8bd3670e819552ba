/*
 * Turns a reply into the bytes of an HTTP/1.1 answer, pushes bytes to a socket, and renders peer
 * addresses as text. The two senders differ in patience: one tries once, the other waits for room.
 * Neither closes the descriptor, which stays with the caller.
 */
#include "faced/http/HttpWire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>

namespace ovrano::faced {

std::string CloseReply(const HttpResponse& reply, bool withBody) {
    const char* reason = MHD_get_reason_phrase_for(static_cast<unsigned>(reply.status));
    std::string text =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\nConnection: close\r\n";
    if (!reply.contentType.empty()) {
        text += "Content-Type: " + reply.contentType + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        text += name + ": " + value + "\r\n";
    }
    text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    return withBody ? text + reply.body : text;
}

HttpResponse RetryLaterReply(const HttpServerOptions& options, const std::string& message) {
    // options.errorReply must be set: calling an empty std::function throws.
    HttpResponse reply = options.errorReply(503, message);
    reply.headers.emplace_back("Retry-After", "1");
    return reply;
}

void SendAtOnce(int fd, std::string_view text) {
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends the
    // process.
    [[maybe_unused]] const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void WriteAll(int fd, std::string_view text, std::chrono::seconds wait) {
    while (!text.empty()) {
        const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            // A send may take only part: of 10000 bytes with 4096 taken, 5904 remain for the next
            // round.
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        pollfd room{fd, POLLOUT, 0};
        // A full buffer or an interrupted send goes on to poll; any other error gives up, as does
        // a poll that times out.
        if ((sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            poll(&room, 1, static_cast<int>(wait.count() * 1000)) != 1) {
            return;
        }
    }
}

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6, text, sizeof text);
        }
    }
    return text;
}

} // namespace ovrano::faced

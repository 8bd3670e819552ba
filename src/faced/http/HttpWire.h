// Bytes the server writes straight to a client's socket, past libmicrohttpd: the whole answer of a
// connection that closes after it, and the two ways of writing it. Free functions without state, safe
// from any thread. A write that fails is not reported: its client has gone, and the connection ends
// after the answer anyway.
#pragma once

#include "faced/http/HttpServer.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace ovrano::faced {

// The whole answer as bytes, with "Connection: close"; without its body (its length still given) for
// a HEAD request.
std::string CloseReply(const HttpResponse& reply, bool withBody = true);

// errorReply 503 with Retry-After, for a client that should come back in a moment.
HttpResponse RetryLaterReply(const HttpServerOptions& options, const std::string& message);

// Writes text to a socket that has nothing else queued (a fresh connection, or one between or in the
// middle of requests): it fits the socket's empty send buffer, so one call without waiting suffices.
void SendAtOnce(int fd, std::string_view text);

// Writes all of text to the non-blocking socket, waiting at most `wait` for room each time.
void WriteAll(int fd, std::string_view text, std::chrono::seconds wait);

// A peer's address as text ("127.0.0.1", "::1"; an IPv4 address mapped into IPv6 as IPv4); empty when
// there is none or its family is neither.
std::string AddressText(const sockaddr* address);

} // namespace ovrano::faced

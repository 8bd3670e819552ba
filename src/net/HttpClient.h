// One synchronous HTTP or HTTPS exchange at a time with the face service, over libcurl.
//
// The client owns a libcurl share handle (the "session": DNS cache, TLS sessions and connection cache)
// for its whole life, and one easy handle (the "connection and request") per exchange, released on
// every way out of the exchange. Not copyable; used from one thread. Should the share handle not be
// made, exchanges still run, only without those caches. Proxies come from the usual environment
// variables; certificates and host names are verified against the system's store.
//
// Every exchange ends in an HttpResult: its outcome and, where a response was read, its status.
// `reply` is emptied at the start of every exchange and holds text only when the outcome is Ok.
// Nothing here logs a URL or body: they carry the application key.
#pragma once

#include "platform/Reason.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

namespace ovrano {

// How an exchange ended.
enum class HttpOutcome {
    // The server answered 200 and the body was read and decoded.
    Ok,
    // The URL is not http or https (nothing is opened), or the exchange failed: host not found,
    // refused, TLS or certificate failure, connection dropped, malformed or undecodable response, or
    // a body longer than HttpClient::kMaxReplyBytes.
    Failed,
    // Connect time-out, no byte moving for the stall limit, or the exchange's deadline passed.
    TimedOut,
    // The server answered with a status other than 200; its body is read only when it announces a
    // length within kMaxErrorBodyBytes (a service's own error text), and never becomes the reply.
    OtherStatus,
};

struct HttpResult {
    HttpResult() = default;
    HttpResult(HttpOutcome outcome, int status, std::string error = {}, std::string errorBody = {},
               Reason reason = {})
        : outcome(outcome), status(status), error(std::move(error)), errorBody(std::move(errorBody)),
          reason(std::move(reason)) {}

    HttpOutcome outcome = HttpOutcome::Failed;
    // The response's status: 200 for Ok, the status for OtherStatus, 0 otherwise.
    int status = 0;
    // Failed and TimedOut: what failed, in plain words ("Failed to connect to 127.0.0.1 port 9 after
    // 0 ms: Couldn't connect to server", "no byte moved for 30 s", "reply above 1 MiB").
    std::string error;
    // OtherStatus: the response's body as sent (up to its first NUL), when it was read.
    std::string errorBody;
    // Failed and TimedOut: `error` for a front end to word in its user's language.
    Reason reason;

    // Equal in outcome and status; the texts only describe them.
    friend bool operator==(const HttpResult& a, const HttpResult& b) {
        return a.outcome == b.outcome && a.status == b.status;
    }
};

class HttpClient {
public:
    // userAgent: the User-Agent header's text (the program's name, ProcessInfo.h); none is sent when
    // it is empty.
    explicit HttpClient(std::string userAgent = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResult HttpGet(std::wstring url, std::wstring body, std::wstring& reply);
    HttpResult HttpPost(std::wstring url, std::wstring body, std::wstring& reply);
    // HttpPost of a body that is already in the calling thread's character set (form text, which is
    // ASCII): sent as it is, without a wide copy of it.
    HttpResult HttpPostForm(std::wstring url, std::string body, std::wstring& reply);

    // Sends `body` converted to the calling thread's character set, with the one header
    // "Content-Type: application/x-www-form-urlencoded", HTTP/1.0, the user agent given; a NUL byte in the
    // response ends the reply text. Connect failures are tried twice more (2000 ms each); redirects are not
    // followed. Fails for a method that is not an HTTP token and for a response that cannot be decoded.
    HttpResult ExecuteRequest(std::wstring method, std::wstring url, std::wstring body, std::wstring& reply);

    // Releases the exchange under way, if any; the session stays.
    void CloseRequest();

    // The largest response body taken; a longer one fails the exchange and nothing of it is kept.
    static constexpr size_t kMaxReplyBytes = 1024 * 1024;
    // The largest body of a status other than 200 that is read, for its error text.
    static constexpr size_t kMaxErrorBodyBytes = 4096;

    // How long an exchange may go on with no byte moving in either direction before it ends as
    // TimedOut (30 s unless set). Applies to the exchanges that follow.
    void SetStallLimit(std::chrono::seconds limit);
    // How long an exchange may take in all, connect attempts included, before it ends as TimedOut
    // (120 s unless set). Applies to the exchanges that follow.
    void SetDeadline(std::chrono::milliseconds limit);

    // Once `stop` is requested, no exchange starts and the one under way ends within about a second, as
    // Failed with the error "stopped". Applies to the exchanges that follow; safe to request from any
    // thread.
    void SetStop(std::stop_token stop);

    // Trusts only the certificate authorities in the PEM file `pemFile` instead of the system's store,
    // for the exchanges that follow. For tests against a private CA; host names are still verified.
    void SetTrustedCertificates(std::string pemFile);

    // UTF-8 bytes (read up to the first NUL) to text in the process's character set. Malformed
    // sequences are replaced, not rejected. Throws std::runtime_error when the text cannot be
    // converted at all.
    static std::string Utf8ToAnsi(const std::string& bytes);

private:
    struct Session;
    struct Request;
    // ExecuteRequest with the body made by `body`, in the calling thread's character set.
    HttpResult Execute(const std::wstring& method, const std::wstring& url,
                       const std::function<std::string()>& body, std::wstring& reply);
    std::unique_ptr<Session> m_pSession;
    std::unique_ptr<Request> m_pRequest;
};

} // namespace ovrano

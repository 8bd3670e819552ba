// One synchronous HTTP or HTTPS exchange at a time with the face service, over libcurl.
//
// The client owns a libcurl share handle (the "session": DNS cache, TLS sessions and connection cache)
// for its whole life, and one easy handle (the "connection and request") per exchange, released on
// every way out of the exchange. Not copyable; used from one thread. Should the share handle not be
// made, exchanges still run, only without those caches. Proxies come from the usual environment
// variables; certificates and host names are verified against the system's store.
//
// Result codes of ExecuteRequest, HttpGet and HttpPost:
//   0      the server answered 200 and the body was read and decoded; `reply` holds it
//   1      the URL is not http or https (nothing is opened), or the exchange failed (host not found,
//          refused, TLS or certificate failure, connection dropped, malformed response, ...)
//   2      the exchange timed out (connect, or nothing received for the stall limit, 30 s by default)
//   other  the HTTP status of a response other than 200; its body is not read
// `reply` is emptied at the start of every exchange and holds text only when the result is 0.
// Nothing here logs a URL or body: they carry the application key.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace ovrano {

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    int HttpGet(std::wstring url, std::wstring body, std::wstring& reply);
    int HttpPost(std::wstring url, std::wstring body, std::wstring& reply);

    // Sends `body` converted to the calling thread's character set, with the one header
    // "Content-Type: application/x-www-form-urlencoded", HTTP/1.0, the application's name as user
    // agent; a NUL byte in the response ends the reply text. Connect failures are tried twice more
    // (2000 ms each); redirects are not followed. Gives 1 for a method that is not an HTTP token and
    // for a response that cannot be decoded.
    int ExecuteRequest(std::wstring method, std::wstring url, std::wstring body, std::wstring& reply);

    // Releases the exchange under way, if any; the session stays.
    void CloseRequest();

    // How long an exchange may receive nothing before it ends as a time-out (result 2). Applies to
    // the exchanges that follow.
    void SetStallLimit(std::chrono::seconds limit);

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
    std::unique_ptr<Session> m_pSession;
    std::unique_ptr<Request> m_pRequest;
};

} // namespace ovrano

#include "net/HttpClient.h"

#include "net/TextConv.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <curl/curl.h>
#include <functional>
#include <linux/tcp.h>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>

namespace ovrano {

namespace {

constexpr long kConnectTimeoutMs = 2000;
constexpr int kConnectRetries = 2;

using Clock = std::chrono::steady_clock;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// The parsed URL when it is an http or https URL.
std::unique_ptr<CURLU, UrlDeleter> ParseHttpUrl(const std::string& text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return nullptr;
    }
    char* rawScheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK) {
        return nullptr;
    }
    const std::unique_ptr<char, CurlStringDeleter> scheme(rawScheme);
    if (!curl_strequal(scheme.get(), "http") && !curl_strequal(scheme.get(), "https")) {
        return nullptr;
    }
    return url;
}

} // namespace

struct HttpClient::Session {
    std::unique_ptr<CURLSH, ShareDeleter> share;
    std::string userAgent;
    std::string trustedCertificates;
    std::chrono::seconds stallLimit{30};
    std::chrono::milliseconds deadline{120'000};
    std::stop_token stop;
};

namespace {

// One exchange: the easy handle and everything it points to while it runs.
struct Exchange {
    std::unique_ptr<CURLU, UrlDeleter> url;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::string body;
    // A HEAD response announces a length but brings no body.
    bool expectsBody = true;
    // The body up to its first NUL: the reply text ends there.
    std::string received;
    bool textEnded = false;
    // Every body byte counts against the cap, those after a NUL included.
    size_t bodyBytes = 0;
    // Set when the response's status is known and is not 200: the transfer is stopped there, unless
    // its body is short enough to be read for its error text (readsErrorBody).
    std::optional<long> refusedStatus;
    bool readsErrorBody = false;
    // Set when the body went over the cap.
    bool tooLarge = false;
    // libcurl's own words for a failure.
    char errorText[CURL_ERROR_SIZE] = {};
    // Set when the head of a 200 response has ended; a head cut short is a broken response.
    bool headComplete = false;

    // Stall watch: what had moved at the last look, and when that last changed.
    std::chrono::seconds stallLimit{30};
    uint64_t headerBytes = 0;
    // The last socket opened for the exchange. Should it have lost a race between addresses and been
    // closed, its number counts nothing and libcurl's counts alone tell what moved.
    curl_socket_t socket = CURL_SOCKET_BAD;
    uint64_t moved = 0;
    Clock::time_point lastMove;
    bool stalled = false;
    // The exchange is dropped once this is requested.
    std::stop_token stop;
    bool stopped = false;
    // Declared last so that it is released before everything it points to.
    std::unique_ptr<CURL, EasyDeleter> easy;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    request.headerBytes += length;
    const std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") {
        return length;
    }
    long status = 0;
    curl_easy_getinfo(request.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) {
        return length;
    }
    curl_off_t expected = -1;
    curl_easy_getinfo(request.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (status != 200) {
        request.refusedStatus = status;
        request.readsErrorBody = request.expectsBody && expected > 0 &&
                                 static_cast<uint64_t>(expected) <= HttpClient::kMaxErrorBodyBytes;
        return request.readsErrorBody ? length : 0;
    }
    request.headComplete = true;
    if (!request.expectsBody || expected <= 0) {
        return length;
    }
    if (static_cast<uint64_t>(expected) > HttpClient::kMaxReplyBytes) {
        request.tooLarge = true;
        return 0;
    }
    try {
        request.received.reserve(static_cast<size_t>(expected));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    if (length > HttpClient::kMaxReplyBytes - request.bodyBytes) {
        std::string().swap(request.received);
        request.tooLarge = true;
        return 0;
    }
    request.bodyBytes += length;
    if (request.textEnded) {
        return length;
    }
    const auto* nul = static_cast<const char*>(std::memchr(data, '\0', length));
    try {
        request.received.append(data, nul ? static_cast<size_t>(nul - data) : length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    request.textEnded = nul != nullptr;
    return length;
}

// Notes the socket that libcurl opens for the exchange, so that its traffic can be watched.
int OnSocketOpened(void* user, curl_socket_t socket, curlsocktype) {
    static_cast<Exchange*>(user)->socket = socket;
    return CURL_SOCKOPT_OK;
}

// Bytes that went through `socket` so far, in both directions, as the kernel counts them: unlike
// libcurl's counts they include a header line still incomplete. 0 for an unknown or closed socket.
uint64_t SocketBytes(curl_socket_t socket) {
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (socket == CURL_SOCKET_BAD || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received)) {
        return 0;
    }
    return info.tcpi_bytes_acked + info.tcpi_bytes_received;
}

// Ends the exchange once nothing has moved in either direction for the stall limit, or once it is to
// stop.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& request = *static_cast<Exchange*>(user);
    if (request.stop.stop_requested()) {
        request.stopped = true;
        return 1;
    }
    const uint64_t moved = static_cast<uint64_t>(downloaded) + static_cast<uint64_t>(uploaded) +
                           request.headerBytes + SocketBytes(request.socket);
    const Clock::time_point now = Clock::now();
    if (moved != request.moved) {
        request.moved = moved;
        request.lastMove = now;
    } else if (now - request.lastMove >= request.stallLimit) {
        request.stalled = true;
        return 1;
    }
    return 0;
}

bool AppendHeader(std::unique_ptr<curl_slist, SlistDeleter>& list, const char* line) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown) {
        return false;
    }
    static_cast<void>(list.release());
    list.reset(grown);
    return true;
}

bool NeverConnected(CURL* easy, CURLcode code) {
    if (code == CURLE_COULDNT_CONNECT) {
        return true;
    }
    curl_off_t connectTime = 0;
    return code == CURLE_OPERATION_TIMEDOUT &&
           curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime == 0;
}

// The reply text: the body's UTF-8 taken through the process's character set to wide text. Where
// that set is UTF-8 itself, the round trip changes nothing and the body is decoded once.
std::wstring DecodeReply(const std::string& body) {
    if (std::strcmp(AnsiCharset().c_str(), "UTF-8") != 0) {
        return AnsiToWide(HttpClient::Utf8ToAnsi(body));
    }
    std::wstring text = CharsetToWide(body, "UTF-8");
    if (text.empty() && !body.empty()) {
        throw std::runtime_error("Error in conversion.");
    }
    return text;
}

} // namespace

struct HttpClient::Request : Exchange {};

namespace {

HttpResult Ended(HttpOutcome outcome, Reason reason) {
    std::string error = Word(reason, Language::kEnglish);
    return {outcome, 0, std::move(error), {}, std::move(reason)};
}

HttpResult Failed(const ReasonText& why, std::vector<Reason> args = {}) {
    return Ended(HttpOutcome::Failed, Because(why, std::move(args)));
}

HttpResult TimedOut(const Exchange& request) {
    using namespace reasons;
    return Ended(HttpOutcome::TimedOut,
                 request.stalled ? Because(kStalled, {Plain(std::to_string(request.stallLimit.count()))})
                 : request.errorText[0] ? Because(kTimedOutSaying, {Plain(request.errorText)})
                                        : Because(kNoAnswer));
}

// What libcurl's code says, with its own words for the details.
HttpResult CurlFailed(CURLcode code, const char* words) {
    using namespace reasons;
    const ReasonText* why = &kExchangeFailed;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        why = &kHostNotFound;
        break;
    case CURLE_COULDNT_CONNECT:
        why = &kNotConnected;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        why = &kTlsFailed;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        why = &kDropped;
        break;
    default:
        break;
    }
    return Failed(*why, {Plain(words)});
}

// What the session gives every exchange.
struct ExchangeSettings {
    CURLSH* share = nullptr;
    const std::string& userAgent;
    const std::string& trustedCertificates;
};

// Sets the easy handle up for one exchange: the URL, the method and its body, the headers and the
// callbacks that read, cap and watch the response. False when libcurl refuses any of it.
bool Prepare(Exchange& request, const std::string& verb, const ExchangeSettings& settings) {
    request.easy.reset(curl_easy_init());
    if (!request.easy || !AppendHeader(request.headers, "Content-Type: application/x-www-form-urlencoded") ||
        !AppendHeader(request.headers, "Accept:") || !AppendHeader(request.headers, "Expect:")) {
        return false;
    }
    CURL* easy = request.easy.get();
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) {
            code = curl_easy_setopt(easy, option, value);
        }
    };
    set(CURLOPT_CURLU, request.url.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_HTTPHEADER, request.headers.get());
    if (!settings.userAgent.empty()) {
        set(CURLOPT_USERAGENT, settings.userAgent.c_str());
    }
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_ERRORBUFFER, request.errorText);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, &request);
    set(CURLOPT_SOCKOPTFUNCTION, &OnSocketOpened);
    set(CURLOPT_SOCKOPTDATA, &request);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, &request);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, &request);
    if (settings.share) {
        set(CURLOPT_SHARE, settings.share);
    }
    if (!settings.trustedCertificates.empty()) {
        set(CURLOPT_CAINFO, settings.trustedCertificates.c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (verb == "GET" && request.body.empty()) {
        set(CURLOPT_HTTPGET, 1L);
    } else if (verb == "HEAD" && request.body.empty()) {
        set(CURLOPT_NOBODY, 1L);
        request.expectsBody = false;
    } else {
        // A POST always carries its length, 0 included; other methods only when they have a body.
        if (verb != "POST") {
            set(CURLOPT_CUSTOMREQUEST, verb.c_str());
        }
        if (verb == "POST" || !request.body.empty()) {
            set(CURLOPT_POSTFIELDS, request.body.data());
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }
    return code == CURLE_OK;
}

// Runs the exchange, connecting up to three times: libcurl has no connect retries of its own, and
// nothing was sent when these fail. Every attempt runs within what is left of the deadline; nullopt
// when none is left.
std::optional<CURLcode> Perform(Exchange& request, Clock::time_point deadline) {
    CURL* easy = request.easy.get();
    CURLcode code = CURLE_OK;
    for (int attempt = 0; attempt <= kConnectRetries && !request.stop.stop_requested(); ++attempt) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        if (request.stop.stop_requested()) {
            request.stopped = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        request.moved = 0;
        request.lastMove = Clock::now();
        request.errorText[0] = '\0';
        code = curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        if (code == CURLE_OK) {
            code = curl_easy_perform(easy);
        }
        if (!NeverConnected(easy, code)) {
            break;
        }
    }
    return code;
}

// How a performed exchange ended.
HttpResult Judge(Exchange& request, CURLcode code) {
    if (request.stopped || request.stop.stop_requested()) {
        return Failed(reasons::kStopped);
    }
    if (request.refusedStatus) {
        // A status that is no HTTP status (three digits) is a malformed response.
        if (*request.refusedStatus < 100 || *request.refusedStatus > 999) {
            return Failed(reasons::kBadStatusLine);
        }
        HttpResult result{HttpOutcome::OtherStatus, static_cast<int>(*request.refusedStatus), {}, {}};
        if (request.readsErrorBody) {
            result.errorBody = std::move(request.received);
        }
        return result;
    }
    if (code == CURLE_OPERATION_TIMEDOUT || request.stalled) {
        return TimedOut(request);
    }
    if (request.tooLarge) {
        return Failed(reasons::kReplyTooLarge, {Plain(std::to_string(HttpClient::kMaxReplyBytes >> 20))});
    }
    if (code != CURLE_OK) {
        return CurlFailed(code, request.errorText[0] != '\0' ? request.errorText : curl_easy_strerror(code));
    }
    if (!request.headComplete) {
        return Failed(reasons::kHeadCutShort);
    }
    return {HttpOutcome::Ok, 200, {}, {}};
}

} // namespace

HttpClient::HttpClient(std::string userAgent) : m_pSession(std::make_unique<Session>()) {
    m_pSession->userAgent = std::move(userAgent);
    InitCurlOnce();
    // Without a share handle every exchange still works, only without the caches.
    m_pSession->share.reset(curl_share_init());
    if (m_pSession->share) {
        for (const curl_lock_data data :
             {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT}) {
            curl_share_setopt(m_pSession->share.get(), CURLSHOPT_SHARE, data);
        }
    }
}

HttpClient::~HttpClient() {
    CloseRequest();
}

HttpResult HttpClient::HttpGet(std::wstring url, std::wstring body, std::wstring& reply) {
    return ExecuteRequest(L"GET", std::move(url), std::move(body), reply);
}

HttpResult HttpClient::HttpPost(std::wstring url, std::wstring body, std::wstring& reply) {
    return ExecuteRequest(L"POST", std::move(url), std::move(body), reply);
}

void HttpClient::CloseRequest() {
    m_pRequest.reset();
}

void HttpClient::SetStallLimit(std::chrono::seconds limit) {
    m_pSession->stallLimit = std::max(limit, std::chrono::seconds(1));
}

void HttpClient::SetDeadline(std::chrono::milliseconds limit) {
    m_pSession->deadline = std::max(limit, std::chrono::milliseconds(1));
}

void HttpClient::SetStop(std::stop_token stop) {
    m_pSession->stop = std::move(stop);
}

void HttpClient::SetTrustedCertificates(std::string pemFile) {
    m_pSession->trustedCertificates = std::move(pemFile);
}

HttpResult HttpClient::HttpPostForm(std::wstring url, std::string body, std::wstring& reply) {
    return Execute(
        L"POST", url, [&body] { return std::move(body); }, reply);
}

HttpResult HttpClient::ExecuteRequest(std::wstring method, std::wstring url, std::wstring body,
                                      std::wstring& reply) {
    return Execute(
        method, url, [&body] { return WideToThreadAnsi(body); }, reply);
}

HttpResult HttpClient::Execute(const std::wstring& method, const std::wstring& url,
                               const std::function<std::string()>& body, std::wstring& reply) {
    const Clock::time_point deadline = Clock::now() + m_pSession->deadline;
    reply.clear();
    const std::string verb = WideToCharset(method, "UTF-8");
    if (!IsToken(verb)) {
        return Failed(reasons::kBadMethod);
    }
    auto parsedUrl = ParseHttpUrl(WideToCharset(url, "UTF-8"));
    if (!parsedUrl) {
        return Failed(reasons::kNotHttpUrl);
    }

    struct Release {
        HttpClient& client;
        ~Release() { client.CloseRequest(); }
    } release{*this};
    try {
        m_pRequest = std::make_unique<Request>();
        Request& request = *m_pRequest;
        request.url = std::move(parsedUrl);
        request.body = body();
        request.stallLimit = m_pSession->stallLimit;
        request.stop = m_pSession->stop;
        const ExchangeSettings settings{m_pSession->share.get(), m_pSession->userAgent,
                                        m_pSession->trustedCertificates};
        if (!Prepare(request, verb, settings)) {
            return Failed(reasons::kNotPrepared);
        }
        const std::optional<CURLcode> code = Perform(request, deadline);
        if (!code) {
            return TimedOut(request);
        }
        HttpResult result = Judge(request, *code);
        if (result.outcome == HttpOutcome::Ok) {
            const std::string received = std::move(request.received);
            CloseRequest();
            reply = DecodeReply(received);
        }
        return result;
    } catch (const std::bad_alloc&) {
        reply.clear();
        return Failed(reasons::kNoMemory);
    } catch (const std::exception&) {
        // A reply that cannot be decoded: the exchange fails, the program goes on.
        reply.clear();
        return Failed(reasons::kNotUtf8);
    }
}

std::string HttpClient::Utf8ToAnsi(const std::string& bytes) {
    // The decoded text is cut at its first NUL, which is where a NUL-terminated read would stop.
    const std::wstring wide = CharsetToWide(bytes, "UTF-8");
    if (wide.empty() && !bytes.empty() && bytes.front() != '\0') {
        throw std::runtime_error("Error in conversion.");
    }
    return WideToAnsi(wide);
}

} // namespace ovrano

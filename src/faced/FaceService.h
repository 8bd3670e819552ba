// The face service's HTTP interface:
//   POST /face/Check/checking      form body app_id, app_key, img (form-encoded Base64 of a picture):
//                                  finds the faces, keeps the descriptor of the first in FaceBefore's
//                                  order, answers its face_id, the turn under which the faces were
//                                  found ("orientation") and every face in that order, the first with
//                                  its quality; a face too poor to describe reliably is refused with
//                                  422, the reason as the error and the quality beside it;
//   GET  /face/Match/match_compare query app_id, app_key, face_id1, face_id2: answers the similarity of
//                                  two kept faces in percent (kMatchSimilarity at the match distance);
//   GET  /health                   answers whether the service and its face store work (503 when the
//                                  store cannot be reached);
//   GET  /metrics                  the service's figures in the Prometheus text format.
// Every answer but the figures is a JSON object; an error is {"error": "..."} with a 4xx status, or 503
// when the face store fails (within the store's own time-out), except "no face found", which is a 200
// without face_id.
// An address whose credentials failed several times in a row gets 429 with Retry-After for a while,
// whatever it sends.
#pragma once

#include "faced/CredentialThrottle.h"
#include "faced/Credentials.h"
#include "faced/EnginePool.h"
#include "faced/FaceStore.h"
#include "faced/HttpServer.h"
#include "platform/Expected.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ovrano::faced {

inline constexpr char kCheckPath[] = "/face/Check/checking";
inline constexpr char kComparePath[] = "/face/Match/match_compare";
inline constexpr char kHealthPath[] = "/health";
inline constexpr char kMetricsPath[] = "/metrics";

struct ServiceLimits {
    // Largest request body: a JPEG of about 23 MB once Base64 and form encoding have grown it.
    std::size_t maxBodyBytes = 32u << 20;
    // Request bodies held at once while they arrive, all clients together (503 beyond).
    std::size_t maxBufferedBodyBytes = 256u << 20;
    // Largest picture, checked on its header before it is decoded: 40 MP take 120 MB as RGB.
    std::uint64_t maxPixels = 40'000'000;
    // A client that sends or reads nothing for this long is dropped...
    std::chrono::seconds ioTimeout{10};
    // ...one whose request head is not complete this long after it connected (or after its previous
    // answer) too, however slowly it sends...
    std::chrono::seconds headDeadline{10};
    // ...and one that takes longer than this for the whole body is refused (408).
    std::chrono::seconds bodyDeadline{60};
    // Connections held at once from one address, and in all; the ones beyond are closed at once.
    unsigned connectionsPerAddress = 32;
    unsigned maxConnections = 4000;
    // Threads that run detections; the service takes at least as many as it has engines, so that every
    // engine can be busy at once. Other requests are answered by the threads that read them.
    std::size_t workerThreads = 8;
    ThrottlePolicy failedCredentials;
};

// True for "localhost" and for addresses in 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const std::string& host);

class FaceService {
public:
    // The engines, the store and the credential check must outlive the service.
    FaceService(EnginePool& engines, FaceStore& faces, const CredentialCheck& credentials,
                ServiceLimits limits = {});
    ~FaceService();
    FaceService(const FaceService&) = delete;
    FaceService& operator=(const FaceService&) = delete;

    // Binds the listening socket; port 0 takes any free port. Returns the port bound.
    Expected<int> Bind(const std::string& host, int port);
    // Serves on the bound socket until Stop(); false when serving could not start.
    bool Serve();
    // Makes Serve() return; safe from any thread.
    void Stop();

    // Answers one complete request as the server does, without a socket.
    HttpResponse Handle(HttpRequest request) const;

private:
    class Handlers;
    std::unique_ptr<Handlers> m_handlers;
    HttpServerOptions m_options;
    std::unique_ptr<HttpServer> m_server;
};

} // namespace ovrano::faced

#include "faced/FaceService.h"

#include "faced/Metrics.h"
#include "faced/Similarity.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/image/Decode.h"
#include "payload/image/Sniff.h"
#include "platform/JsonPtr.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <exception>
#include <httplib.h>
#include <sys/socket.h>
#include <thread>

namespace ovrano::faced {

namespace {

struct TextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};

void SendJson(httplib::Response& res, int status, const cJSON* object) {
    const std::unique_ptr<char, TextDeleter> text(cJSON_PrintUnformatted(object));
    res.status = status;
    res.set_content(text ? text.get() : "{}", "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
    const JsonPtr reply(cJSON_CreateObject());
    cJSON_AddStringToObject(reply.get(), "error", message.c_str());
    SendJson(res, status, reply.get());
}

// Request paths may hold anything once decoded; the log gets one printable line of bounded length.
std::string Printable(const std::string& text) {
    std::string result;
    for (const char c : text.substr(0, 200)) {
        result += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return result;
}

thread_local std::chrono::steady_clock::time_point t_requestStart{};

// httplib closes an HTTP/1.0 connection after its answer but does not say so, and answers as HTTP/1.1:
// a client that keeps connections (libcurl with a shared connection cache) would send its next
// request into the closed socket.
void SayWhenClosing(const httplib::Request& req, httplib::Response& res) {
    const bool keepAlive = req.version == "HTTP/1.1" ? req.get_header_value("Connection") != "close"
                                                     : req.get_header_value("Connection") == "Keep-Alive" ||
                                                           req.get_header_value("Connection") == "keep-alive";
    if (!keepAlive && !res.has_header("Connection")) {
        res.set_header("Connection", "close");
    }
}

// The query string of a request target, undecoded: the client inserts the fields unchanged.
std::string_view QueryOf(const httplib::Request& req) {
    const std::string_view target = req.target;
    const std::size_t question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

} // namespace

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

class FaceService::Handlers {
public:
    Handlers(EnginePool& engines, FaceStore& faces, const CredentialCheck& credentials, ServiceLimits limits)
        : m_engines(engines), m_faces(faces), m_credentials(credentials), m_limits(limits) {}

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> serving{false};
    ServiceMetrics metrics;

    // Credentials as the client sends them, unencoded; a client that did form-encode them is served too.
    bool Authorised(const FormFields& fields) const {
        const auto id = fields.Raw("app_id");
        const auto key = fields.Raw("app_key");
        if (!id || !key) {
            return false;
        }
        if (m_credentials.Accepts(*id, *key)) {
            return true;
        }
        const auto decodedId = FormDecode(*id);
        const auto decodedKey = FormDecode(*key);
        return decodedId && decodedKey && m_credentials.Accepts(*decodedId, *decodedKey);
    }

    void Check(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        bool tooLarge = false;
        bool tooSlow = false;
        const auto deadline = std::chrono::steady_clock::now() + m_limits.bodyDeadline;
        const auto receive = [&](const char* data, std::size_t length) {
            if (body.size() + length > m_limits.maxBodyBytes) {
                tooLarge = true;
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                tooSlow = true;
                return false;
            }
            body.append(data, length);
            return true;
        };
        // httplib reads a multipart body only through part receivers; it is read under the same limits
        // and then refused, which leaves the connection at the next request.
        const bool multipart = req.is_multipart_form_data();
        const bool complete = multipart
                                  ? reader([](const httplib::MultipartFormData&) { return true; }, receive)
                                  : reader(receive);
        if (tooLarge || res.status == 413) {
            return SendError(res, 413,
                             "request body over " + std::to_string(m_limits.maxBodyBytes) + " bytes");
        }
        if (tooSlow) {
            return SendError(res, 408, "request body took too long");
        }
        if (!complete) {
            return SendError(res, 400, "request body incomplete");
        }
        if (multipart) {
            return SendError(res, 415, "the form must be sent as application/x-www-form-urlencoded");
        }

        const FormFields fields(body);
        if (!Authorised(fields)) {
            return SendError(res, 401, "wrong app_id or app_key");
        }
        const auto rawImage = fields.Raw("img");
        if (!rawImage || rawImage->empty()) {
            return SendError(res, 400, "missing field img");
        }
        auto base64 = FormDecode(*rawImage);
        if (!base64) {
            return SendError(res, 400, "img is not form-encoded");
        }
        // The body can take tens of MB; fields and rawImage refer into it and are not used past here.
        body.clear();
        body.shrink_to_fit();
        const auto bytes = Base64Decode(*base64);
        if (!bytes) {
            return SendError(res, 400, "img is not Base64");
        }
        base64.reset();
        if (const auto size = PeekImageSize(bytes->data(), bytes->size());
            size && std::uint64_t{size->width} * size->height > m_limits.maxPixels) {
            return SendError(res, 413, PixelLimitMessage());
        }

        // Decoding within the lease bounds the pictures held in memory at once.
        EnginePool::Lease engine = m_engines.Acquire();
        const auto image = DecodeImage(bytes->data(), bytes->size());
        if (!image) {
            return SendError(res, 400, "img is not a readable JPEG, PNG or BMP picture");
        }
        if (std::uint64_t(image->width) * std::uint64_t(image->height) > m_limits.maxPixels) {
            return SendError(res, 413, PixelLimitMessage());
        }
        const std::vector<DetectedFace> found = engine->FindFaces(*image);
        metrics.CountFacesFound(found.size());
        const JsonPtr reply(cJSON_CreateObject());
        if (found.empty()) {
            cJSON_AddStringToObject(reply.get(), "error", "no face found");
            cJSON_AddNumberToObject(reply.get(), "face_count", 0);
            return SendJson(res, 200, reply.get());
        }
        FaceRecord record;
        record.descriptor = engine->Describe(*image, found.front());
        record.box = found.front().box;
        record.imageWidth = static_cast<std::uint32_t>(image->width);
        record.imageHeight = static_cast<std::uint32_t>(image->height);
        record.orientation = static_cast<std::uint16_t>(found.front().orientation);
        const auto added = m_faces.Add(record);
        if (!NoteStore(added)) {
            return SendError(res, 503, kStoreDown);
        }
        const std::string& faceId = *added;

        // face_id first: a client may search the reply in document order.
        cJSON_AddStringToObject(reply.get(), "face_id", faceId.c_str());
        cJSON_AddNumberToObject(reply.get(), "face_count", static_cast<double>(found.size()));
        cJSON_AddNumberToObject(reply.get(), "orientation", found.front().orientation);
        cJSON* faces = cJSON_AddArrayToObject(reply.get(), "faces");
        for (const DetectedFace& face : found) {
            cJSON* item = cJSON_CreateObject();
            cJSON* box = cJSON_AddObjectToObject(item, "box");
            cJSON_AddNumberToObject(box, "left", static_cast<double>(face.box.left));
            cJSON_AddNumberToObject(box, "top", static_cast<double>(face.box.top));
            cJSON_AddNumberToObject(box, "width", static_cast<double>(face.box.width));
            cJSON_AddNumberToObject(box, "height", static_cast<double>(face.box.height));
            cJSON_AddNumberToObject(item, "score", face.score);
            cJSON_AddNumberToObject(item, "size", face.size);
            cJSON_AddItemToArray(faces, item);
        }
        cJSON* picture = cJSON_AddObjectToObject(reply.get(), "image");
        cJSON_AddNumberToObject(picture, "width", image->width);
        cJSON_AddNumberToObject(picture, "height", image->height);
        SendJson(res, 200, reply.get());
    }

    void Compare(const httplib::Request& req, httplib::Response& res) {
        const FormFields fields(QueryOf(req));
        if (!Authorised(fields)) {
            return SendError(res, 401, "wrong app_id or app_key");
        }
        const auto id1 = fields.Raw("face_id1");
        const auto id2 = fields.Raw("face_id2");
        if (!id1 || id1->empty() || !id2 || id2->empty()) {
            return SendError(res, 400, "face_id1 and face_id2 are required");
        }
        // Ids of another shape were never made here; the store need not be asked for them.
        if (!IsFaceIdShape(*id1) || !IsFaceIdShape(*id2)) {
            return SendError(res, 404, !IsFaceIdShape(*id1) ? "unknown face_id1" : "unknown face_id2");
        }
        const auto found = m_faces.Find({std::string(*id1), std::string(*id2)});
        if (!NoteStore(found)) {
            return SendError(res, 503, kStoreDown);
        }
        const std::optional<FaceRecord>& face1 = (*found)[0];
        const std::optional<FaceRecord>& face2 = (*found)[1];
        if (!face1 || !face2) {
            return SendError(res, 404, !face1 ? "unknown face_id1" : "unknown face_id2");
        }
        const double distance = DescriptorDistance(face1->descriptor, face2->descriptor);
        const JsonPtr reply(cJSON_CreateObject());
        cJSON_AddNumberToObject(reply.get(), "similarity", SimilarityFromDistance(distance));
        cJSON_AddNumberToObject(reply.get(), "threshold", kMatchSimilarity);
        cJSON_AddBoolToObject(reply.get(), "same_person", distance < kMatchDistance);
        cJSON_AddNumberToObject(reply.get(), "distance", distance);
        SendJson(res, 200, reply.get());
    }

    // 503 while the store cannot be reached, so that a load balancer sends no work here.
    void Health(const httplib::Request&, httplib::Response& res) {
        const StoreStatus store = m_faces.Status();
        NoteStore(store.up ? Expected<bool>(true) : Expected<bool>(Failure{store.error}));
        const JsonPtr reply(cJSON_CreateObject());
        cJSON_AddStringToObject(reply.get(), "status", store.up ? "ok" : "unavailable");
        cJSON_AddStringToObject(reply.get(), "version", OVRANO_VERSION);
        cJSON_AddStringToObject(reply.get(), "store", store.kind.c_str());
        cJSON_AddStringToObject(reply.get(), "store_state", store.up ? "up" : "down");
        if (store.facesHeld) {
            cJSON_AddNumberToObject(reply.get(), "faces_held", static_cast<double>(*store.facesHeld));
        }
        cJSON_AddNumberToObject(reply.get(), "engines", static_cast<double>(m_engines.Size()));
        SendJson(res, store.up ? 200 : 503, reply.get());
    }

    void Metrics(const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content(metrics.Render(m_engines.Busy(), m_engines.Size(), m_storeUp),
                        "text/plain; version=0.0.4; charset=utf-8");
    }

private:
    static constexpr char kStoreDown[] = "the face store is unavailable; try again later";

    // Counts a failed store call and logs each change between working and failing (with the reason,
    // which never holds a password), not every failure.
    template <typename T> bool NoteStore(const Expected<T>& result) {
        if (result) {
            if (!m_storeUp.exchange(true)) {
                std::fprintf(stderr, "ovrano-faced: the face store works again\n");
            }
            return true;
        }
        metrics.CountStoreError();
        if (m_storeUp.exchange(false)) {
            std::fprintf(stderr, "ovrano-faced: the face store fails: %s\n", result.Error().c_str());
        }
        return false;
    }

    std::string PixelLimitMessage() const {
        return "picture over " + std::to_string(m_limits.maxPixels) + " pixels";
    }

    EnginePool& m_engines;
    FaceStore& m_faces;
    const CredentialCheck& m_credentials;
    const ServiceLimits m_limits;
    std::atomic<bool> m_storeUp{true};
};

FaceService::FaceService(EnginePool& engines, FaceStore& faces, const CredentialCheck& credentials,
                         ServiceLimits limits)
    : m_handlers(std::make_unique<Handlers>(engines, faces, credentials, limits)),
      m_server(std::make_unique<httplib::Server>()) {
    httplib::Server& server = *m_server;
    Handlers& handlers = *m_handlers;
    const std::size_t threads = std::max(limits.workerThreads, engines.Size() + 1);
    // httplib takes ownership of the queue it is handed.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Instead of httplib's defaults: SO_REUSEADDR for a quick restart, but not SO_REUSEPORT, which would
    // let a second service take the same port unnoticed. The socket is kept for its backlog (see Bind).
    server.set_socket_options([this](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listenSocket = socket;
    });
    server.set_payload_max_length(limits.maxBodyBytes);
    server.set_read_timeout(limits.ioTimeout);
    server.set_write_timeout(limits.ioTimeout);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(20);
    // An answer's head and body go out in separate writes; on a kept connection the body would wait
    // for the client's delayed ACK (40 ms a request) without this.
    server.set_tcp_nodelay(true);

    server.Post(kCheckPath,
                [&handlers](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) { handlers.Check(req, res, reader); });
    server.Get(kComparePath, [&handlers](const httplib::Request& req, httplib::Response& res) {
        handlers.Compare(req, res);
    });
    server.Get(kHealthPath, [&handlers](const httplib::Request& req, httplib::Response& res) {
        handlers.Health(req, res);
    });
    server.Get(kMetricsPath, [&handlers](const httplib::Request& req, httplib::Response& res) {
        handlers.Metrics(req, res);
    });

    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler(SayWhenClosing);
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        SayWhenClosing(req, res);
        if (res.body.empty()) {
            SendError(res, res.status,
                      res.status == 404   ? "no such endpoint"
                      : res.status == 413 ? "request body too large"
                                          : "bad request");
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, 500, "internal error");
    });
    // One line per request; never the query string, which carries the key.
    server.set_logger([&handlers](const httplib::Request& req, const httplib::Response& res) {
        const auto now = std::chrono::steady_clock::now();
        const bool timed = t_requestStart != std::chrono::steady_clock::time_point{};
        handlers.metrics.CountRequest(req.path, res.status, timed ? now - t_requestStart : now - now);
        const long long ms =
            timed ? std::chrono::duration_cast<std::chrono::milliseconds>(now - t_requestStart).count() : -1;
        t_requestStart = {};
        std::fprintf(stderr, "ovrano-faced: %s %s %s %d %lld ms\n", Printable(req.remote_addr).c_str(),
                     Printable(req.method).c_str(), Printable(req.path).c_str(), res.status, ms);
    });
}

FaceService::~FaceService() {
    Stop();
}

Expected<int> FaceService::Bind(const std::string& host, int port) {
    int bound = port;
    if (port == 0) {
        bound = m_server->bind_to_any_port(host);
        if (bound < 0) {
            return Failure{"cannot listen on " + host};
        }
    } else if (!m_server->bind_to_port(host, port)) {
        return Failure{"cannot listen on " + host + ":" + std::to_string(port)};
    }
    // httplib listens with a backlog of 5: a sixth client connecting at once would wait a second for
    // its SYN to be sent again. Listening again only raises the backlog.
    listen(m_listenSocket, SOMAXCONN);
    return bound;
}

bool FaceService::Serve() {
    m_handlers->serving = true;
    if (m_handlers->stopRequested) {
        m_handlers->serving = false;
        return true;
    }
    const bool served = m_server->listen_after_bind();
    m_handlers->serving = false;
    return served;
}

void FaceService::Stop() {
    m_handlers->stopRequested = true;
    // A Serve() that has begun but not yet started listening would miss a stop.
    while (m_handlers->serving && !m_server->is_running()) {
        std::this_thread::yield();
    }
    m_server->stop();
}

} // namespace ovrano::faced

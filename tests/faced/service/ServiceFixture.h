// A face service on 127.0.0.1 with fake engines, for tests of what the service does around detection:
// every picture but a black one holds one face covering it, whose descriptor starts with red / 100; one
// whose first pixel is (0, 0, 1) takes too long to search.
#pragma once

#include "faced/service/FaceService.h"
#include "faced/service/RecordingLogger.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "platform/JsonPtr.h"
#include "support/TestPictures.h"

#include <array>
#include <atomic>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovrano::faced {

class ColourEngine : public FaceEngine {
public:
    // searched, when given, counts the pictures searched.
    explicit ColourEngine(std::atomic<int>* searched = nullptr) : m_searched(searched) {}

    // Reads three bytes without checking the size, so the picture must have at least one pixel.
    std::vector<DetectedFace> FindFaces(const RgbImage& image) override {
        if (m_searched != nullptr) {
            ++*m_searched;
        }
        const std::uint8_t* p = image.pixels.data();
        // Set anew on each search, so a cut-short picture leaves no trace on the next one.
        m_cutShort = p[0] == 0 && p[1] == 0 && p[2] == 1;
        // Covers both faceless colours: (0, 0, 0) is a finished search without a face, (0, 0, 1)
        // one that was cut short. (0, 0, 2) already has a face.
        if (p[0] == 0 && p[1] == 0 && p[2] <= 1) {
            return {};
        }
        return {DetectedFace{FaceBox{0, 0, image.width, image.height}, 1.0}};
    }
    bool SearchCutShort() const override { return m_cutShort; }
    DescriptorKind Describer() const override { return DescriptorKind::kDlib; }
    FaceDescriptor Describe(const RgbImage& image, const DetectedFace&) override {
        // The values start at zero and only the first is set, so two descriptors differ in that
        // one value: reds of 90 and 30 give 0.9 and 0.3, which are 0.6 apart.
        FaceDescriptor descriptor{DescriptorKind::kDlib,
                                  std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
        descriptor.values[0] = image.pixels[0] / 100.0f;
        return descriptor;
    }

private:
    // Not owned; null means that searches are not counted. Atomic because several engines may
    // share one counter across threads.
    std::atomic<int>* m_searched;
    bool m_cutShort = false;
};

// A 4 x 4 BMP of one colour, as the form field img.
inline std::string PictureField(std::array<std::uint8_t, 3> rgb) {
    // 16 pixels of three bytes each, 48 in all.
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 16; ++i) {
        pixels.insert(pixels.end(), rgb.begin(), rgb.end());
    }
    const auto bmp = BmpBytes(4, 4, pixels.data());
    // Base64 can contain +, / and =, which have a meaning of their own in a form body, so it is
    // URL-encoded afterwards. Only the value is returned; the caller writes "img=" before it.
    return UrlEncode(Base64Encode(bmp.data(), static_cast<std::uint32_t>(bmp.size())));
}

// Runs a real FaceService on its own thread for as long as the object lives; the request methods
// reach it over HTTP like any client. The members are declared in the order they depend on each
// other, so the service goes before the pool, and the log and counter outlive both.
class RunningService {
public:
    // The store is handed on by reference and must outlive this object.
    explicit RunningService(FaceStore& store, ServiceLimits limits = {}) {
        std::vector<std::unique_ptr<FaceEngine>> engines;
        // Both engines add to the same counter, so Searched gives the total whichever of them took
        // the picture.
        engines.push_back(std::make_unique<ColourEngine>(&m_searched));
        engines.push_back(std::make_unique<ColourEngine>(&m_searched));
        m_pool = std::make_unique<EnginePool>(std::move(engines));
        m_service = std::make_unique<FaceService>(*m_pool, store, m_check, limits, &m_log);
        // Port 0 lets the system choose a free port, so tests running side by side don't collide.
        // It is bound before the thread starts, so Port is settled once the constructor returns.
        const auto port = m_service->Bind("127.0.0.1", 0);
        m_port = port ? *port : 0;
        // Started last, as the thread uses the members set above.
        m_thread = std::thread([this] { m_service->Serve(); });
    }
    ~RunningService() {
        // Must come before the join, which waits for Serve to return.
        m_service->Stop();
        m_thread.join();
    }

    int Port() const { return m_port; }

    // Holds copies, so it stays valid after the client that fetched it is gone.
    struct Reply {
        int status = 0; // 0: no answer
        std::string body;
    };

    // Opens a client of its own for each call, so several threads may call it at once on the same
    // object.
    Reply Detect(std::array<std::uint8_t, 3> rgb) const {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(10, 0);
        const auto reply = client.Post(kCheckPath, "app_id=demo&app_key=key&img=" + PictureField(rgb),
                                       "application/x-www-form-urlencoded");
        // The result is empty when the exchange failed, for instance after 10 s without data; that
        // becomes status 0, which no HTTP answer has.
        return reply ? Reply{reply->status, reply->body} : Reply{};
    }

    // The ids go into the query as they are, so they must need no URL encoding.
    Reply Compare(const std::string& id1, const std::string& id2) const {
        return Get(std::string(kComparePath) + "?app_id=demo&app_key=key&face_id1=" + id1 +
                   "&face_id2=" + id2);
    }

    // The target is the path with its query, already encoded.
    Reply Get(const std::string& target) const {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(10, 0);
        const auto reply = client.Get(target);
        return reply ? Reply{reply->status, reply->body} : Reply{};
    }

    // A string member of a JSON reply, or empty.
    static std::string Member(const std::string& body, const char* name) {
        // Text that isn't JSON parses to null, which the cJSON calls below accept, so it ends as
        // an empty string too.
        const JsonPtr json(cJSON_Parse(body.c_str()));
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(json.get(), name);
        // The text is copied into the returned string before the JSON tree is freed. A member that
        // is missing or is a number also gives an empty string.
        return cJSON_IsString(item) ? item->valuestring : "";
    }

    std::string Log() const { return m_log.Text(); }
    // Pictures the engines have searched.
    int Searched() const { return m_searched; }

private:
    std::atomic<int> m_searched{0};
    RecordingLogger m_log;
    const CredentialCheck m_check{std::nullopt};
    std::unique_ptr<EnginePool> m_pool;
    std::unique_ptr<FaceService> m_service;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace ovrano::faced

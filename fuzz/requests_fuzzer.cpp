// Any request as the face service's handlers receive it once the server has read it whole: the first
// line is "METHOD TARGET", the rest is the body. The picture decoders run for real; a fake engine
// stands in for detection, so that every input costs microseconds.
#include "FuzzSupport.h"
#include "faced/service/FaceService.h"
#include "faced/store/MemoryFaceStore.h"
#include "platform/JsonPtr.h"

#include <cjson/cJSON.h>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ovrano;
using namespace ovrano::faced;

// One face covering every picture whose first pixel is not black, and for wide pictures a second,
// smaller one; the descriptor follows the first pixel, so that different pictures differ.
class FakeEngine : public FaceEngine {
public:
    std::vector<DetectedFace> FindFaces(const RgbImage& image) override {
        const std::uint8_t* p = image.pixels.data();
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
            return {};
        }
        std::vector<DetectedFace> faces{
            {FaceBox{0, 0, image.width, image.height}, 1.0, 0, 2.0 * image.height}};
        if (image.width > 2 * image.height) {
            faces.push_back({FaceBox{image.width / 2, 0, image.height, image.height}, 0.5, 0, 1.0});
        }
        return faces;
    }
    FaceDescriptor Describe(const RgbImage& image, const DetectedFace&) override {
        FaceDescriptor descriptor{};
        for (std::size_t i = 0; i < 3; ++i) {
            descriptor[i] = image.pixels[i] / 255.0f;
        }
        return descriptor;
    }
};

struct Service {
    Service()
        : store(1000, std::chrono::hours(1)), check(RequiredCredentials{"demo", "key"}),
          service(MakePool(), store, check, Limits()) {}

    static EnginePool& MakePool() {
        static EnginePool pool = [] {
            std::vector<std::unique_ptr<FaceEngine>> engines;
            engines.push_back(std::make_unique<FakeEngine>());
            return EnginePool(std::move(engines));
        }();
        return pool;
    }
    static ServiceLimits Limits() {
        ServiceLimits limits;
        // Pictures a fuzzer can make decode in a moment; the check of the size is what is under test.
        limits.maxPixels = 1u << 20;
        limits.http.maxBodyBytes = 1u << 20;
        // Failed credentials never pause a sender: most inputs carry wrong ones, and 429s for all would
        // leave the handlers unexplored. The pauses have tests of their own.
        limits.failedCredentials.failuresBeforePause = std::numeric_limits<unsigned>::max();
        return limits;
    }

    MemoryFaceStore store;
    CredentialCheck check;
    FaceService service;
};

// The reply's JSON object; fails the run when it is none.
JsonPtr ObjectOf(const HttpResponse& response) {
    JsonPtr json(cJSON_ParseWithLength(response.body.data(), response.body.size()));
    FUZZ_CHECK(json && cJSON_IsObject(json.get()));
    return json;
}

void CheckShape(const std::string& path, const HttpResponse& response) {
    FUZZ_CHECK(response.status >= 200 && response.status <= 599);
    FUZZ_CHECK(!response.contentType.empty());
    // The figures and the root page are the only answers of another type than JSON.
    if ((path == kMetricsPath || path == kIndexPath) && response.status == 200) {
        return;
    }
    const JsonPtr json = ObjectOf(response);
    if (response.status >= 400) {
        FUZZ_CHECK(cJSON_IsString(cJSON_GetObjectItemCaseSensitive(json.get(), "error")));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, lineEnd);
    const std::size_t space = std::min(line.find(' '), line.size());

    HttpRequest request;
    request.method = std::string(line.substr(0, space));
    request.target = std::string(line.substr(std::min(space + 1, line.size())));
    request.path = request.target.substr(0, request.target.find('?'));
    request.version = "HTTP/1.1";
    request.body = std::string(input.substr(std::min(lineEnd + 1, input.size())));
    request.remoteAddress = "10.0.0.1";
    const std::string path = request.path;

    const HttpResponse response = fixture.service.Handle(std::move(request));
    CheckShape(path, response);

    // A face the service kept can be compared with itself, right away, and is the same person.
    if (path == kCheckPath && response.status == 200) {
        const JsonPtr json = ObjectOf(response);
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(json.get(), "face_id");
        if (cJSON_IsString(id)) {
            HttpRequest compare;
            compare.method = "GET";
            compare.path = kComparePath;
            compare.target = std::string(kComparePath) +
                             "?app_id=demo&app_key=key&face_id1=" + id->valuestring +
                             "&face_id2=" + id->valuestring;
            compare.version = "HTTP/1.1";
            compare.remoteAddress = "127.0.0.1";
            const HttpResponse same = fixture.service.Handle(std::move(compare));
            CheckShape(kComparePath, same);
            FUZZ_CHECK(same.status == 200);
            const JsonPtr result = ObjectOf(same);
            FUZZ_CHECK(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(result.get(), "similarity")));
        }
    }
    return 0;
}

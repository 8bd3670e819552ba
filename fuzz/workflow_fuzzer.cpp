// Any replies from the face service to a comparison: the detection replies' walk to a face id, the
// comparison reply's similarity, and the message made of it, through the real client and a scripted
// service on 127.0.0.1.
#include "FuzzSupport.h"
#include "core/CompareWorkflow.h"
#include "support/ScriptedFaceService.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace ovrano {
namespace {

// A 1 x 1 white 24-bit BMP, so that each detection request carries a real payload.
std::string WritePicture(const std::string& folder) {
    const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40,  0,   0,   0, 1, 0,
                                 0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,   0,   0,   0, 0, 0,
                                 0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 255, 255, 255, 0};
    const std::string path = folder + "/picture.bmp";
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    FUZZ_CHECK(file.good());
    return path;
}

} // namespace
} // namespace ovrano

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("no_proxy", "*", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano;
    static ScriptedFaceService service;
    static const std::wstring picture = [] {
        const std::string path = WritePicture(fuzz::ScratchFolder());
        return std::wstring(path.begin(), path.end());
    }();
    static const ServiceTarget target{[] {
        const std::string url = service.BaseUrl();
        return std::wstring(url.begin(), url.end());
    }()};
    FuzzedDataProvider input(data, size);
    service.Clear();
    service.QueueDetection({200, input.ConsumeRandomLengthString()});
    service.QueueDetection({200, input.ConsumeRandomLengthString()});
    service.QueueComparison({200, input.ConsumeRemainingBytesAsString()});

    const CommandOutcome outcome =
        Compare(Credentials{L"fuzz-id", L"fuzz-key"}, picture, picture, target, {}, DefaultFileSystem());
    // A similarity always comes with its message; no more exchanges than the three of a comparison.
    FUZZ_CHECK(!outcome.similarity || outcome.message);
    FUZZ_CHECK(!outcome.payloadFailed);
    FUZZ_CHECK(service.Requests().size() <= 3);
    return 0;
}

// Any replies from the face service, in the forms the compare command reads them: a detection reply's
// bytes through the JSON reader and the walk that finds the face id, and then, as the client decodes
// them, through the face id's lookup; a comparison reply through the similarity lookup and the message
// made of it. No exchange is made, so that the readers run at full speed (the workflow target sends
// the same replies through the real client).
#include "FuzzSupport.h"
#include "core/CompareWorkflow.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace {

// The reply text that the client makes of a body in a UTF-8 locale; none when it would fail the
// exchange instead.
bool DecodeAsClient(const std::string& body, std::wstring& reply) {
    reply = ovrano::CharsetToWide(body, "UTF-8");
    return !reply.empty() || body.empty() || body.front() == '\0';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano;
    FuzzedDataProvider input(data, size);
    const std::string detection = input.ConsumeRandomLengthString();
    const std::string comparison = input.ConsumeRemainingBytesAsString();

    const JsonPtr document(cJSON_Parse(detection.c_str()));
    if (const char* faceId = FindFaceId(document.get())) {
        // The id is text of the document's own.
        FUZZ_CHECK(std::strlen(faceId) <= detection.size());
    }
    std::wstring reply;
    if (DecodeAsClient(detection, reply)) {
        const DetectionReading reading = ReadDetectionReply(reply);
        FUZZ_CHECK(reading.faceId.find(L'\0') == std::wstring::npos);
        // A face id, or the reason why there is none.
        FUZZ_CHECK(reading.faceId.empty() != reading.failure.empty());
    }

    if (DecodeAsClient(comparison, reply)) {
        const CommandOutcome outcome = ComparisonOutcome(reply);
        FUZZ_CHECK(!outcome.payloadFailed && !outcome.path);
        // Every reply ends in a message: the similarity's, or "fail" with the reason.
        FUZZ_CHECK(outcome.message.has_value());
        FUZZ_CHECK(outcome.similarity.has_value() == outcome.detail.empty());
        if (!outcome.similarity) {
            FUZZ_CHECK(outcome.message->kind == MessageKind::kDialog && outcome.message->text == L"fail");
        } else {
            const std::wstring& text = outcome.message->text;
            FUZZ_CHECK(outcome.message->kind == MessageKind::kApp);
            FUZZ_CHECK(text.starts_with(L"\n 相似度:") && text.ends_with(L"%"));
            // A finite value is always written out, with two decimals.
            if (std::isfinite(*outcome.similarity)) {
                FUZZ_CHECK(text.size() >= 4 && text[text.size() - 4] == L'.');
            }
        }
    }
    return 0;
}

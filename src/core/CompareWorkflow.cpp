#include "core/CompareWorkflow.h"

#include "core/OvranoApi.h"
#include "core/PicturePayload.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"

#include <charconv>
#include <cstring>

namespace ovrano {
namespace {

constexpr const wchar_t* kMsgNoCredentials = L"app_id 和 app_key 不能为空!\n";
constexpr const wchar_t* kMsgNoPath = L"路径不可为空";

// Null for an empty reply (a failed exchange) and for text that is not JSON.
JsonPtr ReadReply(const std::wstring& reply) {
    const std::string text = WideToAnsi(reply);
    return JsonPtr(cJSON_Parse(text.c_str()));
}

// The service's own error text: the string member "error" of a JSON object; empty when there is none.
std::wstring ServiceError(const cJSON* document) {
    const cJSON* error = cJSON_GetObjectItemCaseSensitive(document, "error");
    return cJSON_IsString(error) && error->valuestring ? Words(error->valuestring) : std::wstring();
}

} // namespace

std::wstring Words(const std::string& utf8) {
    return CharsetToWide(utf8, "UTF-8");
}

std::wstring ExchangeReason(const std::wstring& baseUrl, const HttpResult& result) {
    const std::wstring service = L"the service at " + baseUrl;
    switch (result.outcome) {
    case HttpOutcome::OtherStatus: {
        std::wstring reason = service + L" answered HTTP " + std::to_wstring(result.status);
        const JsonPtr body(cJSON_Parse(result.errorBody.c_str()));
        if (const std::wstring error = ServiceError(body.get()); !error.empty()) {
            reason += L": " + error;
        }
        return reason;
    }
    case HttpOutcome::TimedOut:
        return service + L" did not answer in time: " + Words(result.error);
    case HttpOutcome::Failed:
    case HttpOutcome::Ok:
        break;
    }
    return service + L" could not be reached: " + Words(result.error);
}

namespace {

// "\n 相似度:" + value with two decimals and "." as decimal point whatever the locale + "%".
std::wstring SimilarityMessage(double value) {
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::wstring message = L"\n 相似度:";
    if (ec == std::errc()) {
        message.append(digits, end);
    }
    message += L"%";
    return message;
}

CommandOutcome Show(MessageKind kind, std::wstring text, std::wstring detail = {}) {
    CommandOutcome outcome;
    outcome.message = Message{kind, std::move(text)};
    outcome.detail = std::move(detail);
    return outcome;
}

CommandOutcome NoPayload(const std::wstring& picture, const std::string& reason) {
    CommandOutcome outcome = Show(MessageKind::kApp, kMsgNoPayload, picture + L": " + Words(reason));
    outcome.payloadFailed = true;
    return outcome;
}

// What a detection gave: the face id, or why there is none.
DetectionReading Detect(OvranoApi& api, const std::string& payload, const std::wstring& baseUrl,
                        std::wstring& reply) {
    api.CheckFacePayload(payload, reply);
    if (api.LastResult().outcome != HttpOutcome::Ok) {
        return {{}, ExchangeReason(baseUrl, api.LastResult())};
    }
    return ReadDetectionReply(reply);
}

} // namespace

DetectionReading ReadDetectionReply(const std::wstring& reply) {
    const JsonPtr document = ReadReply(reply);
    if (!document) {
        return {{}, L"the service's reply is not JSON"};
    }
    const char* faceId = FindFaceId(document.get());
    if (faceId && *faceId) {
        return {AnsiToWide(faceId), {}};
    }
    std::wstring failure = L"the service's reply carries no face id";
    if (const std::wstring error = ServiceError(document.get()); !error.empty()) {
        failure += L" (" + error + L")";
    }
    return {{}, std::move(failure)};
}

CommandOutcome ComparisonOutcome(const std::wstring& reply) {
    const JsonPtr document = ReadReply(reply);
    if (!document) {
        return Show(MessageKind::kDialog, kMsgCompareFailed, L"comparison: the service's reply is not JSON");
    }
    const cJSON* similarity = cJSON_GetObjectItem(document.get(), "similarity");
    if (!similarity) {
        return Show(MessageKind::kDialog, kMsgCompareFailed,
                    L"comparison: the service's reply carries no similarity");
    }
    if (!cJSON_IsNumber(similarity)) {
        return Show(MessageKind::kDialog, kMsgCompareFailed,
                    L"comparison: the similarity in the service's reply is not a number");
    }
    CommandOutcome outcome = Show(MessageKind::kApp, SimilarityMessage(similarity->valuedouble));
    outcome.similarity = similarity->valuedouble;
    return outcome;
}

const char* FindFaceId(const cJSON* document) {
    if (!document) {
        return nullptr;
    }
    for (const cJSON* level = document->child; level; level = level->child) {
        for (const cJSON* node = level; node; node = node->next) {
            if (node->string && std::strcmp(node->string, "face_id") == 0) {
                return node->valuestring;
            }
        }
    }
    return nullptr;
}

std::optional<Message> CheckCredentials(const Credentials& credentials) {
    if (credentials.appId.empty() || credentials.appKey.empty()) {
        return Message{MessageKind::kApp, kMsgNoCredentials};
    }
    return std::nullopt;
}

CommandOutcome Compare(const Credentials& credentials, const std::wstring& path1, const std::wstring& path2,
                       const ServiceTarget& service, std::stop_token stop, FileSystem& fileSystem) {
    if (std::optional<Message> missing = CheckCredentials(credentials)) {
        CommandOutcome outcome;
        outcome.message = std::move(missing);
        return outcome;
    }
    if (path1.empty() || path2.empty()) {
        return Show(MessageKind::kDialog, kMsgNoPath);
    }

    // Picture 2's payload is built on the other core while picture 1's is built and sent; it is taken,
    // and sent, only once picture 1's reply has been judged, so the service and the user see the same
    // order of events as when it is built in its turn. Leaving this function stops that work.
    PayloadInBackground payload2(fileSystem, path2);
    OvranoApi api(credentials.appId, credentials.appKey, service.baseUrl);
    struct Picture {
        const wchar_t* name;
        const wchar_t* failure;
        std::wstring faceId;
    };
    Picture pictures[] = {{L"picture 1", kMsgDetect1Failed, {}}, {L"picture 2", kMsgDetect2Failed, {}}};
    std::vector<std::wstring> replies;
    for (Picture& picture : pictures) {
        if (stop.stop_requested()) {
            return {};
        }
        const Expected<std::string> payload =
            &picture == &pictures[0] ? PicturePayload(fileSystem, path1, stop) : payload2.Take();
        if (stop.stop_requested()) {
            return {};
        }
        if (!payload) {
            return NoPayload(picture.name, payload.Error());
        }
        std::wstring reply;
        DetectionReading detection = Detect(api, *payload, service.baseUrl, reply);
        replies.push_back(std::move(reply));
        if (detection.faceId.empty()) {
            CommandOutcome failed =
                Show(MessageKind::kDialog, picture.failure, picture.name + (L": " + detection.failure));
            failed.detectionReplies = std::move(replies);
            return failed;
        }
        picture.faceId = std::move(detection.faceId);
    }

    if (stop.stop_requested()) {
        return {};
    }
    std::wstring reply;
    if (!api.MatchCompare(pictures[0].faceId, pictures[1].faceId, reply)) {
        return Show(MessageKind::kDialog, kMsgCompareFailed,
                    L"comparison: " + ExchangeReason(service.baseUrl, api.LastResult()));
    }
    CommandOutcome compared = ComparisonOutcome(reply);
    compared.detectionReplies = std::move(replies);
    compared.comparisonReply = std::move(reply);
    return compared;
}

CommandOutcome SendChosenPicture(const Credentials& credentials, const std::wstring& path,
                                 const ServiceTarget& service, FileSystem& fileSystem) {
    const Expected<std::string> payload = PicturePayload(fileSystem, path);
    if (!payload) {
        return NoPayload(L"the picture", payload.Error());
    }
    OvranoApi api(credentials.appId, credentials.appKey, service.baseUrl);
    std::wstring reply;
    api.CheckFacePayload(*payload, reply);
    CommandOutcome outcome;
    outcome.path = path;
    outcome.detectionReplies.push_back(std::move(reply));
    return outcome;
}

} // namespace ovrano
